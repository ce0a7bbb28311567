// The settings store on Windows: the registry itself. A StoreKey is the HKEY.
#include <windows.h>

#include <cstring>

#include "PLINT/src/Store.h"

// Carries the settings store's calls over to the Windows registry. StoreOpen and StoreCreate turn
// a root and a path into a registry handle and pass it out cast to a StoreKey, which the query,
// set and close functions cast back. The handle is the only state, so each key obtained needs one
// StoreClose. Failures come back as false, without the registry's error code.
static HKEY StoreRootKey(StoreRoot root) {
    switch (root) {
        case StoreMachine: return HKEY_LOCAL_MACHINE;
        case StoreUser: return HKEY_CURRENT_USER;
        case StoreClasses: return HKEY_CLASSES_ROOT;
    }
    return nullptr;
}

static REGSAM StoreAccess(unsigned rights) {
    REGSAM access = 0;
    if (rights & StoreRightQuery) access |= KEY_QUERY_VALUE;
    if (rights & StoreRightSet) access |= KEY_SET_VALUE;
    if (rights & StoreRightRead) access |= KEY_READ;
    if (rights & StoreRightWrite) access |= KEY_WRITE;
    return access;
}

bool StoreOpen(StoreRoot root, const char* path, unsigned rights, StoreKey** key) {
    if (!key) return false;
    *key = nullptr;
    HKEY base = StoreRootKey(root);
    HKEY opened = nullptr;
    if (!base || !path ||
        RegOpenKeyExA(base, path, 0, StoreAccess(rights), &opened) != ERROR_SUCCESS)
        return false;
    *key = reinterpret_cast<StoreKey*>(opened);
    return true;
}

// A key that exists already is opened with its values intact, so this also serves for changing
// settings.
bool StoreCreate(StoreRoot root, const char* path, StoreKey** key) {
    if (!key) return false;
    *key = nullptr;
    HKEY base = StoreRootKey(root);
    HKEY created = nullptr;
    if (!base || !path || RegCreateKeyA(base, path, &created) != ERROR_SUCCESS) return false;
    *key = reinterpret_cast<StoreKey*>(created);
    return true;
}

// size goes in as the buffer's room in bytes and comes out as the length of the value's data; it
// is left alone on failure.
bool StoreQuery(StoreKey* key, const char* name, void* buffer, uint32_t* size) {
    if (!key || !size) return false;
    DWORD type = 0;
    DWORD bytes = *size;
    if (RegQueryValueExA(reinterpret_cast<HKEY>(key), name, nullptr, &type,
                         static_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS)
        return false;
    *size = bytes;
    return true;
}

bool StoreSetDword(StoreKey* key, const char* name, uint32_t value) {
    DWORD data = value;
    return key &&
           RegSetValueExA(reinterpret_cast<HKEY>(key), name, 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
}

bool StoreSetString(StoreKey* key, const char* name, const char* text) {
    if (!key || !text) return false;
    // The terminator belongs to the stored data, so "abc" is written as 4 bytes.
    DWORD bytes = static_cast<DWORD>(std::strlen(text) + 1);
    return RegSetValueExA(reinterpret_cast<HKEY>(key), name, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

void StoreClose(StoreKey* key) {
    if (key) RegCloseKey(reinterpret_cast<HKEY>(key));
}
