// The preview: drawn in-process (a 152 x 112 host window, the saver's preview child run
// by another thread of this process, its pixels read back), and Wavory.scr /p <hwnd>
// from another process for behaviour only (Wine does not show one process's drawing in
// another's child window): the child takes the host's client size and the saver ends
// when the host window goes.
// ctest-resource-lock: display
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "platform/win32/scrnsave/ScreenSaver.h"
#include "platform/win32/app/SaverWindow.h"
#include "tests/win32/support/SaverInstall.h"
#include "tests/win32/support/SaverWin32Support.h"

namespace {

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s = path;
    return s.substr(0, s.find_last_of('\\'));
}

// Writes the pixels as a BMP artefact beside the build's other artefacts.
void SaveArtefact(const Pixels& p, const char* name) {
    std::string folder = ProgramFolder() + "\\..\\artefacts";
    CreateDirectoryA(folder.c_str(), nullptr);
    folder += "\\win32";
    CreateDirectoryA(folder.c_str(), nullptr);
    static const Pixels* current;
    current = &p;
    WriteBmp((folder + "\\" + name).c_str(), p.width, p.height,
             [](int x, int y) { return current->at(x, y); });
}

HWND MakeHost() {
    return CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 700, 500, 152, 112, nullptr,
                           nullptr, nullptr, nullptr);
}

TEST(SaverPreview, DrawsTheFlagCentredOverTheShrunkBackground) {
    SaverInstall install;
    install.plainSettings();
    HWND host = MakeHost();
    ASSERT_TRUE(host);
    HWND child = nullptr;
    int loopResult = -1;
    std::thread saver([&] {
        child = ScrCreateWindow(GetModuleHandleA(nullptr), SaverWindowProc, ScrModePreview, host);
        if (child) loopResult = ScrMessageLoop();
    });
    for (int i = 0; i < 200 && !child; ++i) PumpFor(10);
    ASSERT_TRUE(child);
    // Box 75 (50 % of 152 with the single-precision 0.01), centred at (38, 18).
    const int box = 75, bx = 38, by = 18;
    struct Counts {
        int outsideWrong, red, blue;
        bool settled() const { return outsideWrong == 0 && red > 50 && blue > 300; }
    };
    auto count = [&](const Pixels& p) {
        Counts c = {0, 0, 0};
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                bool inBox = x >= bx && x < bx + box && y >= by && y < by + box;
                if (!inBox)
                    c.outsideWrong += p.at(x, y) != kTestBackground;
                else {
                    c.red += LooksRed(p.at(x, y));
                    c.blue += LooksBlue(p.at(x, y));
                }
            }
        return c;
    };
    // The first frames take longer on a loaded machine: the window is read until it shows
    // the flag, for at most ten seconds.
    Pixels p = ReadWindow(child);
    Counts c = count(p);
    for (int i = 0; i < 200 && !(p.width == 152 && p.height == 112 && c.settled()); ++i) {
        PumpFor(50);
        p = ReadWindow(child);
        c = count(p);
    }
    SaveArtefact(p, "saver_preview.bmp");
    ASSERT_EQ(p.width, 152);
    ASSERT_EQ(p.height, 112);
    EXPECT_EQ(c.outsideWrong, 0) << "outside the flag box only the background";
    EXPECT_GT(c.red, 50) << "the flag's red inside the box";
    EXPECT_GT(c.blue, 300) << "the flag's blue inside the box";
    // The host going takes the preview with it, and its loop ends.
    DestroyWindow(host);
    saver.join();
    EXPECT_EQ(loopResult, 0);
    EXPECT_FALSE(IsWindow(child));
}

TEST(SaverPreview, OtherProcessFillsTheHostAndEndsWithIt) {
    SaverInstall install;
    install.plainSettings();
    HWND host = MakeHost();
    ASSERT_TRUE(host);
    std::string command = "\"" + ProgramFolder() + "\\Wavory.scr\" /p " +
                          std::to_string(reinterpret_cast<uintptr_t>(host));
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi))
        << command;
    HWND child = nullptr;
    for (int i = 0; i < 500 && !child; ++i) {
        PumpFor(10);
        child = FindWindowExA(host, nullptr, "WindowsScreenSaverClass", nullptr);
    }
    ASSERT_TRUE(child) << "the saver's child appears in the host";
    RECT hostClient, childClient;
    GetClientRect(host, &hostClient);
    GetClientRect(child, &childClient);
    EXPECT_EQ(childClient.right, hostClient.right);
    EXPECT_EQ(childClient.bottom, hostClient.bottom);
    DWORD childPid = 0;
    GetWindowThreadProcessId(child, &childPid);
    EXPECT_EQ(childPid, pi.dwProcessId);
    // Still running while the host stays.
    PumpFor(300);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    DestroyWindow(host);
    DWORD waited = WAIT_TIMEOUT;
    for (int i = 0; i < 500 && waited == WAIT_TIMEOUT; ++i) {
        PumpFor(10);
        waited = WaitForSingleObject(pi.hProcess, 0);
    }
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the saver ends with its host";
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

}  // namespace
