// Real files and registry for the utility tests under Wine: a private temporary folder,
// and a saved copy of a registry key's values put back afterwards.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A fresh folder under the temporary folder, removed with its contents at the end.
class PlintTempFolder {
public:
    PlintTempFolder();
    ~PlintTempFolder();
    PlintTempFolder(const PlintTempFolder&) = delete;
    PlintTempFolder& operator=(const PlintTempFolder&) = delete;
    const std::string& path() const { return path_; }  // without a trailing backslash
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

bool PlintWriteFile(const std::string& path, const std::string& text);
std::string PlintReadFile(const std::string& path);
void PlintRemoveTree(const std::string& path);

// Saves an HKEY_LOCAL_MACHINE key (whether it existed, and its values) and restores
// that when it goes: the key is deleted, or made again with its values put back. Keys
// above it that had to be made stay (other tests may be making keys beneath them).
class PlintSavedKey {
public:
    explicit PlintSavedKey(const std::string& path);
    ~PlintSavedKey();
    PlintSavedKey(const PlintSavedKey&) = delete;
    PlintSavedKey& operator=(const PlintSavedKey&) = delete;

private:
    struct Value {
        std::string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<Value> values_;
    std::string path_;
    bool existed_ = false;
};
