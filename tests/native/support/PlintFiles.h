// Real files for the utility tests: a private temporary folder per test, and whole-file
// reads and writes.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A fresh folder under the system's temporary folder, removed (with its contents, even
// read-only ones) when the object goes.
class PlintTempFolder {
public:
    PlintTempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "plint-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        path_ = made ? made : "";
    }
    ~PlintTempFolder() {
        std::error_code error;
        for (auto& entry : std::filesystem::recursive_directory_iterator(path_, error))
            if (entry.is_directory(error)) chmod(entry.path().c_str(), 0700);
        chmod(path_.c_str(), 0700);
        std::filesystem::remove_all(path_, error);
    }
    PlintTempFolder(const PlintTempFolder&) = delete;
    PlintTempFolder& operator=(const PlintTempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string PlintReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void PlintWriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Sets an environment variable for one scope, restoring the old value (or its absence).
class PlintEnv {
public:
    PlintEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~PlintEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    PlintEnv(const PlintEnv&) = delete;
    PlintEnv& operator=(const PlintEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};
