// Helpers for the uninstaller's and the saver selector's tests under Wine: message boxes
// caught and answered on the test's own thread, the progress bar and status line
// recorded as the program sets them, and a real installation laid out in a sandbox
// folder under the temporary folder, with its registry key, Start-menu group and files.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace uninstall_test {

enum class Icon { None, Error, Warning, Information };

struct SeenBox {
    std::string caption;
    std::string text;
    Icon icon = Icon::None;
    bool yesNo = false;
    HWND owner = nullptr;
    std::string ownerClass;
};

inline Icon BoxIcon(HWND box) {
    // Wine numbers the icon control 0x440, Windows 0x14.
    HICON icon = nullptr;
    for (int id : {0x440, 0x14}) {
        icon = reinterpret_cast<HICON>(SendDlgItemMessageA(box, id, STM_GETICON, 0, 0));
        if (icon != nullptr) break;
    }
    if (icon == nullptr) return Icon::None;
    if (icon == LoadIconA(nullptr, IDI_HAND)) return Icon::Error;
    if (icon == LoadIconA(nullptr, IDI_EXCLAMATION)) return Icon::Warning;
    if (icon == LoadIconA(nullptr, IDI_ASTERISK)) return Icon::Information;
    return Icon::None;
}

inline std::string WindowClass(HWND window) {
    char name[64] = "";
    if (window != nullptr) GetClassNameA(window, name, sizeof name);
    return name;
}

// Catches every message box shown on this thread while it lives. Yes/No boxes are
// answered with `confirm`, others with OK; `onBox` runs first, while the box is up.
class BoxCatcher {
public:
    BoxCatcher() {
        current_ = this;
        hook_ = SetWindowsHookExA(WH_CBT, Hook, nullptr, GetCurrentThreadId());
    }
    ~BoxCatcher() {
        UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    BoxCatcher(const BoxCatcher&) = delete;
    BoxCatcher& operator=(const BoxCatcher&) = delete;

    std::vector<SeenBox> boxes;
    bool confirm = true;
    std::function<void(HWND box)> onBox;
    // Set to refuse the creation of windows of this class (as if creation failed).
    std::string refuseClass;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        BoxCatcher* self = current_;
        if (self != nullptr && code == HCBT_CREATEWND && !self->refuseClass.empty()) {
            auto* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam);
            const char* name = create->lpcs->lpszClass;
            if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && self->refuseClass == name)
                return 1;
        }
        if (self != nullptr && code == HCBT_ACTIVATE) {
            HWND box = reinterpret_cast<HWND>(wParam);
            if (WindowClass(box) == "#32770") {
                SeenBox seen;
                char text[2048] = "";
                GetWindowTextA(box, text, sizeof text);
                seen.caption = text;
                text[0] = '\0';
                GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
                seen.text = text;
                seen.icon = BoxIcon(box);
                seen.yesNo = GetDlgItem(box, IDYES) != nullptr;
                seen.owner = GetWindow(box, GW_OWNER);
                seen.ownerClass = WindowClass(seen.owner);
                self->boxes.push_back(seen);
                if (self->onBox) self->onBox(box);
                WPARAM answer = seen.yesNo ? (self->confirm ? IDYES : IDNO) : IDOK;
                PostMessageA(box, WM_COMMAND, answer, 0);
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline BoxCatcher* current_ = nullptr;
    HHOOK hook_;
};

// Records what this thread sends to progress bars (PBM_SETPOS) and static controls
// (WM_SETTEXT) while it lives.
class ControlRecorder {
public:
    ControlRecorder() {
        current_ = this;
        hook_ = SetWindowsHookExA(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
    }
    ~ControlRecorder() {
        UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    ControlRecorder(const ControlRecorder&) = delete;
    ControlRecorder& operator=(const ControlRecorder&) = delete;

    std::vector<int> positions;
    std::vector<std::string> statusTexts;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        auto* call = reinterpret_cast<CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && current_ != nullptr) {
            std::string name = WindowClass(call->hwnd);
            if (call->message == PBM_SETPOS && name == PROGRESS_CLASSA) {
                current_->positions.push_back(static_cast<int>(call->wParam));
            }
            if (call->message == WM_SETTEXT && _stricmp(name.c_str(), "Static") == 0 &&
                WindowClass(GetParent(call->hwnd)) == "UNINSTALL") {
                current_->statusTexts.push_back(reinterpret_cast<const char*>(call->lParam));
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline ControlRecorder* current_ = nullptr;
    HHOOK hook_;
};

inline bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void WriteText(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// Removes a folder and everything in it, read-only or not.
inline void RemoveTree(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesA(path.c_str(),
                       FILE_ATTRIBUTE_NORMAL | (attributes & FILE_ATTRIBUTE_DIRECTORY));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA(path.c_str());
        return;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name != "." && name != "..") RemoveTree(path + "\\" + name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

inline std::string TempFolder() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string folder = temp;
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

inline std::string WindowsFolder() {
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    return windows;
}

inline std::string ProgramsFolder() {
    char programs[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, 0, programs);
    return programs;
}

inline bool KeyExists(HKEY root, const std::string& key) {
    HKEY handle;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

inline void CreateKey(HKEY root, const std::string& key, const char* value = nullptr,
                      const char* data = "x") {
    HKEY handle;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                              nullptr),
              ERROR_SUCCESS)
        << key;
    RegSetValueExA(handle, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                   static_cast<DWORD>(strlen(data) + 1));
    RegCloseKey(handle);
}

inline std::string ReadValue(HKEY root, const std::string& key, const char* value) {
    char data[1024] = "";
    DWORD size = sizeof data - 1;
    if (RegGetValueA(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS) {
        return "<missing>";
    }
    return data;
}

// A shell link made the way an installer makes one.
inline void CreateShellLink(const std::string& linkPath, const std::string& target,
                            const std::string& arguments) {
    static const GUID kShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    static const GUID kShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    static const GUID kPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(kShellLink, nullptr, CLSCTX_INPROC_SERVER, kShellLinkA,
                                           reinterpret_cast<void**>(&link))));
    link->SetPath(target.c_str());
    link->SetArguments(arguments.c_str());
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(kPersistFile, reinterpret_cast<void**>(&file))));
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
    EXPECT_TRUE(SUCCEEDED(file->Save(wide, TRUE)));
    file->Release();
    link->Release();
    CoUninitialize();
}

// Replaces each "{name}" in text by its value.
inline std::string Fill(std::string text,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
        std::string placeholder = "{" + name + "}";
        for (size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + value.size())) {
            text.replace(at, placeholder.size(), value);
        }
    }
    return text;
}

// One installation in its own sandbox: <temp>\wvt-<tag>-<pid>\inst, the key
// HKLM "SOFTWARE\Tarnhollow\<key>" with "InstallPath" and a "Settings" subkey, and the
// names (Name, Description) that its setup.ini gives, unique to this test and process.
struct Installation {
    std::string tag;
    std::string sandbox;
    std::string folder;
    std::string key;
    std::string name;
    std::string description;

    explicit Installation(const std::string& testTag) : tag(testTag) {
        std::string id = testTag + "-" + std::to_string(GetCurrentProcessId());
        sandbox = TempFolder() + "\\wvt-" + id;
        folder = sandbox + "\\inst";
        key = "WavoryTest-" + id;
        name = "WvT" + id;
        description = "Wavory Test " + id;
        RemoveTree(sandbox);
        CreateDirectoryA(sandbox.c_str(), nullptr);
        CreateDirectoryA(folder.c_str(), nullptr);
        CreateKey(HKEY_LOCAL_MACHINE, KeyPath(), "InstallPath", folder.c_str());
        CreateKey(HKEY_LOCAL_MACHINE, KeyPath() + "\\Settings", "Flag Scale", "75");
    }
    ~Installation() {
        // The uninstaller makes the install folder the current folder; a run that stops
        // early leaves it so, and a current folder cannot be removed.
        SetCurrentDirectoryA(TempFolder().c_str());
        RemoveTree(sandbox);
        RemoveTree(Group());
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, KeyPath().c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, KeyPath().c_str());
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    std::string KeyPath() const { return "SOFTWARE\\Tarnhollow\\" + key; }
    std::string Group() const { return ProgramsFolder() + "\\" + description; }
    std::string In(const std::string& relative) const { return folder + "\\" + relative; }
    std::string Sandboxed(const std::string& relative) const { return sandbox + "\\" + relative; }

    std::string Filled(const std::string& text) const {
        return Fill(text, {{"name", name},
                           {"desc", description},
                           {"folder", folder},
                           {"sandbox", sandbox},
                           {"key", key}});
    }

    // A path relative to the sandbox; a trailing backslash makes a folder, a leading
    // '!' a read-only file.
    void Make(std::string relative) const {
        bool readOnly = !relative.empty() && relative[0] == '!';
        if (readOnly) relative.erase(0, 1);
        std::string path = Sandboxed(relative);
        if (!relative.empty() && relative.back() == '\\') {
            path.pop_back();
            CreateDirectoryA(path.c_str(), nullptr);
            return;
        }
        WriteText(path, "installed by the test\r\n");
        if (readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    }

    void Ini(const std::string& text) const { WriteText(In("setup.ini"), Filled(text)); }
    void List(const std::string& text) const { WriteText(In("setup.lst"), Filled(text)); }

    // The Start-menu group with a real "Uninstall.lnk" and a plain file per other name.
    void MakeGroup(const std::vector<std::string>& shortcuts = {}) const {
        CreateDirectoryA(Group().c_str(), nullptr);
        CreateShellLink(Group() + "\\Uninstall.lnk", In("uninstall.exe"), key);
        for (const std::string& shortcut : shortcuts)
            WriteText(Group() + "\\" + shortcut + ".lnk", "");
    }
};

inline std::string Describe(const std::vector<SeenBox>& boxes) {
    std::string all;
    for (const SeenBox& box : boxes) all += "[" + box.caption + "] " + box.text + "\n";
    return all;
}

}  // namespace uninstall_test
