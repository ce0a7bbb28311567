// Soak, only when WAVORY_SOAK=1: ten minutes of the full-screen saver (the framework's
// run window, its real change timer every 4 s, random flags from a folder of 20), with
// the working set and GDI object count sampled every 30 s and printed. Both must stay
// flat after the first sample. WAVORY_SOAK_SECONDS shortens the run for a trial.
// ctest-resource-lock: display
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/scrnsave/ScreenSaver.h"
#include "platform/win32/app/SaverWindow.h"
#include "tests/win32/support/SaverInstall.h"
#include "tests/win32/support/SaverWin32Support.h"

namespace {

struct Sample {
    DWORD second;
    SIZE_T workingSet;
    long gdiObjects;
};
std::vector<Sample> samples;
DWORD soakStart, soakSeconds;
HWND soakWindow;

// Sampled from a thread of its own: the saver's frame pump serves only its window, so a
// thread timer of the test would starve.
void TakeSample() {
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    DWORD second = (GetTickCount() - soakStart) / 1000;
    samples.push_back({second, pmc.WorkingSetSize, GdiObjectCount()});
    std::printf("soak t=%4lu s  working set %8zu KB  GDI objects %ld\n", second,
                pmc.WorkingSetSize / 1024, samples.back().gdiObjects);
    std::fflush(stdout);
}

TEST(SaverSoak, RunModeStaysFlatOverTenMinutes) {
    const char* on = std::getenv("WAVORY_SOAK");
    if (!on || std::string(on) != "1") GTEST_SKIP() << "set WAVORY_SOAK=1 to run the soak";
    const char* secs = std::getenv("WAVORY_SOAK_SECONDS");
    soakSeconds = secs ? static_cast<DWORD>(std::atoi(secs)) : 600;

    SaverInstall install;
    install.plainSettings();
    install.setNumber("Background State", 1);
    install.setNumber("Flag Random", 1);
    install.setNumber("Move State", 3);
    install.setNumber("Spin State", 5);
    install.setNumber("Wind Random", 1);
    install.setNumber("Change", 1);
    install.setNumber("Change Time", 4);
    // Twenty flags: the real ones where the build has them, drawn ones otherwise.
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string flags = std::string(exe).substr(0, std::string(exe).find_last_of('\\')) +
                        "\\..\\share\\wavory\\Flags\\";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((flags + "*.bmp").c_str(), &found);
    int copied = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (CopyFileA((flags + found.cFileName).c_str(), install.flag(found.cFileName).c_str(),
                          FALSE))
                ++copied;
        } while (copied < 19 && FindNextFileA(search, &found));
        FindClose(search);
    }
    for (int i = copied; i < 19; ++i)
        install.addFlag(("drawn" + std::to_string(i) + ".bmp").c_str());

    samples.clear();
    soakStart = GetTickCount();
    soakWindow = ScrCreateWindow(GetModuleHandleA(nullptr), SaverWindowProc, ScrModeRun, nullptr);
    ASSERT_TRUE(soakWindow);
    std::thread sampler([] {
        for (DWORD next = 30; next <= soakSeconds; next += 30) {
            while ((GetTickCount() - soakStart) / 1000 < next) Sleep(200);
            TakeSample();
        }
        PostMessageA(soakWindow, WM_CLOSE, 0, 0);
    });
    ScrMessageLoop();
    std::printf("soak: the saver ended after %lu s\n", (GetTickCount() - soakStart) / 1000);
    sampler.join();
    ASSERT_GE(samples.size(), 2u) << "the saver closed early (input?)";
    long gdiFirst = samples[0].gdiObjects;
    SIZE_T lowest = samples[0].workingSet, highest = samples[0].workingSet;
    for (const Sample& s : samples) {
        EXPECT_EQ(s.gdiObjects, gdiFirst) << "at " << s.second << " s";
        lowest = std::min(lowest, s.workingSet);
        highest = std::max(highest, s.workingSet);
    }
    // Images of different sizes come and go; a leak of one flag per change would add
    // far more than this over 150 changes.
    EXPECT_LT(highest - lowest, SIZE_T{16} << 20) << "working set grew";
}

}  // namespace
