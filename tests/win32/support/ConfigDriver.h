// The configuration dialog driven as a user would, for the configuration tests: the real
// template and procedure, opened modeless on the test's thread; message boxes caught by
// a CBT hook, read back and answered with OK; the file-open dialog driven from a second
// thread (cancelled, or a name typed into its file-name field and OK pressed).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A message box as the user saw it.
struct CaughtBox {
    std::string caption;
    std::string text;
    HWND owner;
    HICON icon;                        // the icon shown, null for none
    std::vector<std::string> buttons;  // the texts of its buttons
};

// Catches every message box this thread shows while it lives and answers it with OK.
// Another dialog of class "#32770" (the file-open dialog) is left alone.
class BoxCatcher {
public:
    BoxCatcher();
    ~BoxCatcher();
    BoxCatcher(const BoxCatcher&) = delete;
    BoxCatcher& operator=(const BoxCatcher&) = delete;
    std::vector<CaughtBox> boxes;

private:
    HHOOK hook_;
};

// The dialog of template CONFIG_DIALOG with ConfigDialogProc, shown, owned by nobody.
class ConfigUnderTest {
public:
    ConfigUnderTest();
    ~ConfigUnderTest();
    ConfigUnderTest(const ConfigUnderTest&) = delete;
    ConfigUnderTest& operator=(const ConfigUnderTest&) = delete;

    HWND dialog() const { return dialog_; }
    HWND item(int id) const { return GetDlgItem(dialog_, id); }
    // The dialog has ended (EndDialog hides a modeless dialog).
    bool ended() const { return !IsWindowVisible(dialog_); }

    void click(int id);                               // BM_CLICK on a button
    void scroll(int id, int code, int position = 0);  // WM_HSCROLL / WM_VSCROLL from the bar
    void type(const std::string& keys);               // select all in the seconds field, then keys
    void close();                                     // the close box: WM_SYSCOMMAND SC_CLOSE

    bool checked(int id) const { return IsDlgButtonChecked(dialog_, id) == BST_CHECKED; }
    bool enabled(int id) const { return IsWindowEnabled(item(id)) != FALSE; }
    std::string text(int id) const;
    int scrollPos(int id) const { return GetScrollPos(item(id), SB_CTL); }

private:
    HWND dialog_;
};

// Drives the next file-open dialog titled title from its own thread: enters typed into
// its file-name field and presses OK, or cancels when typed is empty. Create it just
// before the click that opens the dialog; finish() waits for the thread.
class FileDialogDriver {
public:
    FileDialogDriver(const char* title, const std::string& typed);
    ~FileDialogDriver();
    FileDialogDriver(const FileDialogDriver&) = delete;
    FileDialogDriver& operator=(const FileDialogDriver&) = delete;
    // True when the dialog was seen and answered.
    bool finish();
    // The file type the dialog offered (its type list's text).
    const std::string& filter() const { return filter_; }

private:
    static DWORD WINAPI Run(void* self);
    std::string title_, typed_, filter_;
    bool seen_ = false;
    HANDLE thread_;
};

// Denies every right but reading on an HKEY_LOCAL_MACHINE key while it lives ("D:P(A;;KR;;;WD)"),
// then puts the key's own access list back.
class KeyReadOnly {
public:
    explicit KeyReadOnly(const char* path);
    ~KeyReadOnly();
    KeyReadOnly(const KeyReadOnly&) = delete;
    KeyReadOnly& operator=(const KeyReadOnly&) = delete;
    bool applied() const { return applied_; }

private:
    std::string path_;
    std::vector<BYTE> saved_;
    bool applied_ = false;
};

// The record as SettingsSetDefaults and SettingsLoad give it now, as text per field
// ("Name=value"), for comparisons that name the field that differs.
std::vector<std::string> ConfigLoadedSettings();
