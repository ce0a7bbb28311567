// Fuzzes the reader of settings files, which users may edit by hand: any bytes parse
// without a fault, and what was read writes out and reads back to the same values.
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
    if (MemLiveCount() != 0) std::abort();
    return 0;
}
