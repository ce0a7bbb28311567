// Path texts, fields and the browser command: the values these functions promise.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PLINT/src/Html.h"
#include "PLINT/src/Path.h"
#include "PLINT/src/Str.h"

namespace {

// The cases are written with Windows separators and run with the platform's own.
std::string Native(std::string text) {
    for (char& c : text)
        if (c == '\\') c = kPathSep;
    return text;
}

TEST(PathSplit, FolderAndFileName) {
    struct Case {
        const char* path;
        const char* folder;
        const char* file;
    } cases[] = {
        {"D:\\dir\\file.bmp", "D:\\dir", "file.bmp"},
        {"file.bmp", "", "file.bmp"},
        {"D:\\dir\\", "D:\\dir", ""},
        {"\\file.bmp", "", "file.bmp"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        char folder[kPathMax] = "junk";
        char file[kPathMax] = "junk";
        PathSplit(Native(c.path).c_str(), folder, file);
        EXPECT_EQ(folder, Native(c.folder)) << c.path;
        EXPECT_EQ(file, Native(c.file)) << c.path;
    }
}

TEST(PathSplit, EitherOutputMayBeNullOrThePathItself) {
    char buffer[kPathMax];
    std::strcpy(buffer, Native("D:\\dir\\file.bmp").c_str());
    char file[kPathMax];
    PathSplit(buffer, nullptr, file);
    EXPECT_STREQ(file, "file.bmp");
    PathSplit(buffer, buffer, nullptr);
    EXPECT_EQ(buffer, Native("D:\\dir"));
}

TEST(PathFileName, PointsIntoTheSameText) {
    std::string path = Native("D:\\dir\\file.bmp");
    EXPECT_EQ(PathFileName(path.c_str()), path.c_str() + 7);
    EXPECT_EQ(PathFileName("file.bmp"), std::string("file.bmp"));
    std::string folder = Native("D:\\dir\\");
    EXPECT_STREQ(PathFileName(folder.c_str()), "");
    EXPECT_EQ(PathFileName(nullptr), nullptr);
}

TEST(PathShorten, ShortensToTheMaximumKeepingStartAndName) {
    const std::string longName = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40
    struct Case {
        std::string text;
        uint16_t max;
        std::string expected;
    } cases[] = {
        {"D:\\Images\\Flags of the World\\Union Jack.bmp", 33,
         "D:\\Images\\Flags...\\Union Jack.bmp"},
        // Exactly the maximum, shorter, empty: unchanged.
        {"D:\\Images\\Flags\\Union Jack01.bmp", 33, "D:\\Images\\Flags\\Union Jack01.bmp"},
        {"D:\\a.bmp", 33, "D:\\a.bmp"},
        {"", 33, ""},
        // A last part longer than the maximum keeps only its last characters.
        {"D:\\A\\" + longName, 33, longName.substr(7)},
        // The separator ending a folder path is not the one cut at.
        {"D:\\Images\\Flags of the World\\", 25, "D:...\\Flags of the World\\"},
        // Separator within the first three characters: the cut starts at it.
        {"ab\\cdefghijk", 10, "...efghijk"},
        // No separator: the beginning, marked as cut.
        {"abcdefghijkl", 8, "abcde..."},
        {"abcdefghijkl", 2, "ab"},
    };
    for (const Case& c : cases) {
        char buffer[kPathMax];
        std::strcpy(buffer, Native(c.text).c_str());
        PathShorten(buffer, c.max);
        EXPECT_EQ(buffer, Native(c.expected)) << c.text << " max " << c.max;
        EXPECT_LE(std::strlen(buffer), size_t{c.max} > c.text.size() ? c.text.size() : c.max);
    }
}

TEST(PathShorten, NeverWritesPastTheText) {
    // The three dots would reach one byte past "a\b": only the text is overwritten.
    char buffer[8] = {'a', kPathSep, 'b', '\0', 'X', 'X', 'X', 'X'};
    PathShorten(buffer, 2);
    EXPECT_STREQ(buffer, "..");
    EXPECT_EQ(std::string(buffer + 4, 4), "XXXX");
}

TEST(PathJoin, RefusesWhatDoesNotFit) {
    char out[kPathMax];
    EXPECT_TRUE(PathJoin(out, "ab", "cd"));
    EXPECT_STREQ(out, "abcd");
    std::string a(200, 'a');
    std::string b(59, 'b');
    EXPECT_TRUE(PathJoin(out, a.c_str(), b.c_str()));  // 259 characters: fits
    EXPECT_EQ(out, a + b);
    std::string c(60, 'c');
    EXPECT_FALSE(PathJoin(out, a.c_str(), c.c_str()));
    EXPECT_STREQ(out, "");
    std::strcpy(out, "x");
    EXPECT_TRUE(PathJoin(out, out, "y"));  // in place
    EXPECT_STREQ(out, "xy");
}

TEST(StrGetField, CutsTheNthField) {
    const std::string many(300, 'x');
    struct Case {
        unsigned n;
        std::string text;
        const char* delimiter;
        const char* expected;  // null: no field
    } cases[] = {
        {2, "a::b::c", "::", "b"},
        {3, "a::b::c", "::", "c"},
        {4, "a::b::c", "::", ""},
        {1, "abc", ";", "abc"},
        {2, "abc", ";", ""},
        {3, "ab", ";", nullptr},  // n beyond the text's length
        {2, "a;;b", ";", ""},     // empty field
        {3, "a;;b", ";", "b"},
        {2, "aaa", "aa", "a"},                // occurrences do not overlap
        {1, "x.EXE -a", ".exe", "x.EXE -a"},  // case matters
        {0, "abc", ";", nullptr},
        {1, "abc", "", nullptr},
        {1, "ab", "abc", nullptr},
        {261, many, ";", nullptr},
        {2, many + ";y", ";", "y"},
        // A field that could not be held whole is refused, not cut.
        {1, many + ";y", ";", nullptr},
    };
    for (const Case& c : cases) {
        const char* field = StrGetField(c.n, c.text.c_str(), c.delimiter);
        std::string where = std::to_string(c.n) + " of " + c.text.substr(0, 12);
        if (!c.expected) {
            EXPECT_EQ(field, nullptr) << where;
        } else {
            ASSERT_NE(field, nullptr) << where;
            EXPECT_STREQ(field, c.expected) << where;
        }
    }
    EXPECT_EQ(StrGetField(1, nullptr, ";"), nullptr);
    EXPECT_EQ(StrGetField(1, "a", nullptr), nullptr);
}

TEST(HtmlBuildCommand, QuotedProgramWithoutExtensionThenDocument) {
    const char* doc = "file://D:\\W\\Help\\Wavory.htm";
    struct Case {
        std::string registered;
        const char* expected;  // null: refused
    } cases[] = {
        {"\"D:\\Programs\\Browser\\browser.exe\" -nohome",
         "\"D:\\Programs\\Browser\\browser\" file://D:\\W\\Help\\Wavory.htm"},
        {"C:\\b\\b.exe %1", "\"C:\\b\\b\" file://D:\\W\\Help\\Wavory.htm"},
        // ".EXE" is not matched: the whole command goes between the quotes.
        {"\"D:\\P\\B.EXE\" -nohome", "\"D:\\P\\B.EXE\" -nohome\" file://D:\\W\\Help\\Wavory.htm"},
        {"", nullptr},
        {"abc", nullptr},  // shorter than ".exe"
    };
    for (const Case& c : cases) {
        char command[kPathMax] = "junk";
        bool built = HtmlBuildCommand(c.registered.c_str(), doc, command);
        EXPECT_EQ(built, c.expected != nullptr) << c.registered;
        EXPECT_STREQ(command, c.expected ? c.expected : "") << c.registered;
    }
}

TEST(HtmlBuildCommand, RefusesACommandThatDoesNotFit) {
    const std::string registered = "C:\\b.exe";  // program "C:\b": command is 7 + document
    char command[kPathMax];
    std::string fits(kPathMax - 1 - 7, 'd');
    EXPECT_TRUE(HtmlBuildCommand(registered.c_str(), fits.c_str(), command));
    EXPECT_EQ(std::strlen(command), kPathMax - 1);
    std::string tooLong = fits + "d";
    EXPECT_FALSE(HtmlBuildCommand(registered.c_str(), tooLong.c_str(), command));
    EXPECT_STREQ(command, "");
}

}  // namespace
