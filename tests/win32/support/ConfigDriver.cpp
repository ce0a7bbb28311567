/*
 * Plays the user for a dialog under test and collects what that user would see. Actions are
 * messages sent on the calling thread, so a call returns after the dialog has handled it, and a
 * click that opens something modal blocks until that closes. The helpers that answer modal windows
 * must therefore exist before the click: a thread hook records message boxes and queues an OK, and
 * a worker thread answers the file dialog. The rest makes a registry key read-only for a while and
 * turns the loaded settings into comparable text.
 */
#include "tests/win32/support/ConfigDriver.h"

#include <sddl.h>

#include <cstdio>

#include "saver/Settings.h"
#include "platform/win32/app/Config.h"

namespace {

// A hook procedure gets no user pointer, so CatchBox finds its collector here. There is one slot,
// so one BoxCatcher may live at a time.
BoxCatcher* catcher;

bool IsClass(HWND window, const char* name) {
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    return lstrcmpiA(className, name) == 0;
}

std::string WindowText(HWND window) {
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Hidden buttons are left out because the record holds what the user could see. The static's type
// is a number in the low style bits, not a flag, hence the mask: 0x50000003 & 0x1F gives 3,
// SS_ICON. Returning TRUE keeps the enumeration going.
BOOL CALLBACK ReadBoxChild(HWND child, LPARAM parameter) {
    CaughtBox* box = reinterpret_cast<CaughtBox*>(parameter);
    LONG style = GetWindowLongA(child, GWL_STYLE);
    if (IsClass(child, "Button") && (style & WS_VISIBLE)) box->buttons.push_back(WindowText(child));
    if (IsClass(child, "Static") && (style & SS_TYPEMASK) == SS_ICON && (style & WS_VISIBLE)) {
        HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        if (icon) box->icon = icon;
    }
    return TRUE;
}

LRESULT CALLBACK CatchBox(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && catcher) {
        HWND window = reinterpret_cast<HWND>(wParam);
        // Other dialogs are "#32770" too: a message box has its text in static 0xFFFF
        // (the configuration dialog's first 0xFFFF is a group box) and no file-name
        // field (the file-open dialog's 0x47C).
        HWND text = GetDlgItem(window, 0xFFFF);
        if (IsClass(window, "#32770") && text && IsClass(text, "Static") &&
            !GetDlgItem(window, 0x47C)) {
            CaughtBox box{WindowText(window), "", GetWindow(window, GW_OWNER), nullptr, {}};
            char text[1024] = "";
            GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
            box.text = text;
            EnumChildWindows(window, ReadBoxChild, reinterpret_cast<LPARAM>(&box));
            catcher->boxes.push_back(box);
            // Posted, not sent: the box is still being activated here, and the queued OK waits
            // until its own message loop runs.
            PostMessageA(window, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

BoxCatcher::BoxCatcher() {
    catcher = this;
    // A null module is allowed because the hook covers this thread alone and its procedure lies in
    // this process.
    hook_ = SetWindowsHookExA(WH_CBT, CatchBox, nullptr, GetCurrentThreadId());
}

BoxCatcher::~BoxCatcher() {
    if (hook_) UnhookWindowsHookEx(hook_);
    catcher = nullptr;
}

ConfigUnderTest::ConfigUnderTest() {
    // Modeless, so control comes back to the test, which then drives the dialog from the same
    // thread. On failure dialog_ stays null.
    dialog_ = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kConfigDialogId),
                                 nullptr, ConfigDialogProc, 0);
    if (dialog_) {
        ShowWindow(dialog_, SW_SHOW);
        UpdateWindow(dialog_);
    }
}

ConfigUnderTest::~ConfigUnderTest() {
    if (dialog_) DestroyWindow(dialog_);
}

void ConfigUnderTest::click(int id) { SendMessageA(item(id), BM_CLICK, 0, 0); }

// The bar's own style picks the message. The position shares wParam with the code and is cut to 16
// bits: SB_THUMBPOSITION (4) at 30 becomes 0x001E0004.
void ConfigUnderTest::scroll(int id, int code, int position) {
    HWND bar = item(id);
    UINT message = (GetWindowLongA(bar, GWL_STYLE) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    SendMessageA(dialog_, message, MAKEWPARAM(code, static_cast<WORD>(position)),
                 reinterpret_cast<LPARAM>(bar));
}

void ConfigUnderTest::type(const std::string& keys) {
    HWND edit = item(CONFIG_CHANGE_TIME);
    SetFocus(edit);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    // With everything selected, one backspace empties the field, so empty keys leave it blank. The
    // characters go through the edit control's own input handling, which setting the text would
    // bypass.
    SendMessageA(edit, WM_CHAR, VK_BACK, 0);
    for (char key : keys) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(key), 0);
}

void ConfigUnderTest::close() { SendMessageA(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0); }

std::string ConfigUnderTest::text(int id) const { return WindowText(item(id)); }

FileDialogDriver::FileDialogDriver(const char* title, const std::string& typed)
    : title_(title), typed_(typed) {
    // The thread gets this object's address, so the object must stay in place until finish() has
    // waited. Run reads title_ and typed_, both set before the thread starts.
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
}

FileDialogDriver::~FileDialogDriver() { finish(); }

// Call it once the dialog has closed: the wait handles no messages, while Run sends some to the
// dialog's thread. A second call skips the wait and returns the same answer.
bool FileDialogDriver::finish() {
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    return seen_;
}

DWORD WINAPI FileDialogDriver::Run(void* self) {
    FileDialogDriver* driver = static_cast<FileDialogDriver*>(self);
    HWND dialog = nullptr;
    // It opens in well under a second; the bound only keeps a broken run from hanging.
    for (int i = 0; i < 500 && !dialog; ++i) {
        dialog = FindWindowA("#32770", driver->title_.c_str());
        // A dialog that is still hidden or has no file-name field yet counts as not found, so the
        // next round looks again. 500 rounds of 20 ms give it about 10 seconds.
        if (dialog && (!IsWindowVisible(dialog) || !GetDlgItem(dialog, 0x47C))) dialog = nullptr;
        if (!dialog) Sleep(20);
    }
    if (!dialog) {
        // Some other file dialog (a wrong title): cancel it rather than hang the test.
        HWND other = nullptr;
        while ((other = FindWindowExA(nullptr, other, "#32770", nullptr)))
            if (GetDlgItem(other, 0x47C) && IsWindowVisible(other))
                PostMessageA(other, WM_COMMAND, IDCANCEL, 0);
        return 1;
    }
    // seen_ and filter_ are written on this thread without a lock; read them after finish(), whose
    // wait orders the accesses.
    driver->seen_ = true;
    char filter[128] = "";
    GetDlgItemTextA(dialog, 0x470, filter, sizeof filter);  // the file-type list
    driver->filter_ = filter;
    if (driver->typed_.empty()) {
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    } else {
        SetWindowTextA(GetDlgItem(dialog, 0x47C), driver->typed_.c_str());
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    }
    return 0;
}

KeyReadOnly::KeyReadOnly(const char* path) : path_(path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, READ_CONTROL | WRITE_DAC, &key) != ERROR_SUCCESS)
        return;
    DWORD size = 0;
    // The first call has no buffer and just reports the size needed for saved_.
    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    saved_.resize(size);
    PSECURITY_DESCRIPTOR readOnly = nullptr;
    // The old list must be in saved_ before the new one is set. If a step fails, applied_ stays
    // false and the destructor changes nothing.
    if (size &&
        RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, saved_.data(), &size) == ERROR_SUCCESS &&
        ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;KR;;;WD)", SDDL_REVISION_1,
                                                             &readOnly, nullptr)) {
        applied_ = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, readOnly) == ERROR_SUCCESS;
        LocalFree(readOnly);
    }
    RegCloseKey(key);
}

KeyReadOnly::~KeyReadOnly() {
    if (!applied_) return;
    // The owner may always change the access list, whatever the list says.
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, saved_.data());
        RegCloseKey(key);
    }
}

std::vector<std::string> ConfigLoadedSettings() {
    // Defaults go first and the load second, so loaded values end up on top. The entries keep a
    // fixed order, so two results compare element by element; a changeTime of 60 reads "Change
    // Time=60".
    SettingsSetDefaults();
    SettingsLoad();
    const Settings* s = SettingsGet();
    std::vector<std::string> fields;
    auto number = [&](const char* name, long long value) {
        fields.push_back(std::string(name) + "=" + std::to_string(value));
    };
    number("Background State", s->backgroundState);
    fields.push_back(std::string("Bitmap File=") + s->bitmapFile);
    number("Bitmap Random", s->bitmapRandom);
    number("Bitmap Tile", s->bitmapTile);
    number("Move State", s->moveState);
    number("Spin State", s->spinState);
    number("Move Speed", s->moveSpeed);
    number("Spin Speed", s->spinSpeed);
    fields.push_back(std::string("Flag Image=") + s->flagImage);
    number("Flag Random", s->flagRandom);
    number("Flag Scale", s->flagScale);
    number("Wind Speed", s->windSpeed);
    number("Wind Gusty", s->windGusty);
    number("Wind Random", s->windRandom);
    number("Change", s->change);
    number("Change Time", s->changeTime);
    return fields;
}
