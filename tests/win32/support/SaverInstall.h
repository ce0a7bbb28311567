// A Wavory installation for the saver's Win32 tests: a temporary install folder with
// flags and a background picture, the real registry's "InstallPath" pointing at it and
// the "Settings" key removed; the registry is put back as it was afterwards.
#pragma once

#include <windows.h>

#include <string>

#include "tests/win32/support/PlintWin32.h"

constexpr uint32_t kTestBackground = 0x336699;  // the background picture's one colour

class SaverInstall {
public:
    SaverInstall();
    std::string folder() const { return files.path() + "\\"; }
    std::string flag(const char* name) const { return files / ("Flags\\" + std::string(name)); }
    std::string backgroundFile() const { return files / "back.bmp"; }
    // Adds flags\<name> with a UK-like picture.
    void addFlag(const char* name);
    void removeInstallPath();
    void setNumber(const char* name, DWORD value);
    void setText(const char* name, const std::string& text);
    bool queryNumber(const char* name, DWORD* value);
    bool queryText(const char* name, std::string* text);
    // The settings of a plain, deterministic run: background picture tiled, UK flag,
    // no random choice, no motion.
    void plainSettings();

private:
    PlintSavedKey savedProduct{"SOFTWARE\\Tarnhollow\\Wavory"};
    PlintSavedKey savedSettings{"SOFTWARE\\Tarnhollow\\Wavory\\Settings"};
    PlintTempFolder files;
};

// The UK-like flag's colours (its picture: blue field, white cross, red cross).
constexpr uint32_t kFlagBlue = 0x012169, kFlagRed = 0xC8102E, kFlagWhite = 0xFFFFFF;
// Shaded by the saver's light these stay recognisable: true when rgb looks like the
// flag's red or blue.
bool LooksRed(uint32_t rgb);
bool LooksBlue(uint32_t rgb);
