// The screen-saver framework layer in real windows: the command line as Windows passes
// it, the run and preview windows, closing on input, the quit request on destruction.
// ctest-resource-lock: display
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/win32/scrnsave/ScreenSaver.h"
#include "platform/win32/app/SaverWindow.h"
#include "tests/win32/support/SaverInstall.h"
#include "tests/win32/support/SaverWin32Support.h"

namespace {

// Takes the framework from the command line to the finished window: parsing alone first, then real
// run and preview windows fed with messages, then ScrMain with hooks in place of the application.
// The windows share one procedure that draws nothing, so what is seen comes from
// DefScreenSaverProc. Hooks and dialog callbacks cannot return their findings to a test, so they
// leave them in globals, which the test reads once ScrMain is back. Windows made by a test are
// destroyed and the queue pumped before the next ones.
HWND H(uintptr_t v) { return reinterpret_cast<HWND>(v); }

TEST(SaverCommandLine, FormsWindowsPasses) {
    struct Case {
        const char* text;
        ScrMode mode;
        // The window handle as a decimal number, 0 for none. A preview cannot do without one, so
        // "/p 0", "/p abc" and a number too large for a handle are invalid, while /c and /a are
        // accepted without a parent.
        uintptr_t parent;
    } cases[] = {
        {"", ScrModeConfigure, 0},
        {"   ", ScrModeConfigure, 0},
        {"/s", ScrModeRun, 0},
        {"/S", ScrModeRun, 0},
        {"-s", ScrModeRun, 0},
        {"  /s  extra", ScrModeRun, 0},
        {"/p 1234", ScrModePreview, 1234},
        {"/P:1234", ScrModePreview, 1234},
        {"-p   987", ScrModePreview, 987},
        {"/p : 55", ScrModePreview, 55},
        {"/p", ScrModeInvalid, 0},
        {"/p:", ScrModeInvalid, 0},
        {"/p abc", ScrModeInvalid, 0},
        {"/p 0", ScrModeInvalid, 0},
        {"/p 99999999999999999999999", ScrModeInvalid, 0},
        {"/c", ScrModeConfigure, 0},
        {"/C:5678", ScrModeConfigure, 5678},
        {"-c 42", ScrModeConfigure, 42},
        {"/a", ScrModePassword, 0},
        {"/A 77", ScrModePassword, 77},
        {"/x", ScrModeConfigure, 0},
    };
    for (const Case& c : cases) {
        ScrCommand command = ScrParseCommandLine(c.text);
        EXPECT_EQ(command.mode, c.mode) << '"' << c.text << '"';
        EXPECT_EQ(command.parent, H(c.parent)) << '"' << c.text << '"';
    }
    // A null command line counts as an empty one, which asks for configuration.
    EXPECT_EQ(ScrParseCommandLine(nullptr).mode, ScrModeConfigure);
}

// The application's side of a saver window for these tests: no drawing.
LRESULT CALLBACK PlainSaverProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Nonzero tells Windows that the background is already erased, so nothing is painted.
    if (m == WM_ERASEBKGND) return 1;
    return DefScreenSaverProc(w, m, wp, lp);
}

// One message to send. The position is kept as an offset, because the real cursor may be anywhere
// when the test runs.
struct Input {
    UINT message;
    WPARAM wParam;
    int dx, dy;  // WM_MOUSEMOVE: offset from where the cursor was at creation
};

// Sends each list of inputs to a run window and to a preview window; the preview must outlive them
// all.
TEST(SaverFramework, RunClosesOnInputAndPreviewNever) {
    // The first move only sets the point from which later ones are measured, so a single move of
    // 300 by 200 closes nothing. In the jitter case the last move is 6 pixels from the one before
    // but 3 from this point, and the saver stays; 4 pixels from it close the saver.
    const Input kMove0 = {WM_MOUSEMOVE, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        bool runCloses;
    } cases[] = {
        {"key press", {{WM_KEYDOWN, 'A', 0, 0}}, true},
        {"system key", {{WM_SYSKEYDOWN, VK_MENU, 0, 0}}, true},
        {"left button", {{WM_LBUTTONDOWN, MK_LBUTTON, 0, 0}}, true},
        {"right button", {{WM_RBUTTONDOWN, MK_RBUTTON, 0, 0}}, true},
        {"middle button", {{WM_MBUTTONDOWN, MK_MBUTTON, 0, 0}}, true},
        {"x button", {{WM_XBUTTONDOWN, 0, 0, 0}}, true},
        {"wheel", {{WM_MOUSEWHEEL, 120 << 16, 0, 0}}, true},
        {"other application active", {{WM_ACTIVATEAPP, FALSE, 0, 0}}, true},
        {"this application active", {{WM_ACTIVATEAPP, TRUE, 0, 0}}, false},
        {"key release only", {{WM_KEYUP, 'A', 0, 0}}, false},
        {"first mouse-move far away", {{WM_MOUSEMOVE, 0, 300, 200}}, false},
        {"jitter within 3 pixels",
         {kMove0, {WM_MOUSEMOVE, 0, 3, -3}, {WM_MOUSEMOVE, 0, -3, 3}},
         false},
        {"4 pixels right", {kMove0, {WM_MOUSEMOVE, 0, 4, 0}}, true},
        {"10 pixels up", {kMove0, {WM_MOUSEMOVE, 0, 0, -10}}, true},
    };
    HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 600, 500, 152, 112,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    for (const Case& c : cases) {
        for (ScrMode mode : {ScrModeRun, ScrModePreview}) {
            POINT start;
            // Read before the window exists, so that the offsets count from the cursor's place at
            // creation.
            GetCursorPos(&start);
            HWND w = ScrCreateWindow(GetModuleHandleA(nullptr), PlainSaverProc, mode,
                                     mode == ScrModePreview ? parent : nullptr);
            ASSERT_TRUE(w) << c.name;
            // Straight after creation, before any pump, so these are the first messages.
            for (const Input& in : c.inputs) {
                LPARAM lp = 0;
                if (in.message == WM_MOUSEMOVE) {
                    POINT at = {start.x + in.dx, start.y + in.dy};
                    // WM_MOUSEMOVE carries client coordinates, while the cursor position is in
                    // screen coordinates.
                    ScreenToClient(w, &at);
                    // Each coordinate has 16 bits of lParam; going through int16_t keeps the bits
                    // of a negative one, such as -3.
                    lp = MAKELPARAM(static_cast<int16_t>(at.x), static_cast<int16_t>(at.y));
                }
                // Sent, not posted: the window procedure has handled each input before the next
                // one goes out.
                SendMessageA(w, in.message, in.wParam, lp);
            }
            // Lets a close that was posted rather than done at once take effect before the window
            // is checked.
            PumpFor(0);
            bool closes = mode == ScrModeRun && c.runCloses;
            EXPECT_EQ(!IsWindow(w), closes)
                << c.name << (mode == ScrModeRun ? " (run)" : " (preview)");
            // Previews and the runs that rightly stayed open are still there and must go before
            // the next case.
            if (IsWindow(w)) DestroyWindow(w);
            PumpFor(0);
        }
    }
    DestroyWindow(parent);
    PumpFor(0);
}

TEST(SaverFramework, RunWindowCoversVirtualScreenPreviewFillsParent) {
    HWND w = ScrCreateWindow(GetModuleHandleA(nullptr), PlainSaverProc, ScrModeRun, nullptr);
    ASSERT_TRUE(w);
    char name[64] = {};
    GetClassNameA(w, name, sizeof name);
    EXPECT_STREQ(name, "WindowsScreenSaverClass");
    // With CS_OWNDC the window keeps one device context of its own for its whole life.
    EXPECT_TRUE(GetClassLongPtrA(w, GCL_STYLE) & CS_OWNDC);
    EXPECT_TRUE(GetWindowLongPtrA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(w));
    RECT r;
    GetWindowRect(w, &r);
    // The left and top edges can be negative, when a monitor lies left of or above the primary
    // one.
    EXPECT_EQ(r.left, GetSystemMetrics(SM_XVIRTUALSCREEN));
    EXPECT_EQ(r.top, GetSystemMetrics(SM_YVIRTUALSCREEN));
    EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_EQ(r.bottom - r.top, GetSystemMetrics(SM_CYVIRTUALSCREEN));
    // The cursor is hidden over the running saver, nested screen saves are refused,
    // and the system menu's close does not bypass the input rules.
    EXPECT_EQ(SendMessageA(w, WM_SETCURSOR, reinterpret_cast<WPARAM>(w), HTCLIENT), TRUE);
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_EQ(SendMessageA(w, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    PumpFor(0);
    // The close request was ignored, so the window goes only by the direct destruction below.
    EXPECT_TRUE(IsWindow(w));
    DestroyWindow(w);
    EXPECT_TRUE(PumpFor(0)) << "destroying the saver window posts the quit request";

    HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 100, 100, 160, 130,
                                  nullptr, nullptr, nullptr, nullptr);
    RECT pc;
    GetClientRect(parent, &pc);
    HWND child = ScrCreateWindow(GetModuleHandleA(nullptr), PlainSaverProc, ScrModePreview, parent);
    ASSERT_TRUE(child);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_TRUE(GetWindowLongPtrA(child, GWL_STYLE) & WS_CHILD);
    RECT cc;
    GetClientRect(child, &cc);
    // A client rectangle starts at 0, 0, so equal right and bottom edges mean equal sizes.
    EXPECT_EQ(cc.right, pc.right);
    EXPECT_EQ(cc.bottom, pc.bottom);
    // Destroying the host destroys the preview, which ends its loop.
    DestroyWindow(parent);
    // Windows destroys child windows along with their parent.
    EXPECT_FALSE(IsWindow(child));
    EXPECT_TRUE(PumpFor(0));
}

// What the counting hooks saw during one ScrMain call. registerResult goes the other way: the test
// sets it to choose what the registration hook answers.
struct HookCalls {
    int registered;
    int configured;
    HWND parent;
    BOOL registerResult;
} calls;

BOOL WINAPI CountRegister(HANDLE) {
    ++calls.registered;
    return calls.registerResult;
}
void CountConfigure(HWND parent) {
    ++calls.configured;
    calls.parent = parent;
}

// Checks the exit code and which hooks ran for each command. Registration comes before
// configuration: when it fails, "/c" returns 1 with one registration and no configuration. "/a"
// returns 0 without calling either hook.
TEST(SaverFramework, MainRunsTheModes) {
    HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    HWND gone = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    // Leaves a number that was a real window handle but no longer names a window, so a preview in
    // it must fail with exit code 1.
    DestroyWindow(gone);
    // Handles travel on the command line as decimal numbers.
    std::string withOwner = "/c:" + std::to_string(reinterpret_cast<uintptr_t>(owner));
    std::string previewGone = "/p " + std::to_string(reinterpret_cast<uintptr_t>(gone));
    struct Case {
        std::string text;
        BOOL registerResult;
        int exitCode;
        int registered, configured;
        HWND parent;
    } cases[] = {
        {"", TRUE, 0, 1, 1, nullptr},          {"/c", TRUE, 0, 1, 1, nullptr},
        {withOwner, TRUE, 0, 1, 1, owner},     {"/c", FALSE, 1, 1, 0, nullptr},
        {"/a", TRUE, 0, 0, 0, nullptr},        {"/p", TRUE, 1, 0, 0, nullptr},
        {previewGone, TRUE, 1, 0, 0, nullptr},
    };
    ScrHooks hooks = {PlainSaverProc, CountRegister, CountConfigure};
    for (const Case& c : cases) {
        // Starts from zero for each command; a parent left from the case before would hide a hook
        // that was not called.
        calls = HookCalls{0, 0, nullptr, c.registerResult};
        EXPECT_EQ(ScrMain(GetModuleHandleA(nullptr), c.text.c_str(), &hooks), c.exitCode) << c.text;
        EXPECT_EQ(calls.registered, c.registered) << c.text;
        EXPECT_EQ(calls.configured, c.configured) << c.text;
        EXPECT_EQ(calls.parent, c.parent) << c.text;
    }
    DestroyWindow(owner);
}

// The configure entry runs the configuration dialog, which the test reads and cancels
// (nothing is saved; the settings it loads are those of a test installation).
struct BoxSeen {
    // Filled by the hook while the dialog is coming up, and read after ScrMain has returned.
    std::string caption, text;
} box;
HHOOK boxHook;
LRESULT CALLBACK BoxHook(int code, WPARAM wParam, LPARAM lParam) {
    // Comes when a window is about to be activated; wParam is then its handle.
    if (code == HCBT_ACTIVATE) {
        HWND h = reinterpret_cast<HWND>(wParam);
        char cls[32] = {}, buf[512] = {};
        GetClassNameA(h, cls, sizeof cls);
        // The system's window class for dialogs; other windows activated meanwhile are left alone.
        if (std::strcmp(cls, "#32770") == 0) {
            GetWindowTextA(h, buf, sizeof buf);
            box.caption = buf;
            GetDlgItemTextA(h, 0xFFFF, buf, sizeof buf);
            box.text = buf;
            // Posted, so that the dialog gets the cancel from its own message loop, after this
            // activation is over. Without it the dialog would wait for a user and ScrMain would
            // not return.
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        }
    }
    // Passes the call on; a nonzero answer from the hook would prevent the activation.
    return CallNextHookEx(boxHook, code, wParam, lParam);
}

TEST(SaverFramework, ConfigureRunsTheConfigurationDialog) {
    SaverInstall install;
    // Set before ScrMain, which returns only when the dialog is closed. A hook for the test's own
    // thread needs no DLL, hence the null module.
    boxHook = SetWindowsHookExA(WH_CBT, BoxHook, nullptr, GetCurrentThreadId());
    // Here the application's own registration and configuration functions run instead of the
    // counters.
    ScrHooks hooks = {PlainSaverProc, RegisterDialogClasses, SaverConfigure};
    EXPECT_EQ(ScrMain(GetModuleHandleA(nullptr), "/c", &hooks), 0);
    UnhookWindowsHookEx(boxHook);
    EXPECT_EQ(box.caption, "Wavory Screen Saver Configuration");
}

}  // namespace
