// The settings store over Wine's real registry: the registry's rights and sizes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PLINT/src/Files.h"
#include "PLINT/src/Path.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Store.h"
#include "PLINT/src/Plat.h"
#include "tests/win32/support/PlintWin32.h"
#include "tests/support/ReportLines.h"

namespace {

// Keys of this process alone, so that the tests may run side by side.
const std::string kKeyName = "WavoryPlintTest" + std::to_string(GetCurrentProcessId());
const std::string kKeyPath = "SOFTWARE\\Tarnhollow\\" + kKeyName;
const std::string kName107 = kKeyName + std::string(107 - kKeyName.size(), 'k');

class Store : public ::testing::Test {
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

TEST_F(Store, StoreKeepsTheRegistrysRights) {
    StoreKey* key = nullptr;
    ASSERT_TRUE(StoreCreate(StoreMachine, kKeyPath.c_str(), &key));
    EXPECT_TRUE(StoreSetDword(key, "Number", 0x04030201));
    EXPECT_TRUE(StoreSetString(key, "Text", "abc"));
    StoreClose(key);
    ASSERT_TRUE(StoreOpen(StoreMachine, kKeyPath.c_str(), StoreRightQuery, &key));
    char buffer[260] = {0};
    uint32_t size = 4;
    EXPECT_TRUE(StoreQuery(key, "Text", buffer, &size)) << "the type is not checked";
    EXPECT_EQ(std::string(buffer, size), std::string("abc\0", 4));
    size = 3;
    EXPECT_FALSE(StoreQuery(key, "Number", buffer, &size)) << "larger than the buffer";
    size = sizeof buffer;
    EXPECT_FALSE(StoreQuery(key, "Missing", buffer, &size));
    size = sizeof buffer;
    EXPECT_TRUE(StoreQuery(key, "Number", buffer, &size));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(buffer, 4), "\x01\x02\x03\x04");
    EXPECT_FALSE(StoreSetDword(key, "Number", 1)) << "a query handle cannot set";
    StoreClose(key);
    EXPECT_FALSE(StoreOpen(StoreMachine, (kKeyPath + "\\None").c_str(), StoreRightQuery, &key));
    EXPECT_EQ(key, nullptr);
}

}  // namespace
