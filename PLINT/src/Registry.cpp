#define REPORT_SOURCE "PLINT/src/Registry"
#include "PLINT/src/Registry.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "PLINT/src/Path.h"
#include "PLINT/src/Report.h"
#include "PLINT/src/Store.h"
#include "PLINT/src/Plat.h"

namespace {

constexpr size_t kKeyPathSize = 128;
constexpr size_t kKeyNameMax = 107;  // "SOFTWARE\Tarnhollow\" + name fits kKeyPathSize
constexpr char kSepText[] = {kPathSep, '\0'};

struct RegistryState {
    char installFolder[kPathMax];
    bool known;
    char keyPath[kKeyPathSize];
};

RegistryState registry = {{0}, false, {0}};

}  // namespace

// Reads "InstallPath" as a terminated text; anything else counts as no value.
static bool RegistryReadInstallPath(StoreKey* key, char* out) {
    uint32_t size = kPathMax;
    out[0] = '\0';
    if (!StoreQuery(key, "InstallPath", out, &size)) {
        out[0] = '\0';
        return false;
    }
    if (size == 0 || out[size - 1] != '\0') {
        if (size >= kPathMax) {
            out[0] = '\0';
            return false;
        }
        out[size] = '\0';
    }
    return true;
}

// "SOFTWARE\Tarnhollow\" + keyName into the kKeyPathSize buffer out.
static void RegistryKeyPath(const char* keyName, char* out) {
    std::snprintf(out, kKeyPathSize, "SOFTWARE\\Tarnhollow\\%s", keyName);
}

bool InstallFolderLookup(const char* keyName) {
    if (!keyName) keyName = "";
    if (std::strlen(keyName) > kKeyNameMax) {
        REPORT("Key name too long");
        return false;
    }
    RegistryKeyPath(keyName, registry.keyPath);

    StoreKey* key = nullptr;
    if (!StoreOpen(StoreMachine, registry.keyPath, StoreRightQuery | StoreRightWrite, &key) &&
        !StoreCreate(StoreMachine, registry.keyPath, &key)) {
        REPORT("Failed to create key");
        return false;
    }

    char folder[kPathMax];
    if (!RegistryReadInstallPath(key, folder) || folder[0] == '\0')
        PlatDataFolder(folder);  // where the platform has a data folder beside the program
    StoreClose(key);

    size_t length = std::strlen(folder);
    if (length > 0 && folder[length - 1] != kPathSep) {
        // A folder with no room left for its separator could hold no file: it counts
        // as no install folder rather than being cut.
        if (!PathJoin(folder, folder, kSepText)) folder[0] = '\0';
    }
    std::memcpy(registry.installFolder, folder, kPathMax);
    registry.known = true;
    return true;
}

const char* InstallFolderGet() { return registry.installFolder; }

bool InstallFolderKnown() { return registry.known; }

bool InstallFolderRead(const char* keyName, char* out) {
    out[0] = '\0';
    if (!keyName || std::strlen(keyName) > kKeyNameMax) return false;
    char keyPath[kKeyPathSize];
    RegistryKeyPath(keyName, keyPath);
    StoreKey* key = nullptr;
    if (!StoreOpen(StoreMachine, keyPath, StoreRightQuery, &key)) return false;
    bool read = RegistryReadInstallPath(key, out);
    StoreClose(key);
    return read;
}
