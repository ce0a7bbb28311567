// StoreWeb: the in-memory settings store of the browser build.
#include "platform/web/sys/StoreWeb.h"

#include <cstring>

#include "PLINT/src/Store.h"

namespace {

// Keeps keys and their values in fixed arrays inside one static object, so a StoreKey pointer
// handed out by StoreOpen or StoreCreate points straight into it. Both setters go through
// StoreWebSet, and StoreQuery copies the bytes back. A value records its size but not whether it
// was a number or a text. After StoreWebClear, keys must be opened again, since older pointers
// refer to emptied slots.
struct StoreWebValue {
    bool used;
    char name[kStoreWebName];
    uint8_t data[kStoreWebData];
    uint32_t size;
};

}  // namespace

// Defined outside the unnamed namespaces because other files name this same type in their StoreKey
// pointers.
struct StoreKey {
    bool used;
    StoreRoot root;
    char path[kStoreWebName];
    StoreWebValue values[kStoreWebValues];
};

namespace {

struct StoreWebModule {
    StoreKey keys[kStoreWebKeys];
};
StoreWebModule storeWeb;

char StoreWebLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StoreWebSame(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (StoreWebLower(*a) != StoreWebLower(*b)) return false;
    }
    // True only if both texts ended together, so "Flag" doesn't match "Flag Scale".
    return *a == *b;
}

bool StoreWebFits(const char* text) {
    return text && std::strlen(text) < static_cast<size_t>(kStoreWebName);
}

StoreKey* StoreWebFind(StoreRoot root, const char* path) {
    for (StoreKey& key : storeWeb.keys) {
        if (key.used && key.root == root && StoreWebSame(key.path, path)) return &key;
    }
    return nullptr;
}

StoreWebValue* StoreWebFindValue(StoreKey* key, const char* name) {
    for (StoreWebValue& value : key->values) {
        if (value.used && StoreWebSame(value.name, name)) return &value;
    }
    return nullptr;
}

// Checks everything before writing, so a refused write leaves the old value whole. An existing
// name is overwritten in place, keeping its first spelling and one entry per name.
bool StoreWebSet(StoreKey* key, const char* name, const void* data, uint32_t size) {
    if (!key || !StoreWebFits(name) || size > kStoreWebData) return false;
    StoreWebValue* value = StoreWebFindValue(key, name);
    if (!value) {
        for (StoreWebValue& free : key->values) {
            if (!free.used) {
                value = &free;
                break;
            }
        }
        if (!value) return false;
        value->used = true;
        std::memcpy(value->name, name, std::strlen(name) + 1);
    }
    std::memcpy(value->data, data, size);
    value->size = size;
    return true;
}

}  // namespace

// All zero is the empty state, as used is then false in every slot.
void StoreWebClear() { std::memset(&storeWeb, 0, sizeof storeWeb); }

bool StoreOpen(StoreRoot root, const char* path, unsigned, StoreKey** key) {
    if (!key) return false;
    *key = StoreWebFits(path) ? StoreWebFind(root, path) : nullptr;
    return *key != nullptr;
}

// Opens the key if it exists, else claims a free slot; on failure *key is null.
bool StoreCreate(StoreRoot root, const char* path, StoreKey** key) {
    if (!key) return false;
    *key = nullptr;
    if (!StoreWebFits(path)) return false;
    StoreKey* found = StoreWebFind(root, path);
    if (!found) {
        for (StoreKey& free : storeWeb.keys) {
            if (!free.used) {
                found = &free;
                break;
            }
        }
        if (!found) return false;
        std::memset(found, 0, sizeof *found);
        found->used = true;
        found->root = root;
        std::memcpy(found->path, path, std::strlen(path) + 1);
    }
    *key = found;
    return true;
}

// On entry *size is the buffer's capacity, on success the value's length; on failure it is
// unchanged. The capacity check applies even with a null buffer, which only asks for the length.
bool StoreQuery(StoreKey* key, const char* name, void* buffer, uint32_t* size) {
    if (!key || !name || !size) return false;
    const StoreWebValue* value = StoreWebFindValue(key, name);
    if (!value || value->size > *size) return false;
    if (buffer) std::memcpy(buffer, value->data, value->size);
    *size = value->size;
    return true;
}

bool StoreSetDword(StoreKey* key, const char* name, uint32_t value) {
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return StoreWebSet(key, name, bytes, 4);
}

bool StoreSetString(StoreKey* key, const char* name, const char* text) {
    if (!text) return false;
    // The terminator is stored and counted, so the longest text is 259 characters.
    return StoreWebSet(key, name, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

// Keys live for the whole process, as the page's values do; nothing to release.
void StoreClose(StoreKey*) {}
