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
#include "tests/win32/support/PlintInstallTest.h"
#include "tests/win32/support/PlintWin32.h"
#include "tests/support/ReportLines.h"

namespace {

// Writes a number and a text through one key handle, then reads them back through a second one
// opened only for queries. The size given to a query is the buffer's room going in and the value's
// length coming out, so it is set again before each one.
class Store : public PlintInstallTest {};

TEST_F(Store, StoreKeepsTheRegistrysRights) {
    StoreKey* key = nullptr;
    ASSERT_TRUE(StoreCreate(StoreMachine, kKeyPath.c_str(), &key));
    EXPECT_TRUE(StoreSetDword(key, "Number", 0x04030201));
    EXPECT_TRUE(StoreSetString(key, "Text", "abc"));
    StoreClose(key);
    ASSERT_TRUE(StoreOpen(StoreMachine, kKeyPath.c_str(), StoreRightQuery, &key));
    char buffer[260] = {0};
    uint32_t size = 4;
    // Four bytes are just enough for "abc" and its terminator.
    EXPECT_TRUE(StoreQuery(key, "Text", buffer, &size)) << "the type is not checked";
    EXPECT_EQ(std::string(buffer, size), std::string("abc\0", 4));
    size = 3;
    EXPECT_FALSE(StoreQuery(key, "Number", buffer, &size)) << "larger than the buffer";
    size = sizeof buffer;
    EXPECT_FALSE(StoreQuery(key, "Missing", buffer, &size));
    size = sizeof buffer;
    EXPECT_TRUE(StoreQuery(key, "Number", buffer, &size));
    EXPECT_EQ(size, 4u);
    // The low byte comes first in memory: 0x04030201 is stored as 01 02 03 04.
    EXPECT_EQ(std::string(buffer, 4), "\x01\x02\x03\x04");
    EXPECT_FALSE(StoreSetDword(key, "Number", 1)) << "a query handle cannot set";
    StoreClose(key);
    EXPECT_FALSE(StoreOpen(StoreMachine, (kKeyPath + "\\None").c_str(), StoreRightQuery, &key));
    // Until the failed open, key still held the closed handle, so null shows that the open cleared
    // it.
    EXPECT_EQ(key, nullptr);
}

}  // namespace
