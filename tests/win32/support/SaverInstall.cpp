/*
 * Builds a small installation on disk and points the registry at it, then lets a test write and
 * read single settings. The two file-local registry helpers do the work: writing creates a missing
 * key, while reading requires the key, the value and the expected type. The flag picture and the
 * colour tests belong together, as the tests recognise the picture's red and blue after shading.
 */
#include "tests/win32/support/SaverInstall.h"

#include "tests/win32/support/SaverWin32Support.h"

namespace {

const char kProductKey[] = "SOFTWARE\\Tarnhollow\\Wavory";
const char kSettingsKey[] = "SOFTWARE\\Tarnhollow\\Wavory\\Settings";

// The red tests come before the wider white ones, which would otherwise cover the red cross. Red
// is 7 pixels wide with 2 of white on either side: at (34, 20) cx is 4 and cy is 5, so the pixel
// is white. The size must match the one addFlag passes.
uint32_t UkAt(int x, int y) {
    const int w = 60, h = 30;
    int cx = x - w / 2, cy = y - h / 2;
    if (cx >= -3 && cx <= 3) return kFlagRed;
    if (cy >= -3 && cy <= 3) return kFlagRed;
    if (cx >= -5 && cx <= 5) return kFlagWhite;
    if (cy >= -5 && cy <= 5) return kFlagWhite;
    return kFlagBlue;
}

void SetValue(const char* path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
}

bool QueryValue(const char* name, DWORD wantType, void* data, DWORD* size) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    LONG r = RegQueryValueExA(key, name, nullptr, &type, static_cast<BYTE*>(data), size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && type == wantType;
}

}  // namespace

bool LooksRed(uint32_t rgb) {
    int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    // Compares channels with each other so that dimming matters less. The flag's red is (200, 16,
    // 46) and passes; at 70 percent, (140, 11, 32), it still does, but at half strength red is 100
    // and fails.
    return r > 120 && g < r / 2 && b < r / 2;
}
bool LooksBlue(uint32_t rgb) {
    int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    return b > 50 && r < b / 2 && g < b;
}

// The members are built before this body runs, so both keys are saved before the writes and the
// delete below.
SaverInstall::SaverInstall() {
    CreateDirectoryA((files / "Flags").c_str(), nullptr);
    addFlag("uk.bmp");
    WriteSolidBmp(backgroundFile().c_str(), 20, 20, kTestBackground);
    std::string install = folder();
    SetValue(kProductKey, "InstallPath", REG_SZ, install.c_str(),
             static_cast<DWORD>(install.size() + 1));
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsKey);
}

void SaverInstall::addFlag(const char* name) { WriteBmp(flag(name).c_str(), 60, 30, UkAt); }

void SaverInstall::removeInstallPath() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "InstallPath");
        RegCloseKey(key);
    }
}

void SaverInstall::setNumber(const char* name, DWORD value) {
    SetValue(kSettingsKey, name, REG_DWORD, &value, sizeof value);
}

void SaverInstall::setText(const char* name, const std::string& text) {
    SetValue(kSettingsKey, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

bool SaverInstall::queryNumber(const char* name, DWORD* value) {
    DWORD size = sizeof *value;
    return QueryValue(name, REG_DWORD, value, &size);
}

bool SaverInstall::queryText(const char* name, std::string* text) {
    // Zeroed so that a shorter string stored without its null still ends. A value longer than the
    // buffer makes the query fail and leaves *text untouched.
    char buffer[MAX_PATH] = {};
    DWORD size = sizeof buffer;
    if (!QueryValue(name, REG_SZ, buffer, &size)) return false;
    *text = buffer;
    return true;
}

// Overwrites these eight values and no others, so a test that wants a different one must set it
// after this call.
void SaverInstall::plainSettings() {
    setNumber("Background State", 2);
    setText("Bitmap File", backgroundFile());
    setNumber("Bitmap Tile", 1);
    setNumber("Flag Random", 0);
    setText("Flag Image", flag("uk.bmp"));
    setNumber("Move State", 0);
    setNumber("Spin State", 0);
    setNumber("Change", 0);
}
