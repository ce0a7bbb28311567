// Path shortening with backslashes, as the dialog's labels show it.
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

// Cuts a 43-character path to exactly 33, so the limit does not count the terminator; the dots
// replace the end of the middle folder's name, and the file name stays whole.
TEST(PathShortenWin32, TheLabelExample) {
    char text[kPathMax] = "D:\\Images\\Flags of the World\\Union Jack.bmp";
    PathShorten(text, 33);
    EXPECT_STREQ(text, "D:\\Images\\Flags...\\Union Jack.bmp");
}

}  // namespace
