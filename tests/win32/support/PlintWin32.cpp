/*
 * Gives tests real files and registry values to work on and clears up through destructors. The
 * temporary folder is claimed by creating it and later emptied by the recursive delete, which is
 * also usable by itself. The key saver copies values in its constructor, so it must be built
 * before the test writes to that key; its destructor drops the key and writes the copy back if the
 * key was there.
 */
#include "tests/win32/support/PlintWin32.h"

#include <cstdio>

PlintTempFolder::PlintTempFolder() {
    char base[MAX_PATH];
    DWORD n = GetTempPathA(sizeof base, base);
    // A result as large as the buffer means the path did not fit. path_ then stays empty.
    if (n == 0 || n >= sizeof base) return;
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        char name[MAX_PATH];
        // The format is "%s" followed by "plint"; the base already ends in a backslash. Process
        // 1234 tries plint1234-0, then plint1234-1 if creating the first fails.
        std::snprintf(name, sizeof name, "%splint%lu-%u", base, GetCurrentProcessId(), attempt);
        if (CreateDirectoryA(name, nullptr)) {
            path_ = name;
            return;
        }
    }
}

PlintTempFolder::~PlintTempFolder() {
    // With an empty path the delete would search "\*", the root of the current drive.
    if (!path_.empty()) PlintRemoveTree(path_);
}

// Replaces an existing file and writes the bytes unchanged, without newline conversion. A short
// write counts as failure.
bool PlintWriteFile(const std::string& path, const std::string& text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == text.size();
}

std::string PlintReadFile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that cannot be opened reads the same as an empty one.
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

void PlintRemoveTree(const std::string& path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = data.cFileName;
            if (name == "." || name == "..") continue;
            std::string full = path + "\\" + name;
            // A read-only file refuses deletion, so the attributes are reset first. The directory
            // test below uses the attributes the search returned, which this does not alter.
            SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                PlintRemoveTree(full);
            else
                DeleteFileA(full.c_str());
        } while (FindNextFileA(find, &data));
        // The search handle must be closed before the folder is removed, since it keeps the folder
        // in use.
        FindClose(find);
    }
    RemoveDirectoryA(path.c_str());
}

PlintSavedKey::PlintSavedKey(const std::string& path) : path_(path) {
    HKEY key;
    existed_ = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (!existed_) return;
    for (DWORD index = 0;; ++index) {
        char name[16384];
        DWORD nameSize = sizeof name;
        DWORD type = 0;
        DWORD dataSize = 0;
        // With no data buffer this reports the data's size, which sizes the vector for the query
        // below.
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, nullptr, &dataSize) !=
            ERROR_SUCCESS)
            break;
        Value value{name, type, std::vector<BYTE>(dataSize)};
        DWORD size = dataSize;
        RegQueryValueExA(key, name, nullptr, &type, value.data.data(), &size);
        value.data.resize(size);
        values_.push_back(value);
    }
    RegCloseKey(key);
}

PlintSavedKey::~PlintSavedKey() {
    // Deleting the key first gets rid of values the test added; writing the saved ones over them
    // would leave those behind.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, path_.c_str());
    if (existed_) {
        HKEY key;
        if (RegCreateKeyA(HKEY_LOCAL_MACHINE, path_.c_str(), &key) == ERROR_SUCCESS) {
            for (const Value& value : values_)
                RegSetValueExA(key, value.name.c_str(), 0, value.type, value.data.data(),
                               static_cast<DWORD>(value.data.size()));
            RegCloseKey(key);
        }
    }
    // The keys above it that had to be made stay: tests running beside this one make
    // their own keys beneath the same vendor key, and Wine makes a missing key one level
    // at a time, so a parent deleted between two levels fails that other test's create
    // with ERROR_KEY_DELETED.
}
