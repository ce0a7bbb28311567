// Report capture for tests of every tier (native, Win32, fuzz): collects finished report
// lines and shown warnings while an instance lives, with the place's line number taken
// out so that expectations read
// "MOSAR/src/Bitmap : Failed to open file: x.bmp".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PLINT/src/Report.h"

class ReportLines {
public:
    ReportLines() {
        Seen().clear();
        Warnings().clear();
        savedPopups_ = ReportGetPopups();
        ReportSetPopups(true);  // warnings only reach the sink while pop-ups are on
        ReportSetSink(&ReportLines::OnLine);
        ReportSetWarningSink(&ReportLines::OnWarning);
    }
    ~ReportLines() {
        ReportSetSink(nullptr);
        ReportSetWarningSink(nullptr);
        ReportSetPopups(savedPopups_);
    }
    ReportLines(const ReportLines&) = delete;
    ReportLines& operator=(const ReportLines&) = delete;

    // Each line as "<source> : <message>"; a line that is not "<source>(<n>) : ...\n"
    // is kept whole, marked, so that the comparison shows it.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const std::string& line : Seen()) out.push_back(WithoutLineNumber(line));
        return out;
    }
    const std::vector<std::string>& Raw() const { return Seen(); }
    const std::vector<std::string>& Warned() const { return Warnings(); }
    void Clear() {
        Seen().clear();
        Warnings().clear();
    }

private:
    static std::string WithoutLineNumber(const std::string& line) {
        const size_t colon = line.find(") : ");
        const size_t open = line.rfind('(', colon);
        bool shaped = colon != std::string::npos && open != std::string::npos && open + 1 < colon &&
                      !line.empty() && line.back() == '\n';
        for (size_t i = open + 1; shaped && i < colon; ++i)
            shaped = line[i] >= '0' && line[i] <= '9';
        if (!shaped) return "MALFORMED: " + line;
        return line.substr(0, open) + " : " + line.substr(colon + 4, line.size() - colon - 5);
    }
    static std::vector<std::string>& Seen() {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::vector<std::string>& Warnings() {
        static std::vector<std::string> warnings;
        return warnings;
    }
    static void OnLine(const char* text) { Seen().emplace_back(text); }
    static void OnWarning(const char* text) { Warnings().emplace_back(text); }
    bool savedPopups_;
};
