// The uninstaller's window under Wine: its class, size and children, the strip and the
// shadowed title it paints (read back from the screen), and its message loop.
// ctest-resource-lock: display
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/win32/support/UninstallFixture.h"
#include "uninstall/Uninstall.h"

using namespace uninstall_test;

namespace {

// Drives UninstallProgram on a prepared installation and checks its window from two sides. One
// test uses the uninstaller's message box as the moment to inspect the class, the children and the
// painted pixels, then declines so that nothing is removed. Another hooks window creation, puts
// its own procedure in front of the real one and compares what comes through the message loop with
// a script. The last looks only at the resources of the built program.
const char* const kIni = "[Setup]\r\nName={name}\r\nDescription={desc}\r\nCount=2\r\n";
const COLORREF kTeal = RGB(0, 128, 128);

// GetWindowRect gives screen coordinates; mapping both corners turns them into client coordinates
// of the parent, in which Layout places the children.
RECT ChildRect(HWND child) {
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Both children sit in the bottom strip of height H: the status line over the first
// third (less 2), the bar from 2 pixels after it to the right edge.
void ExpectLayout(HWND window, HWND status, HWND progress) {
    RECT client;
    GetClientRect(window, &client);
    int strip = GetSystemMetrics(SM_CYMENUSIZE) + 1;
    // For a client 698 wide and a strip of 20, the status line is 696 / 3 = 232 wide, the bar
    // starts at 234 and both are 16 high, which leaves one row free below them.
    int statusWidth = (client.right - client.left - 2) / 3;
    RECT statusRect = ChildRect(status);
    RECT progressRect = ChildRect(progress);
    EXPECT_EQ(statusRect.left, 0);
    EXPECT_EQ(statusRect.top, client.bottom - strip + 3);
    EXPECT_EQ(statusRect.right - statusRect.left, statusWidth);
    EXPECT_EQ(statusRect.bottom - statusRect.top, strip - 4);
    EXPECT_EQ(progressRect.left, statusWidth + 2);
    EXPECT_EQ(progressRect.top, client.bottom - strip + 3);
    EXPECT_EQ(progressRect.right, client.right);
    EXPECT_EQ(progressRect.bottom - progressRect.top, strip - 4);
}

// Runs while a message box is open, when the window is fully built; the box's owner leads to it. A
// failed ASSERT leaves only this function, and the calling test goes on.
void InspectWindow(HWND box) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    ASSERT_TRUE(GetClassInfoExA(instance, "UNINSTALL", &windowClass));
    // CS_VREDRAW 1, CS_HREDRAW 2, CS_DBLCLKS 8, CS_PARENTDC 0x80, CS_BYTEALIGNCLIENT 0x1000 and
    // CS_BYTEALIGNWINDOW 0x2000 add up to 0x308B.
    EXPECT_EQ(windowClass.style, 0x308Bu);
    LOGBRUSH brush = {};
    ASSERT_TRUE(GetObjectA(windowClass.hbrBackground, sizeof brush, &brush));
    EXPECT_EQ(brush.lbColor, kTeal);
    EXPECT_NE(windowClass.hIcon, nullptr) << "icon 101";
    EXPECT_NE(windowClass.hCursor, nullptr);
    EXPECT_EQ(windowClass.lpszMenuName, nullptr);

    HWND window = GetWindow(box, GW_OWNER);
    ASSERT_EQ(WindowClass(window), "UNINSTALL");
    char title[64] = "";
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "Uninstall");
    LONG style = GetWindowLongA(window, GWL_STYLE);
    // WS_OVERLAPPEDWINDOW is several bits at once, so the masked style is compared with the whole
    // value; a test for nonzero would pass with just one of them set.
    for (LONG bit : {static_cast<LONG>(WS_OVERLAPPEDWINDOW), static_cast<LONG>(WS_VISIBLE),
                     static_cast<LONG>(WS_CLIPCHILDREN)}) {
        EXPECT_EQ(style & bit, bit) << std::hex << bit;
    }
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right - rect.left, std::max(640, GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(rect.bottom - rect.top, std::max(140, GetSystemMetrics(SM_CYSCREEN)));

    HWND status = FindWindowExA(window, nullptr, "Static", nullptr);
    HWND progress = FindWindowExA(window, nullptr, PROGRESS_CLASSA, nullptr);
    ASSERT_NE(status, nullptr);
    ASSERT_NE(progress, nullptr);
    LONG statusStyle = GetWindowLongA(status, GWL_STYLE);
    EXPECT_EQ(statusStyle & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(statusStyle & SS_SUNKEN, SS_SUNKEN);
    EXPECT_EQ(statusStyle & SS_TYPEMASK, SS_LEFTNOWORDWRAP);
    PBRANGE range = {};
    SendMessageA(progress, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100);
    ExpectLayout(window, status, progress);

    // What the window shows: teal background, the light-grey strip under a white line,
    // and the white title with its black shadow 4 pixels right and down.
    RECT client;
    GetClientRect(window, &client);
    int stripTop = client.bottom - (GetSystemMetrics(SM_CYMENUSIZE) + 1);
    HDC dc = GetDC(window);
    EXPECT_EQ(GetPixel(dc, 2, 2), kTeal);
    EXPECT_EQ(GetPixel(dc, 10, stripTop - 1), kTeal);
    EXPECT_EQ(GetPixel(dc, 10, stripTop), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 10, stripTop + 1), RGB(192, 192, 192));
    // Row stripTop + 2 is the last one above the children, which start at + 3, so grey shows here
    // even over the bar.
    EXPECT_EQ(GetPixel(dc, client.right - 1, stripTop + 2), RGB(192, 192, 192));
    int white = 0;
    int black = 0;
    int unshadowed = 0;
    for (int y = 14; y < 120; ++y) {
        for (int x = 14; x < 636; ++x) {
            COLORREF pixel = GetPixel(dc, x, y);
            if (pixel == RGB(0, 0, 0)) ++black;
            if (pixel != RGB(255, 255, 255)) continue;
            ++white;
            // The pixel 4 right and 4 down of a white one is either shadow or covered by more of
            // the title; teal there means the shadow is missing.
            if (GetPixel(dc, x + 4, y + 4) == kTeal) ++unshadowed;
        }
    }
    ReleaseDC(window, dc);
    EXPECT_GT(white, 50) << "the title is drawn in white";
    EXPECT_GT(black, 10) << "its shadow in black";
    EXPECT_EQ(unshadowed, 0) << "every white title pixel has its shadow below right";

    // The children follow a change of size.
    SetWindowPos(window, nullptr, 0, 0, 700, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    ExpectLayout(window, status, progress);
}

TEST(UninstallWindow, ClassWindowChildrenAndPaintedTitle) {
    Installation installation("Window");
    installation.Ini(kIni);
    installation.List("a.txt");
    installation.Make("inst\\a.txt");
    installation.MakeGroup();

    BoxCatcher catcher;
    catcher.confirm = false;
    bool inspected = false;
    catcher.onBox = [&](HWND box) {
        // InspectWindow ends by resizing the window, so a second pass would fail on the
        // full-screen size; only the first box is inspected.
        if (inspected) return;
        inspected = true;
        InspectWindow(box);
    };
    EXPECT_EQ(UninstallProgram(GetModuleHandleA(nullptr), installation.key.c_str(), SW_SHOW), 0);
    EXPECT_TRUE(inspected);
    ASSERT_EQ(catcher.boxes.size(), 1u) << Describe(catcher.boxes);
    EXPECT_TRUE(Exists(installation.In("a.txt")));
    WNDCLASSA info;
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "UNINSTALL", &info))
        << "the class is unregistered at the end";
}

// ---- The message loop ----

constexpr WPARAM kMark = 0x7A00;

// Shared by the test and the two callbacks, which Windows calls without a context pointer.
// original must be set before ProbeWindowProc gets its first message, because each message is
// handed on to it.
struct LoopProbe {
    HHOOK hook = nullptr;
    WNDPROC original = nullptr;
    std::vector<std::pair<UINT, WPARAM>> received;
};
LoopProbe probe;

LRESULT CALLBACK ProbeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The range 0x7A00 to 0x7AFF in wParam tells the scripted messages from the window's other
    // traffic, which is passed on without being recorded.
    if (wParam >= kMark && wParam < kMark + 0x100) probe.received.emplace_back(message, wParam);
    return CallWindowProcA(probe.original, window, message, wParam, lParam);
}

// When the uninstaller's window is made, the probe takes its messages and queues a
// scripted sequence ahead of everything else, ending with a close request.
LRESULT CALLBACK ProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        auto* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam);
        const char* name = create->lpcs->lpszClass;
        HWND window = reinterpret_cast<HWND>(wParam);
        // A class may be given as an atom, a small number in place of the pointer; strcmp would
        // fault on it, so the high word is tested first.
        if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && strcmp(name, "UNINSTALL") == 0) {
            probe.original = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
                window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProbeWindowProc)));
            SetCursorPos(200, 200);
            PostMessageA(window, WM_MOUSEMOVE, kMark + 1, 0);
            PostMessageA(window, WM_MOUSEMOVE, kMark + 2, 0);
            PostMessageA(window, WM_NCMOUSEMOVE, kMark + 3, 0);
            PostMessageA(window, WM_MOUSEMOVE, kMark + 4, 0);
            // A posted message carries the cursor position at the time of posting, so this step of
            // one pixel makes the next move count as a new place.
            SetCursorPos(201, 200);
            PostMessageA(window, WM_MOUSEMOVE, kMark + 5, 0);
            PostMessageA(window, 0x0118, kMark + 6, 0);
            PostMessageA(window, 0x036A, kMark + 7, 0);
            PostMessageA(window, WM_USER + 7, kMark + 8, 0);
            PostMessageA(window, WM_CLOSE, kMark + 9, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The queue is filled before the loop starts, and posted messages are fetched ahead of WM_TIMER,
// so the close arrives before the run's timer can fire.
TEST(UninstallWindow, LoopDropsRepeatedMovesAndCloseBeforeTheRunRemovesNothing) {
    Installation installation("Loop");
    installation.Ini(kIni);
    installation.List("a.txt");
    installation.Make("inst\\a.txt");
    installation.MakeGroup();

    probe = LoopProbe{};
    BoxCatcher catcher;
    probe.hook = SetWindowsHookExA(WH_CBT, ProbeHook, nullptr, GetCurrentThreadId());
    EXPECT_EQ(UninstallProgram(GetModuleHandleA(nullptr), installation.key.c_str(), SW_SHOW), 0);
    UnhookWindowsHookEx(probe.hook);

    // Missing from the list are + 2, which repeats + 1 at the same place, and + 6 and + 7, whose
    // message numbers the loop drops. + 4 stays because the non-client move + 3 came between.
    std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_MOUSEMOVE, kMark + 1}, {WM_NCMOUSEMOVE, kMark + 3}, {WM_MOUSEMOVE, kMark + 4},
        {WM_MOUSEMOVE, kMark + 5}, {WM_USER + 7, kMark + 8},    {WM_CLOSE, kMark + 9}};
    EXPECT_EQ(probe.received, expected);
    EXPECT_TRUE(catcher.boxes.empty()) << Describe(catcher.boxes);
    EXPECT_TRUE(Exists(installation.In("a.txt")));
    EXPECT_TRUE(Exists(installation.In("setup.lst")));
    EXPECT_TRUE(Exists(installation.Group() + "\\Uninstall.lnk"));
}

// The program file carries the icon the class uses.
TEST(UninstallWindow, ProgramCarriesIcon101) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string program = path;
    program = program.substr(0, program.rfind('\\')) + "\\uninstall.exe";
    // Mapped as data, the file can be searched for resources without running any of its code.
    HMODULE module = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << program;
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(101), MAKEINTRESOURCEA(14)), nullptr);
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)), nullptr)
        << "manifest";
    FreeLibrary(module);
}

}  // namespace
