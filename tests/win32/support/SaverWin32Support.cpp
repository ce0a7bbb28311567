/*
 * Lets tests count GDI objects, run the message loop for a while and compare pixels. Window and
 * screen reads both go through ReadDC, which copies into a 32-bit bitmap and returns plain
 * 0x00RRGGBB values. The same colour form is used by the quadrant window, the function predicting
 * its colours and the BMP writer, so results compare directly. Painting and prediction split the
 * screen at the same midpoints and have to change together.
 */
#include "tests/win32/support/SaverWin32Support.h"

#include <winternl.h>

namespace {

// The layout of one entry of the GDI handle table the PEB points to (64-bit).
struct GdiTableEntry {
    uint64_t object;
    uint16_t processId;
    uint16_t lock;
    uint16_t unique;
    uint8_t type;
    uint8_t flags;
    uint64_t user;
};
// 8 + 2 + 2 + 2 + 1 + 1 + 8 = 24. Indexing the table steps by this size, so padding or a changed
// field would misread the entries after the first.
static_assert(sizeof(GdiTableEntry) == 24, "64-bit GDI handle table entry");

LRESULT CALLBACK QuadrantProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT client;
        GetClientRect(window, &client);
        int midX = GetSystemMetrics(SM_CXVIRTUALSCREEN) / 2;
        int midY = GetSystemMetrics(SM_CYVIRTUALSCREEN) / 2;
        RECT parts[4] = {{0, 0, midX, midY},
                         {midX, 0, client.right, midY},
                         {0, midY, midX, client.bottom},
                         {midX, midY, client.right, client.bottom}};
        for (int i = 0; i < 4; ++i) {
            uint32_t c = kQuadrant[i];
            // RGB() puts red in the low byte, so the channels are taken apart first: 0xC81E28
            // becomes RGB(200, 30, 40), which is 0x281EC8.
            HBRUSH brush = CreateSolidBrush(RGB((c >> 16) & 255, (c >> 8) & 255, c & 255));
            FillRect(dc, &parts[i], brush);
            // A brush left behind at each repaint would show up in GdiObjectCount.
            DeleteObject(brush);
        }
        // Nonzero tells Windows that the background is done, so it does not erase again.
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

const uint32_t kQuadrant[4] = {0xC81E28, 0x2850C8, 0x28B43C, 0xE6D232};

long GdiObjectCount() {
    DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (counted) return static_cast<long>(counted);
    using QueryFn = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, void*, ULONG, ULONG*);
    auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic = {};
    if (!query ||
        query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0)
        return -1;
    auto* peb = reinterpret_cast<uint8_t*>(basic.PebBaseAddress);
    // The offset and the entry layout hold for a 64-bit process.
    auto* table = *reinterpret_cast<GdiTableEntry**>(peb + 0xF8);
    if (!table) return -1;
    long n = 0;
    // Walks all 65536 slots, as used ones may lie anywhere; a type of 0 marks a free slot.
    for (int i = 0; i < 0x10000; ++i)
        if (table[i].type) ++n;
    return n;
}

bool PumpFor(DWORD ms) {
    bool quit = false;
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                // Keeps emptying the queue after WM_QUIT. The message is not posted again, so the
                // caller must act on the returned true.
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (ms) Sleep(5);
    } while (GetTickCount() - start < ms);
    return quit;
}

Pixels ReadDC(HDC dc, int x, int y, int width, int height) {
    Pixels p;
    p.width = width;
    p.height = height;
    p.rgb.assign(static_cast<size_t>(width) * height, 0);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // Negative height puts the top row first, and 32-bit rows need no padding, so the bits can be
    // copied below with one running index.
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, section);
    BitBlt(memory, 0, 0, width, height, dc, x, y, SRCCOPY);
    // GDI may batch the copy; without the flush the bits could be read before it has happened.
    GdiFlush();
    const uint32_t* src = static_cast<const uint32_t*>(bits);
    // The top byte carries no colour and may hold anything, so it is cleared for comparisons.
    for (size_t i = 0; i < p.rgb.size(); ++i) p.rgb[i] = src[i] & 0xFFFFFF;
    // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(section);
    return p;
}

Pixels ReadWindow(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    Pixels p = ReadDC(dc, 0, 0, client.right, client.bottom);
    ReleaseDC(window, dc);
    return p;
}

Pixels ReadScreen(int x, int y, int width, int height) {
    HDC dc = GetDC(nullptr);
    Pixels p = ReadDC(dc, x, y, width, height);
    ReleaseDC(nullptr, dc);
    return p;
}

// The caller owns the returned window and has to destroy it. The class is registered once per
// process, as registering the same name again fails.
HWND ShowQuadrantDesktop() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = QuadrantProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "WavoryTestQuadrants";
        RegisterClassA(&wc);
        registered = true;
    }
    HWND window = CreateWindowExA(
        0, "WavoryTestQuadrants", "", WS_POPUP | WS_VISIBLE, GetSystemMetrics(SM_XVIRTUALSCREEN),
        GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN),
        GetSystemMetrics(SM_CYVIRTUALSCREEN), nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW);
    PumpFor(200);  // until X shows it
    return window;
}

uint32_t QuadrantColourAt(int screenX, int screenY) {
    // Asked per pixel: Wine's metrics for the virtual screen are slow to compute.
    static const int midX = GetSystemMetrics(SM_CXVIRTUALSCREEN) / 2;
    static const int midY = GetSystemMetrics(SM_CYVIRTUALSCREEN) / 2;
    // The middle pixel belongs to the right and bottom parts, as FillRect leaves out the right and
    // bottom edges. On a 1920 x 1080 screen (959, 100) gives index 0 and (960, 100) gives 1.
    return kQuadrant[(screenY >= midY ? 2 : 0) + (screenX >= midX ? 1 : 0)];
}

namespace {
// WriteBmp takes a plain function pointer that cannot carry a colour, so it is passed through this
// variable. Two threads must not write solid pictures at once.
uint32_t solidColour;
uint32_t SolidAt(int, int) { return solidColour; }
}  // namespace

bool WriteSolidBmp(const char* path, int width, int height, uint32_t rgb) {
    solidColour = rgb;
    return WriteBmp(path, width, height, SolidAt);
}

bool WriteBmp(const char* path, int width, int height, uint32_t (*colourAt)(int x, int y)) {
    // BMP rows are padded to a multiple of 4 bytes: 20 pixels need 60 and stay 60, 21 need 63 and
    // take 64.
    const int pitch = (3 * width + 3) & ~3;
    const DWORD imageSize = static_cast<DWORD>(pitch) * height;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    // The headers take 14 + 40 = 54 bytes, so a 60 x 30 picture with rows of 180 bytes makes a
    // file of 5454.
    file.bfSize = file.bfOffBits + imageSize;
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = imageSize;
    std::vector<uint8_t> rows(imageSize, 0);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            // A positive height stores the bottom row first, while colourAt counts from the top:
            // at height 30, file row 0 asks for y = 29. The bytes follow in the order blue, green,
            // red.
            uint32_t c = colourAt(x, height - 1 - row);
            uint8_t* p = &rows[static_cast<size_t>(row) * pitch + 3 * x];
            p[0] = c & 255;
            p[1] = (c >> 8) & 255;
            p[2] = (c >> 16) & 255;
        }
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    // The first failed write stops the chain; the file is closed either way, and a partly written
    // one stays on disk.
    bool ok = WriteFile(f, &file, sizeof file, &done, nullptr) &&
              WriteFile(f, &info, sizeof info, &done, nullptr) &&
              WriteFile(f, rows.data(), imageSize, &done, nullptr);
    CloseHandle(f);
    return ok;
}
