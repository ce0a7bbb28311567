// The file-open dialog, driven as a user would from a second thread: the starting
// folder's missing levels are made before it opens, the chosen path and its offsets
// come back, and a cancel leaves the proposed name.
// ctest-resource-lock: display
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "PLINT/src/Files.h"
#include "PLINT/src/Path.h"
#include "tests/win32/support/PlintWin32.h"

namespace {

const char kTitle[] = "Browse for Flag Image";
const char kFilter[] = "Windows Bitmap (.bmp)\0*.bmp\0";

// What the driving thread saw and did.
struct Driver {
    std::string watch[2];  // folders whose existence is noted when the dialog is seen
    bool existed[2] = {false, false};
    const char* typed;  // file name to enter, or null to cancel
    bool seen = false;
};

bool IsFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

DWORD WINAPI Drive(void* parameter) {
    Driver* driver = static_cast<Driver*>(parameter);
    HWND dialog = nullptr;
    // The dialog appears in well under a second; the bound only keeps a broken run
    // from hanging.
    for (int i = 0; i < 1000 && !dialog; ++i) {
        dialog = FindWindowA("#32770", kTitle);
        if (dialog && !IsWindowVisible(dialog)) dialog = nullptr;
        if (!dialog) Sleep(20);
    }
    if (!dialog) return 1;
    driver->seen = true;
    for (int i = 0; i < 2; ++i)
        driver->existed[i] = !driver->watch[i].empty() && IsFolder(driver->watch[i]);
    if (driver->typed) {
        SetWindowTextA(GetDlgItem(dialog, 0x47C), driver->typed);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    } else {
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    return 0;
}

bool Browse(Driver* driver, const std::string& start, char* fileName, int32_t* fileOffset,
            int32_t* extensionOffset) {
    HANDLE thread = CreateThread(nullptr, 0, Drive, driver, 0, nullptr);
    bool chosen = FileBrowse(nullptr, true, kTitle, "bmp", kFilter, start.c_str(), fileName,
                             fileOffset, extensionOffset);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return chosen;
}

TEST(FileBrowse, MakesTheMissingLevelsThenReturnsTheChosenPath) {
    PlintTempFolder files;
    ASSERT_TRUE(CreateDirectoryA((files / "A").c_str(), nullptr));
    const std::string start = files / "A\\B\\E";
    Driver driver;
    driver.watch[0] = files / "A\\B";
    driver.watch[1] = start;
    driver.typed = "chosen.bmp";
    char fileName[kPathMax] = "";
    int32_t fileOffset = -1, extensionOffset = -1;
    EXPECT_TRUE(Browse(&driver, start, fileName, &fileOffset, &extensionOffset));
    ASSERT_TRUE(driver.seen);
    EXPECT_TRUE(driver.existed[0] && driver.existed[1]) << "made before the dialog opened";
    const std::string expected = start + "\\chosen.bmp";
    EXPECT_STRCASEEQ(fileName, expected.c_str());
    EXPECT_EQ(fileOffset, static_cast<int32_t>(start.size() + 1));
    EXPECT_EQ(extensionOffset, static_cast<int32_t>(expected.size() - 3));
}

TEST(FileBrowse, CancelKeepsTheProposedNameAndTheFirstOffsetGuardsTheSecond) {
    PlintTempFolder files;
    Driver driver;
    driver.typed = nullptr;
    char fileName[kPathMax] = "proposed.bmp";
    int32_t extensionOffset = -7;
    EXPECT_FALSE(Browse(&driver, files.path(), fileName, nullptr, &extensionOffset));
    EXPECT_TRUE(driver.seen);
    EXPECT_STREQ(fileName, "proposed.bmp");
    EXPECT_EQ(extensionOffset, -7) << "written only together with the file offset";
}

TEST(FileBrowse, AFailedLevelStopsTheWalkButTheDialogStillOpens) {
    PlintTempFolder files;
    ASSERT_TRUE(CreateDirectoryA((files / "A").c_str(), nullptr));
    ASSERT_TRUE(PlintWriteFile(files / "A\\B", "a file where a folder would go"));
    const std::string start = files / "A\\B\\C\\E";
    Driver driver;
    driver.typed = nullptr;
    char fileName[kPathMax] = "";
    int32_t fileOffset = -1;
    EXPECT_FALSE(Browse(&driver, start, fileName, &fileOffset, nullptr));
    EXPECT_TRUE(driver.seen);
    EXPECT_FALSE(IsFolder(files / "A\\B\\C"));
    EXPECT_FALSE(IsFolder(start));
}

}  // namespace
