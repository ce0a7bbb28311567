// The fixture of the install-folder, file and store tests under Wine: an install key of
// this process's own (and one whose name is 107 characters long), saved and put back
// around each test, a private temporary folder, and the reports the test caused.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "tests/support/ReportLines.h"
#include "tests/win32/support/PlintWin32.h"

// Keys of this process alone, so that the tests may run side by side.
inline const std::string kKeyName = "WavoryPlintTest" + std::to_string(GetCurrentProcessId());
inline const std::string kKeyPath = "SOFTWARE\\Tarnhollow\\" + kKeyName;
inline const std::string kName107 = kKeyName + std::string(107 - kKeyName.size(), 'k');

class PlintInstallTest : public ::testing::Test {
protected:
    PlintSavedKey saved{kKeyPath};
    PlintSavedKey savedLong{"SOFTWARE\\Tarnhollow\\" + kName107};
    PlintTempFolder files;

    ReportLines reports;

    static void SetInstallPath(const char* value) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kKeyPath.c_str(), &key), ERROR_SUCCESS);
        if (value) {
            ASSERT_EQ(
                RegSetValueExA(key, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                               static_cast<DWORD>(strlen(value) + 1)),
                ERROR_SUCCESS);
        } else {
            RegDeleteValueA(key, "InstallPath");
        }
        RegCloseKey(key);
    }
};
