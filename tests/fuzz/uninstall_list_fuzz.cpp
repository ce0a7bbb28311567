// Feeds arbitrary bytes to the uninstaller's decisions, as "setup.lst" (its words) and as
// "setup.ini" values (its lines), and resolves every path they accept the way Windows
// would, with the worst reading where Windows is unclear: a component of dots and spaces
// with two dots or more goes up a folder. The property: nothing accepted resolves outside
// its folder. A list entry stays in the install folder (or is the folder itself); the
// group is a child of the programs folder, a shortcut a child of the group, the saver
// file a child of the Windows folder; an extension and Name stay one registry component.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "uninstall/UninstallList.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "uninstall_list_fuzz: %s: \"%s\"\n", what, text.c_str());
    std::abort();
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct Resolved {
    bool ok = false;  // a full path that stays at or below its root
    std::string root;
    std::vector<std::string> parts;
};

// The folder a path names under Windows' rules: "D:\" or "\\server\share\" as its root,
// then each component with its trailing dots and spaces dropped; "." and empty ones stay,
// ".." (and longer runs of dots) go up; a colon past the root is never a plain name.
Resolved Resolve(const std::string& path) {
    Resolved r;
    size_t at = 0;
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) {
        r.root = std::string(1, Lower(path[0])) + ":";
        at = 3;
    } else if (path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        size_t server = path.find_first_of("\\/", 2);
        size_t share = server == std::string::npos ? server : path.find_first_of("\\/", server + 1);
        for (size_t i = 2; i < path.size() && i < share; ++i) r.root += Lower(path[i]);
        at = share == std::string::npos ? path.size() : share + 1;
    } else {
        return r;
    }
    while (at <= path.size()) {
        size_t end = path.find_first_of("\\/", at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.find(':') != std::string::npos) return r;
        size_t dots = 0;
        bool dotsAndSpaces = true;
        for (char c : part) {
            if (c == '.')
                ++dots;
            else if (c != ' ')
                dotsAndSpaces = false;
        }
        if (dotsAndSpaces && dots >= 2) {
            if (r.parts.empty()) return r;
            r.parts.pop_back();
            continue;
        }
        while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
        if (part.empty()) continue;
        for (char& c : part) c = Lower(c);
        r.parts.push_back(part);
    }
    r.ok = true;
    return r;
}

// path at or below folder (child: strictly below, and exactly one level when direct).
void ExpectInside(const std::string& folder, const std::string& path, bool child, bool direct,
                  const char* what) {
    Resolved base = Resolve(folder);
    Resolved full = Resolve(path);
    if (!base.ok) Fail("fixture folder not full", folder);
    if (!full.ok || full.root != base.root || full.parts.size() < base.parts.size()) {
        Fail(what, path);
    }
    for (size_t i = 0; i < base.parts.size(); ++i) {
        if (full.parts[i] != base.parts[i]) Fail(what, path);
    }
    if (child && full.parts.size() == base.parts.size()) Fail(what, path);
    if (direct && full.parts.size() != base.parts.size() + 1) Fail(what, path);
}

const char* const kFolders[] = {"C:\\Program Files\\Wavory", "D:\\W\\", "\\\\server\\share\\inst",
                                "c:/x/y"};

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at;
};

int NextByte(void* context) {
    auto* bytes = static_cast<Bytes*>(context);
    return bytes->at < bytes->size ? bytes->data[bytes->at++] : -1;
}

void CheckValue(const std::string& value) {
    char out[kPathMax];
    char group[kPathMax];
    const char* programs = "C:\\Users\\u\\Start Menu\\Programs";
    if (UninstallChildPath(programs, value.c_str(), group)) {
        ExpectInside(programs, group, true, true, "group outside the programs folder");
        if (UninstallShortcutPath(group, value.c_str(), out)) {
            ExpectInside(group, out, true, true, "shortcut outside its group");
        }
    }
    if (UninstallShortcutPath(programs, value.c_str(), out)) {
        ExpectInside(programs, out, true, true, "shortcut outside its folder");
    }
    for (const char* subfolder : {"", "\\system", "\\SYSTEM"}) {
        std::string windows = std::string("C:\\Windows") + subfolder;
        if (UninstallSaverPath("C:\\Windows", subfolder, value.c_str(), out)) {
            ExpectInside(windows, out, true, true, "saver file outside the Windows folder");
        }
    }
    char keys[kUninstallAssociationKeys][kPathMax];
    if (UninstallAssociationKeys(value.c_str(), keys)) {
        std::string extension = std::string(keys[0]).substr(1);
        if (keys[0][0] != '.' || extension.empty() ||
            extension.find_first_of("\\/") != std::string::npos) {
            Fail("extension key reaches another key", keys[0]);
        }
        for (int i = 1; i < kUninstallAssociationKeys; ++i) {
            if (std::strncmp(keys[i], (extension + "file").c_str(), extension.size() + 4) != 0) {
                Fail("type key of another extension", keys[i]);
            }
        }
    }
    const std::string entries = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    if (UninstallProgramsEntryKey(value.c_str(), out)) {
        std::string key = out;
        if (key.compare(0, entries.size(), entries) != 0 ||
            key.find_first_of("\\/", entries.size()) != std::string::npos ||
            key.size() == entries.size()) {
            Fail("programs entry reaches another key", key);
        }
    }
    char keyName[kPathMax];
    bool fits = UninstallKeyName(value.c_str(), keyName);
    if (std::strlen(keyName) > kUninstallKeyNameMax ||
        (fits && value.size() > kUninstallKeyNameMax + 2)) {
        Fail("key name longer than allowed", keyName);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* folder = kFolders[data[0] % (sizeof kFolders / sizeof kFolders[0])];
    if (!UninstallFolderIsFull(folder)) Fail("fixture folder refused", folder);
    ++data;
    --size;

    Bytes list{data, size, 0};
    char word[kPathMax];
    char path[kPathMax];
    bool tooLong = false;
    while (UninstallListNext(NextByte, &list, word, &tooLong)) {
        if (std::strlen(word) >= kPathMax) Fail("word overran", word);
        if (UninstallEntryPath(folder, word, tooLong, path)) {
            if (tooLong) Fail("cut word accepted", word);
            ExpectInside(folder, path, false, false, "entry outside the install folder");
        }
    }

    std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // A setup.ini value is a C string: it ends at its first NUL.
        line = line.c_str();
        if (line.size() < kPathMax) CheckValue(line);
    }
    return 0;
}
