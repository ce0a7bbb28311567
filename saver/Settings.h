// Settings: the sixteen user settings, one record per process, persisted as named values
// of the store key "SOFTWARE\Tarnhollow\Wavory\Settings" (machine root): numbers as
// DWORDs, the two paths as strings of at most 259 characters. Names, ranges, defaults
// and the load and save orders are in saver/SettingsTable.h, which every reader of the
// settings uses.
#pragma once

#include <cstdint>

enum BackgroundState : int32_t { BackgroundNone = 0, BackgroundDesktop = 1, BackgroundBitmap = 2 };
enum MoveState : int32_t { MoveNone = 0, MoveReflect = 1, MoveWander = 2, MoveRandom = 3 };
enum SpinState : int32_t {
    SpinNone = 0,
    SpinX = 1,
    SpinY = 2,
    SpinZ = 3,
    SpinTumble = 4,
    SpinRandom = 5
};

constexpr int kSettingsTextSize = 260;

struct Settings {
    int32_t backgroundState;
    char bitmapFile[kSettingsTextSize];
    int32_t bitmapRandom;
    int32_t bitmapTile;
    int32_t moveState;
    int32_t spinState;
    int32_t moveSpeed;
    int32_t spinSpeed;
    char flagImage[kSettingsTextSize];
    int32_t flagRandom;
    int32_t flagScale;
    int32_t windSpeed;
    int32_t windGusty;
    int32_t windRandom;
    int32_t change;
    uint32_t changeTime;  // compared unsigned
};

// The process's record.
Settings* SettingsGet();
// Every field to its default; needs InstallFolderLookup first (for flagImage).
void SettingsSetDefaults();
// Loads over the record; a missing value is written back. False when the key cannot be
// opened or created, or a write-back failed.
bool SettingsLoad();
// Writes all sixteen values; false at the first failed write.
bool SettingsSave();
