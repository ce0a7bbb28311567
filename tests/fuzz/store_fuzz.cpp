// Fuzzes the reader of settings files, which users may edit by hand or bring from
// Windows (UTF-16 exports, CR-only line ends): any bytes parse without a fault, and
// what was read writes out and reads back to the same values; a whole file read as
// settings writes back in its own form and reads back to the same values and the same
// other keys' lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "PLINT/src/Mem.h"
#include "PLINT/src/posix/StoreText.h"

static const char kHeader[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnhollow\\Wavory\\Settings";

static bool SameValues(const StoreValues& a, const StoreValues& b) {
    if (a.count != b.count) return false;
    for (size_t i = 0; i < a.count; ++i) {
        const StoreValue& x = a.items[i];
        const StoreValue& y = b.items[i];
        if (std::strcmp(x.name, y.name) != 0 || x.type != y.type || x.size != y.size ||
            std::memcmp(x.data, y.data, x.size) != 0)
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    StoreValues any;
    if (StoreTextParse(text, size, nullptr, &any)) StoreValuesFree(&any);

    StoreValues values;
    if (!StoreTextParse(text, size, kHeader, &values)) return 0;
    char* written = nullptr;
    size_t writtenSize = 0;
    if (StoreTextFormat(&values, kHeader, &written, &writtenSize)) {
        StoreValues back;
        if (StoreTextParse(written, writtenSize, kHeader, &back)) {
            // Duplicate names collapse on the first read, so the second read is exact.
            if (!SameValues(values, back)) std::abort();
            StoreValuesFree(&back);
        }
        MemFree(written);
    }
    StoreValuesFree(&values);

    StoreDocument doc;
    if (StoreTextRead(data, size, kHeader, &doc, nullptr) == StoreReadDone) {
        uint8_t* bytes = nullptr;
        size_t bytesSize = 0;
        if (StoreTextWrite(&doc, kHeader, &bytes, &bytesSize, nullptr)) {
            StoreDocument back;
            if (StoreTextRead(bytes, bytesSize, kHeader, &back, nullptr) != StoreReadDone)
                std::abort();
            if (!SameValues(doc.values, back.values) || back.encoding != doc.encoding ||
                back.version5 != doc.version5 || back.othersSize != doc.othersSize ||
                (doc.othersSize && std::memcmp(back.others, doc.others, doc.othersSize) != 0))
                std::abort();
            StoreDocumentFree(&back);
            MemFree(bytes);
        }
        StoreDocumentFree(&doc);
    }
    if (MemLiveCount() != 0) std::abort();
    return 0;
}
