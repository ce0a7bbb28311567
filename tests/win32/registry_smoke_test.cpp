// The Win32 test programs run under Wine against its real registry, and are
// linked so that they import nothing but system DLLs.
// They check the environment, not Wavory:
// ctest-label: env-check
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

namespace {

// Creates a scratch key under the current user, writes a number and a text, and reads both back
// through a new handle that may only read. The fixture removes the key before and after each of
// its tests, so that no run depends on what an earlier one left. A last test, without the fixture,
// looks at the process itself: its loaded modules and its pointer size.
const char kTestKey[] = "Software\\WavoryTest";

class RegistrySmoke : public ::testing::Test {
protected:
    // The key may well be absent here, so the result is ignored.
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey); }
    void TearDown() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
        HKEY key;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ, &key),
                  ERROR_FILE_NOT_FOUND)
            << "test key left behind";
    }
};

TEST_F(RegistrySmoke, WritesAndReadsBackValues) {
    HKEY key;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // Holds only because SetUp deleted the key; an existing one would be reported as opened, not
    // created.
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));

    const DWORD number = 0x12345678;
    const char text[] = "C:\\Program Files\\Wavory\\";
    ASSERT_EQ(RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number),
                             sizeof number),
              ERROR_SUCCESS);
    // sizeof counts the terminator, which belongs to a REG_SZ value: 24 characters, 25 bytes.
    ASSERT_EQ(
        RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE *>(text), sizeof text),
        ERROR_SUCCESS);
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, readNumber = 0, size = sizeof readNumber;
    EXPECT_EQ(RegQueryValueExA(key, "Number", nullptr, &type, reinterpret_cast<BYTE *>(&readNumber),
                               &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(readNumber, number);

    char readText[64] = {};
    // The query for the number left 4 in size, so it must be set to the new buffer's room.
    size = sizeof readText;
    EXPECT_EQ(
        RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE *>(readText), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(readText, text);

    // A read-only handle refuses writes, as on Windows.
    EXPECT_EQ(RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number),
                             sizeof number),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST(Win32Build, ImportsOnlySystemLibraries) {
    const char *runtimes[] = {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"};
    for (const char *dll : runtimes) {
        // GetModuleHandleA finds only modules already in the process and loads nothing, so null
        // means the program runs without that DLL.
        EXPECT_EQ(GetModuleHandleA(dll), nullptr) << dll << " is loaded: link statically";
    }
    EXPECT_EQ(sizeof(void *), 8u);
}

}  // namespace
