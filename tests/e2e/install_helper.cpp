// install_helper.exe: what the end-to-end installation script cannot do from Linux.
//
//   install_helper link FILE.lnk...
//       Resolves shortcuts through the shell, as the Start menu would, and prints for
//       each "target=", "arguments=" and "folder=" lines (the working folder).
//   install_helper answer SECONDS [PAUSE_MS]
//       Answers every message box ("#32770" window) that appears, in order: Yes when it
//       has that button, otherwise OK. Prints "box: <caption> | <text>" for each (line
//       breaks of the text as \n). Exits 0 once the process that showed the boxes has
//       ended, 1 when SECONDS pass first. PAUSE_MS: wait that long before answering the
//       first box, so that a screenshot can show it.
//   install_helper save HKLM|HKCU KEY FILE
//       Saves the registry branch to FILE (RegSaveKey: Wine's text format, written by
//       the server itself in a fraction of a second, where `reg export` of
//       HKLM\SOFTWARE takes about 12 s).
//   install_helper hold
//       Sleeps until killed: a process of the prefix that keeps its wineserver running.
//   install_helper profile FILE SECTION KEY
//       Prints the value read through the profile API (GetPrivateProfileString, with
//       whatever mapping the system applies), or "<none>".
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static int ReadLink(const char* file) {
    IShellLinkA* link = nullptr;
    int rc = 1;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* persist = nullptr;
        wchar_t wide[MAX_PATH];
        if (MultiByteToWideChar(CP_ACP, 0, file, -1, wide, MAX_PATH) > 0 &&
            SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            if (SUCCEEDED(persist->Load(wide, STGM_READ))) {
                char target[MAX_PATH] = "";
                char arguments[1024] = "";
                char folder[MAX_PATH] = "";
                if (SUCCEEDED(link->GetPath(target, sizeof target, nullptr, SLGP_RAWPATH)) &&
                    SUCCEEDED(link->GetArguments(arguments, sizeof arguments)) &&
                    SUCCEEDED(link->GetWorkingDirectory(folder, sizeof folder))) {
                    printf("target=%s\narguments=%s\nfolder=%s\n", target, arguments, folder);
                    rc = 0;
                }
            }
            persist->Release();
        }
        link->Release();
    }
    if (rc != 0) fprintf(stderr, "install_helper: cannot read the shortcut %s\n", file);
    return rc;
}

static BOOL CALLBACK CollectBox(HWND window, LPARAM found) {
    char className[32];
    if (IsWindowVisible(window) && GetClassNameA(window, className, sizeof className) > 0 &&
        strcmp(className, "#32770") == 0) {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    }
    return TRUE;
}

static std::string Escaped(const char* text) {
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n') {
            out += "\\n";
        } else if (*c != '\r') {
            out += *c;
        }
    }
    return out;
}

// Answers boxes until the process that showed them has ended; pauseFirst milliseconds
// pass between printing the first box and answering it (time for a screenshot).
static int Answer(DWORD seconds, DWORD pauseFirst) {
    DWORD deadline = GetTickCount() + seconds * 1000;
    HANDLE owner = nullptr;
    bool first = true;
    while (static_cast<LONG>(deadline - GetTickCount()) > 0) {
        std::vector<HWND> boxes;
        EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&boxes));
        if (boxes.empty()) {
            if (owner != nullptr && WaitForSingleObject(owner, 20) == WAIT_OBJECT_0) {
                CloseHandle(owner);
                printf("ended: the process that showed the boxes\n");
                return 0;
            }
            if (owner == nullptr) Sleep(20);
            continue;
        }
        HWND box = boxes.front();
        char caption[256] = "";
        char text[2048] = "";
        GetWindowTextA(box, caption, sizeof caption);
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        int button = IDYES;
        HWND control = GetDlgItem(box, button);
        if (control == nullptr) {
            button = IDOK;
            control = GetDlgItem(box, button);
        }
        if (control == nullptr) {
            button = IDCANCEL;
            control = GetDlgItem(box, button);
        }
        printf("box: %s | %s\n", caption, Escaped(text).c_str());
        fflush(stdout);
        if (owner == nullptr) {
            DWORD processId = 0;
            GetWindowThreadProcessId(box, &processId);
            owner = OpenProcess(SYNCHRONIZE, FALSE, processId);
        }
        if (first && pauseFirst > 0) Sleep(pauseFirst);
        first = false;
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(control));
        // Window handles can come back: answer the next box only once this one is gone.
        while (IsWindow(box) && static_cast<LONG>(deadline - GetTickCount()) > 0) Sleep(10);
    }
    if (owner != nullptr) CloseHandle(owner);
    fprintf(stderr, "install_helper: the boxes did not end within %lu s\n",
            static_cast<unsigned long>(seconds));
    return 1;
}

// RegSaveKey: Wine's server writes the branch itself, in its text format.
static int Save(const char* rootName, const char* subkey, const char* file) {
    HKEY root = nullptr;
    if (strcmp(rootName, "HKLM") == 0) root = HKEY_LOCAL_MACHINE;
    if (strcmp(rootName, "HKCU") == 0) root = HKEY_CURRENT_USER;
    HKEY key = nullptr;
    if (root == nullptr || RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        fprintf(stderr, "install_helper: cannot open %s\\%s\n", rootName, subkey);
        return 1;
    }
    // Saving a key needs the backup privilege switched on in the token.
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
        TOKEN_PRIVILEGES privileges = {};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueA(nullptr, SE_BACKUP_NAME, &privileges.Privileges[0].Luid)) {
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        }
        CloseHandle(token);
    }
    DeleteFileA(file);
    LONG result = RegSaveKeyA(key, file, nullptr);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        fprintf(stderr, "install_helper: RegSaveKey %s\\%s: error %ld\n", rootName, subkey, result);
        return 1;
    }
    return 0;
}

static int Profile(const char* file, const char* section, const char* key) {
    char value[1024];
    GetPrivateProfileStringA(section, key, "<none>", value, sizeof value, file);
    printf("%s\n", value);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "hold") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "link") == 0) {
        if (FAILED(CoInitialize(nullptr))) return 1;
        int rc = 0;
        for (int i = 2; i < argc && rc == 0; ++i) rc = ReadLink(argv[i]);
        CoUninitialize();
        return rc;
    }
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "answer") == 0) {
        return Answer(static_cast<DWORD>(strtoul(argv[2], nullptr, 10)),
                      argc == 4 ? static_cast<DWORD>(strtoul(argv[3], nullptr, 10)) : 0);
    }
    if (argc == 5 && strcmp(argv[1], "save") == 0) return Save(argv[2], argv[3], argv[4]);
    if (argc == 5 && strcmp(argv[1], "profile") == 0) return Profile(argv[2], argv[3], argv[4]);
    fprintf(stderr,
            "usage: install_helper hold | link FILE.lnk... | answer SECONDS [PAUSE_MS] |"
            " profile FILE SECTION KEY | save HKLM|HKCU KEY FILE\n");
    return 2;
}
