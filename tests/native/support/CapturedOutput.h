// What the program's entry points print: a pair of temporary files to pass as its
// standard output and error, read back whole by the test.
#pragma once

#include <cstdio>
#include <string>

inline std::string ReadAll(FILE* f) {
    std::string s;
    std::rewind(f);
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
    return s;
}

// Closed when the test ends.
struct Captured {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    Captured() = default;
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
    ~Captured() {
        std::fclose(out);
        std::fclose(err);
    }
};
