// Report lines as the debugger output receives them, and the warning channel.
#define REPORT_SOURCE "MOSAR/src/Bitmap"
#include "PLINT/src/Report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The sinks are plain functions that receive only the text, so what they catch has to live at
// namespace scope. Storing it as std::string copies the characters, so later checks don't depend
// on the reporter's buffer.
std::vector<std::string> lines;
std::vector<std::string> warnings;

void CatchLine(const char* text) { lines.push_back(text); }
void CatchWarning(const char* text) { warnings.push_back(text); }

class Report : public ::testing::Test {
protected:
    // Sinks and the popup switch outlive a single test, so each test starts from empty captures,
    // both catchers installed and popups on.
    void SetUp() override {
        lines.clear();
        warnings.clear();
        ReportSetSink(CatchLine);
        ReportSetWarningSink(CatchWarning);
        ReportSetPopups(true);
    }
    void TearDown() override {
        ReportSetSink(nullptr);
        ReportSetWarningSink(nullptr);
        ReportSetPopups(true);
    }
};

TEST_F(Report, OneLineWithPlaceAndMessage) {
    ReportAt("MOSAR/src/Bitmap", 123)("Failed to open file: %s", "x.bmp");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "MOSAR/src/Bitmap(123) : Failed to open file: x.bmp\n");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(Report, MacroSuppliesTheModuleAndLine) {
    // Must stay directly above the REPORT call: the + 1 stands for the line on which the macro
    // expands.
    int line = __LINE__ + 1;
    REPORT("Failed to open file: %s", "y.bmp");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "MOSAR/src/Bitmap(" + std::to_string(line) + ") : Failed to open file: y.bmp\n");
}

TEST_F(Report, TwoReportsMakeTwoCompleteLines) {
    ReportAt("MOSAR/src/Rndr", 7)("Invalid render mode %d", 12);
    // A line number of -1 is printed signed, and a message without arguments still gets its place
    // and line feed.
    ReportAt("PLINT/src/Registry", -1)("Key name too long");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "MOSAR/src/Rndr(7) : Invalid render mode 12\n");
    EXPECT_EQ(lines[1], "PLINT/src/Registry(-1) : Key name too long\n");
}

TEST_F(Report, ALineTooLongForItsBufferIsCutKeepingTheLineFeed) {
    // The prefix is 22 characters, so a 1064-character message gives 22 + 1064 + 1 = 1087
    // characters plus the terminator, filling 1088 bytes exactly. With 1065 the last 'm' is
    // dropped, not the line feed.
    const size_t kLine = 1088;  // bytes, terminator included
    const std::string prefix = "MOSAR/src/Bitmap(1) : ";
    struct Case {
        size_t messageLength;
        size_t lineLength;  // characters sent, line feed included
    } cases[] = {
        {kLine - 2 - prefix.size(), kLine - 1},  // fits exactly
        {kLine - 1 - prefix.size(), kLine - 1},  // one too many: cut by one
        {1279, kLine - 1},                       // the whole message buffer
        {5000, kLine - 1},                       // more than the message buffer
        {10, prefix.size() + 11},
    };
    for (const Case& c : cases) {
        lines.clear();
        const std::string message(c.messageLength, 'm');
        ReportAt("MOSAR/src/Bitmap", 1)("%s", message.c_str());
        ASSERT_EQ(lines.size(), 1u);
        const std::string& line = lines[0];
        EXPECT_EQ(line.size(), c.lineLength) << c.messageLength;
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0);
        // The first character after the prefix that isn't 'm' must be the final line feed, so
        // nothing stray sits at the cut.
        EXPECT_EQ(line.find_first_not_of('m', prefix.size()), line.size() - 1);
    }
}

TEST_F(Report, APlaceLongerThanTheLineStillEndsInALineFeed) {
    const std::string source(3000, 's');
    ReportAt(source.c_str(), 5)("lost");
    ASSERT_EQ(lines.size(), 1u);
    // 1086 characters of the place plus the line feed; the line number and message are cut away
    // entirely.
    EXPECT_EQ(lines[0].size(), 1087u);
    EXPECT_EQ(lines[0].back(), '\n');
    EXPECT_EQ(lines[0].find_first_not_of('s'), lines[0].size() - 1);
}

TEST_F(Report, WarningsShowOnlyWhilePopupsAreOn) {
    ReportWarning("Out of Memory!");
    ReportSetPopups(false);
    EXPECT_FALSE(ReportGetPopups());
    ReportWarning("Out of Memory!");
    ReportSetPopups(true);
    EXPECT_TRUE(ReportGetPopups());
    // Counted after popups are back on, so the suppressed warning was dropped rather than held for
    // later.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Out of Memory!");
    EXPECT_TRUE(lines.empty()) << "a warning never goes to the debugger output";
}

TEST_F(Report, WithoutSinksLinesAndWarningsGoToStderr) {
    ReportSetSink(nullptr);
    ReportSetWarningSink(nullptr);
    testing::internal::CaptureStderr();
    ReportAt("MOSAR/src/Cloth", 9)("Out of Memory");
    ReportWarning("Out of Memory!");
    // The popup switch also silences the stderr fallback, so the last warning is absent from the
    // captured text.
    ReportSetPopups(false);
    ReportWarning("not shown");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "MOSAR/src/Cloth(9) : Out of Memory\nWarning: Out of Memory!\n");
}

}  // namespace
