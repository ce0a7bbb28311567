// Store: the settings store, with the Windows registry's semantics on every platform.
// Windows: the registry itself. Linux: one file per key under $XDG_CONFIG_HOME/wavory/
// (default ~/.config/wavory/) in the REGEDIT4 text format, written atomically.
// Values are DWORDs (4 bytes, little-endian) or zero-terminated strings.
#pragma once

#include <cstdint>

enum StoreRoot { StoreMachine, StoreUser, StoreClasses };

enum : unsigned {
    StoreRightQuery = 1,  // KEY_QUERY_VALUE
    StoreRightSet = 2,    // KEY_SET_VALUE
    StoreRightRead = 4,   // KEY_READ
    StoreRightWrite = 8,  // KEY_WRITE
};

struct StoreKey;

// Opens an existing key with the given rights; false when missing or refused.
bool StoreOpen(StoreRoot root, const char* path, unsigned rights, StoreKey** key);
// Create-or-open with default rights (RegCreateKeyA).
bool StoreCreate(StoreRoot root, const char* path, StoreKey** key);
// Reads a value into buffer; *size in: capacity, out: bytes stored. False when missing
// or larger than the buffer. The stored type is not checked.
bool StoreQuery(StoreKey* key, const char* name, void* buffer, uint32_t* size);
bool StoreSetDword(StoreKey* key, const char* name, uint32_t value);
// Stores the text with its terminator (length + 1 bytes).
bool StoreSetString(StoreKey* key, const char* name, const char* text);
// Accepts null.
void StoreClose(StoreKey* key);
