// SaverTestEnv: what the saver-core tests share — a fresh settings store per test (the
// real file store under a temporary XDG_CONFIG_HOME), the install path and stored
// settings, flag and background fixtures, a headless saver run, and the check that the
// window shows the memory surface outside the flag's rectangle and the frame inside.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/headless/HeadlessHost.h"

// Points XDG_CONFIG_HOME at a new empty folder; returns the store's folder (…/wavory).
std::string SaverTestFreshStore();
// The settings key's file in the current store.
std::string SaverTestSettingsFile();
// "InstallPath" of the program's key; false when it cannot be written.
bool SaverTestSetInstallPath(const std::string& folder);
// A fresh store with the install path set to a new empty folder, which is returned
// (ending in the separator, as the install folder does).
std::string SaverTestFreshInstall();
bool SaverTestStoreNumber(const char* name, uint32_t value);
bool SaverTestStoreText(const char* name, const std::string& text);
bool SaverTestQueryNumber(const char* name, uint32_t* value);
bool SaverTestQueryText(const char* name, std::string* text);

// A picture with a different colour in every pixel of a small image (a fixture that
// shows a misplaced or flipped copy), 0x00RRGGBB.
uint32_t SaverTestPattern(int32_t x, int32_t y, uint32_t seed);
// Writes a patterned 24-bit BMP file; returns its path (fails the test when it cannot).
std::string SaverTestWriteImage(const std::string& path, int32_t w, int32_t h, uint32_t seed);

// A headless saver over the given sizes (desktop defaults to the window's size).
struct SaverTestRun {
    HeadlessHost host;
    bool created = false;
    SaverTestRun() = default;
    SaverTestRun(const SaverTestRun&) = delete;
    SaverTestRun& operator=(const SaverTestRun&) = delete;
    ~SaverTestRun();
};
HeadlessConfig SaverTestConfig(int32_t w, int32_t h, int32_t dw = 0, int32_t dh = 0);
// Initialises the host and runs the creation sequence with the clock at startTick.
bool SaverTestCreate(SaverTestRun* run, const HeadlessConfig& config, uint32_t startTick = 1000);
// Runs the frame message at the given clock; false when no frame was queued.
bool SaverTestFrame(SaverTestRun* run, uint32_t tick);

// After a frame: outside previousRect the window equals the memory surface; inside it
// the window equals the frame bitmap's pixels for that rectangle.
::testing::AssertionResult SaverTestWindowConsistent(const HeadlessHost& host);
