// Help display on Linux: the document handed to xdg-open as one argument, and the
// message when no browser could show it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "PLINT/src/Html.h"
#include "tests/native/support/PlintFiles.h"

namespace {

// Plants a script named xdg-open in a temporary folder and calls HtmlShow with that folder first
// on PATH, so the script runs instead of a desktop's opener. Each test first writes the script
// with Opener, then calls Show, which returns what HtmlShow printed on stderr.
class Html : public ::testing::Test {
protected:
    PlintTempFolder bin;
    std::string record = bin / "record";
    void Opener(const std::string& body) {
        PlintWriteFile(bin / "xdg-open", "#!/bin/sh\n" + body);
        chmod((bin / "xdg-open").c_str(), 0755);
    }
    std::string Show(const char* document) {
        // The system folders stay on PATH so that touch could be found if a shell ever interpreted
        // the document.
        PlintEnv path("PATH", (bin.path() + ":/bin:/usr/bin").c_str());
        testing::internal::CaptureStderr();
        HtmlShow(nullptr, document);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(Html, DocumentIsOneArgumentAndNoShellSyntax) {
    // The script records its argument count and first argument on separate lines, so a document
    // split at its spaces would give a count above 1.
    Opener("printf '%s\\n' \"$#\" \"$1\" > '" + record + "'\n");
    const std::string document = "file:///opt/w/Help/Wavory.htm; touch " + bin.path() +
                                 "/pwned $(touch " + bin.path() + "/pwned2) 'q\" x";
    EXPECT_EQ(Show(document.c_str()), "");
    EXPECT_EQ(PlintReadFile(record), "1\n" + document + "\n");
    EXPECT_FALSE(std::filesystem::exists(bin / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(bin / "pwned2"));
}

TEST_F(Html, FailureNamesTheDocumentOnStderr) {
    const std::string message =
        "Unable to view HTML file: please open file:///w/Help/Wavory.htm in your browser.\n";
    // Here the opener starts but reports failure through its exit status; further down it cannot
    // be found at all.
    Opener("exit 3\n");
    EXPECT_EQ(Show("file:///w/Help/Wavory.htm"), message);
    std::filesystem::remove(bin / "xdg-open");
    PlintEnv path("PATH", bin.path().c_str());  // no opener at all
    testing::internal::CaptureStderr();
    HtmlShow(nullptr, "file:///w/Help/Wavory.htm");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
    EXPECT_EQ(Show(nullptr), "") << "a null document does nothing";
}

}  // namespace
