// The screen-saver framework layer: command line, saver window, close on input.
#include "platform/win32/scrnsave/ScreenSaver.h"

#include <windowsx.h>

#include <cstdlib>

namespace {

// The layer's state for the one saver window of the process.
struct ScrState {
    WNDPROC windowProc;  // the application's procedure, reached through ScrClassProc
    ScrMode mode;
    POINT cursorStart;  // where the cursor was when the window was made
    bool moveSeen;      // the first WM_MOUSEMOVE arrived (it is not a movement)
    bool closing;       // WM_CLOSE posted already
    bool cursorHidden;
    bool classRegistered;
    HANDLE runLock;
};

ScrState scr;

const char* SkipSpace(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// A decimal window handle after optional spaces or a colon; null when there is none or
// the number does not fit a handle.
HWND ParseHandle(const char* p) {
    p = SkipSpace(p);
    if (*p == ':') p = SkipSpace(p + 1);
    if (*p < '0' || *p > '9') return nullptr;
    uintptr_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        uintptr_t digit = static_cast<uintptr_t>(*p - '0');
        if (value > (UINTPTR_MAX - digit) / 10) return nullptr;
        value = value * 10 + digit;
    }
    return reinterpret_cast<HWND>(value);
}

// Every saver window's class procedure: hands the messages to the application's
// procedure of the window being made or running.
LRESULT CALLBACK ScrClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (scr.windowProc) return scr.windowProc(window, message, wParam, lParam);
    return DefScreenSaverProc(window, message, wParam, lParam);
}

void ScrClose(HWND window) {
    if (scr.closing) return;
    scr.closing = true;
    PostMessageA(window, WM_CLOSE, 0, 0);
}

}  // namespace

ScrCommand ScrParseCommandLine(const char* text) {
    ScrCommand command = {ScrModeConfigure, nullptr};
    const char* p = SkipSpace(text ? text : "");
    if (*p == '\0') return command;
    if (*p == '/' || *p == '-') ++p;
    char letter = *p;
    if (letter != '\0') ++p;
    switch (letter) {
        case 's':
        case 'S': command.mode = ScrModeRun; break;
        case 'p':
        case 'P':
            command.parent = ParseHandle(p);
            command.mode = command.parent ? ScrModePreview : ScrModeInvalid;
            break;
        case 'c':
        case 'C': command.parent = ParseHandle(p); break;
        case 'a':
        case 'A':
            command.mode = ScrModePassword;
            command.parent = ParseHandle(p);
            break;
        default: break;
    }
    return command;
}

bool ScrAcquireRunLock() {
    if (scr.runLock) return true;
    HANDLE lock = CreateMutexA(nullptr, FALSE, "Tarnhollow.Wavory.ScreenSaverRunning");
    if (!lock) return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(lock);
        return false;
    }
    scr.runLock = lock;
    return true;
}

HWND ScrCreateWindow(HINSTANCE instance, WNDPROC windowProc, ScrMode mode, HWND parent) {
    if (mode != ScrModeRun && mode != ScrModePreview) return nullptr;
    if (!scr.classRegistered) {
        WNDCLASSA wc = {};
        wc.style = CS_OWNDC | CS_DBLCLKS;
        wc.lpfnWndProc = ScrClassProc;
        wc.hInstance = instance;
        wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.lpszClassName = kScrClassName;
        if (!RegisterClassA(&wc)) return nullptr;
        scr.classRegistered = true;
    }
    scr.windowProc = windowProc;
    scr.mode = mode;
    scr.moveSeen = false;
    scr.closing = false;
    scr.cursorHidden = false;
    if (!GetCursorPos(&scr.cursorStart)) scr.cursorStart = POINT{0, 0};

    HWND window;
    if (mode == ScrModeRun) {
        // All monitors: the saver's window and desktop are the virtual screen.
        int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
        int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
        int w = GetSystemMetrics(SM_CXVIRTUALSCREEN);
        int h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        window = CreateWindowExA(WS_EX_TOPMOST, kScrClassName, "Wavory", WS_POPUP | WS_VISIBLE, x,
                                 y, w, h, nullptr, nullptr, instance, nullptr);
        if (window) {
            SetForegroundWindow(window);
            ShowCursor(FALSE);
            scr.cursorHidden = true;
        }
    } else {
        RECT client;
        if (!IsWindow(parent) || !GetClientRect(parent, &client)) return nullptr;
        window = CreateWindowExA(0, kScrClassName, "Wavory", WS_CHILD | WS_VISIBLE, 0, 0,
                                 client.right - client.left, client.bottom - client.top, parent,
                                 nullptr, instance, nullptr);
    }
    return window;
}

int ScrMessageLoop() {
    MSG msg = {};
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}

LRESULT WINAPI DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    bool run = scr.mode == ScrModeRun;
    switch (message) {
        case WM_SETCURSOR:
            if (run) {
                SetCursor(nullptr);
                return TRUE;
            }
            break;
        case WM_MOUSEMOVE:
            if (run) {
                // Windows sends one when the window appears, wherever the cursor is.
                if (!scr.moveSeen) {
                    scr.moveSeen = true;
                    break;
                }
                POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                ClientToScreen(window, &at);
                if (std::abs(at.x - scr.cursorStart.x) > kScrMoveTolerance ||
                    std::abs(at.y - scr.cursorStart.y) > kScrMoveTolerance)
                    ScrClose(window);
            }
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
        case WM_MOUSEWHEEL:
            if (run) {
                ScrClose(window);
                return 0;
            }
            break;
        case WM_ACTIVATEAPP:
            if (run && !wParam) ScrClose(window);
            break;
        case WM_SYSCOMMAND:
            // No second saver over this one; in run mode closing is the input's business.
            if ((wParam & 0xFFF0) == SC_SCREENSAVE) return 0;
            if (run && (wParam & 0xFFF0) == SC_CLOSE) return 0;
            break;
        case WM_DESTROY:
            if (scr.cursorHidden) {
                ShowCursor(TRUE);
                scr.cursorHidden = false;
            }
            PostQuitMessage(0);
            break;
        default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int ScrMain(HINSTANCE instance, const char* commandLine, const ScrHooks* hooks) {
    ScrCommand command = ScrParseCommandLine(commandLine);
    switch (command.mode) {
        case ScrModeRun:
            if (!ScrAcquireRunLock()) return 0;
            if (!ScrCreateWindow(instance, hooks->windowProc, ScrModeRun, nullptr)) return 1;
            return ScrMessageLoop();
        case ScrModePreview:
            if (!ScrCreateWindow(instance, hooks->windowProc, ScrModePreview, command.parent))
                return 1;
            return ScrMessageLoop();
        case ScrModeConfigure:
            if (hooks->registerDialogClasses && !hooks->registerDialogClasses(instance)) return 1;
            hooks->configure(command.parent && IsWindow(command.parent) ? command.parent : nullptr);
            return 0;
        case ScrModePassword: return 0;
        case ScrModeInvalid: break;
    }
    return 1;
}
