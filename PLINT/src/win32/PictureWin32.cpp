// Picture on Windows: the Windows Imaging Component (a system component, reached through
// COM), decoding from a stream over the bytes in memory into 32-bit straight BGRA.
#define COBJMACROS
#include <windows.h>
#include <wincodec.h>

#include <cstring>

#include "PLINT/src/Mem.h"
#include "PLINT/src/Picture.h"

namespace {

// Releases what a decode took, whatever the way out.
struct PictureCom {
    bool uninitialise = false;
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    ~PictureCom() {
        if (converter) converter->Release();
        if (frame) frame->Release();
        if (decoder) decoder->Release();
        if (stream) stream->Release();
        if (factory) factory->Release();
        if (uninitialise) CoUninitialize();
    }
};

// WIC's answers for data that ends early or is damaged, as far as they can be told apart.
PictureStatus PictureFromResult(HRESULT hr) {
    if (hr == E_OUTOFMEMORY) return PictureNoMemory;
    if (hr == WINCODEC_ERR_COMPONENTNOTFOUND || hr == WINCODEC_ERR_UNKNOWNIMAGEFORMAT)
        return PictureUnknown;
    if (hr == WINCODEC_ERR_STREAMREAD || hr == WINCODEC_ERR_STREAMNOTAVAILABLE ||
        hr == HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) || hr == E_UNEXPECTED)
        return PictureTruncated;
    return PictureCorrupt;
}

}  // namespace

PictureStatus PictureDecode(const uint8_t* data, size_t size, int32_t* width, int32_t* height,
                            uint8_t** pixels) {
    *pixels = nullptr;
    *width = *height = 0;
    if (!data || size < 3 || size > 0xFFFFFFFFu) return PictureUnknown;
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const bool png = size >= 8 && std::memcmp(data, kPng, 8) == 0;
    const bool jpeg = data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
    if (!png && !jpeg) return PictureUnknown;

    PictureCom com;
    // The saver's thread may already be in COM (the file dialog joins it); a thread in
    // the other apartment model still reaches the in-process factory.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    com.uninitialise = SUCCEEDED(init);
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(&com.factory));
    if (FAILED(hr)) return PictureUnknown;
    hr = com.factory->CreateStream(&com.stream);
    if (SUCCEEDED(hr))
        hr = com.stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size));
    if (SUCCEEDED(hr))
        hr = com.factory->CreateDecoderFromStream(com.stream, nullptr,
                                                  WICDecodeMetadataCacheOnDemand, &com.decoder);
    if (SUCCEEDED(hr)) hr = com.decoder->GetFrame(0, &com.frame);
    if (FAILED(hr)) return PictureFromResult(hr);
    UINT w = 0, h = 0;
    hr = com.frame->GetSize(&w, &h);
    if (FAILED(hr)) return PictureFromResult(hr);
    if (!PictureSizeAllowed(w, h)) return PictureTooLarge;
    hr = com.factory->CreateFormatConverter(&com.converter);
    if (SUCCEEDED(hr))
        hr = com.converter->Initialize(com.frame, GUID_WICPixelFormat32bppBGRA,
                                       WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) return PictureFromResult(hr);
    const size_t stride = static_cast<size_t>(w) * 4;
    uint8_t* image = static_cast<uint8_t*>(MemAlloc(stride * h));
    if (!image) return PictureNoMemory;
    hr = com.converter->CopyPixels(nullptr, static_cast<UINT>(stride),
                                   static_cast<UINT>(stride * h), image);
    if (FAILED(hr)) {
        MemFree(image);
        return PictureFromResult(hr);
    }
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    *pixels = image;
    return PictureOk;
}
