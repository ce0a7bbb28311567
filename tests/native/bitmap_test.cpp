// The bitmap record, BMP decoding and loading, conversion to 24 bits, and the fills,
// clipped copies and stretched copies between bitmaps.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Cpu.h"
#include "PLINT/src/Mem.h"
#include "PLINT/src/Path.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Store.h"
#include "tests/native/support/BmpFile.h"
#include "tests/support/ReportLines.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The prefix that report lines from the bitmap code carry. Said and the path-carrying expectations
// put it in front, so the tables below hold just the message text. Lines are compared as whole
// strings, so a change of prefix in the bitmap code fails nearly all the refusal tests at once.
const std::string kWhere = "MOSAR/src/Bitmap : ";

// Builds the expected report as full lines, in the order given, because the vectors are compared
// element by element and a swapped pair counts as a failure. Each message is copied into a string,
// so a caller may pass the c_str() of a temporary, as the oversize conversion test does.
Lines Said(std::initializer_list<const char*> messages) {
    Lines out;
    for (const char* m : messages) out.push_back(kWhere + m);
    return out;
}

// The pixel bytes of a 24-bit bitmap, row by row through its line table, padding left out.
std::vector<uint8_t> PixelsOf(const Bitmap* b) {
    std::vector<uint8_t> out;
    // Takes 3 * width bytes from the start of a row, so a 5-pixel row gives 15 of its 16 bytes.
    // Rows come out in line-table order, lines[0] first, and the expected pixels must be in that
    // same order.
    for (int32_t y = 0; y < b->height; ++y)
        out.insert(out.end(), b->lines[y], b->lines[y] + 3 * b->width);
    return out;
}

// The ASSERT lines leave only this helper, not the test that called it. A caller that goes on to
// use the bitmap must therefore check for null itself, as the decoding and loading tests do.
void ExpectWellFormed24(const Bitmap* b, int32_t width, int32_t height) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, width);
    EXPECT_EQ(b->height, height);
    EXPECT_EQ(b->depth, 24);
    EXPECT_EQ(b->palette, nullptr);
    // Rows are rounded up to a multiple of four bytes: width 5 gives (15 + 3) / 4 * 4 = 16, and
    // width 4 gives 15 / 4 * 4 = 12, with no padding.
    EXPECT_EQ(b->pitch, (3 * width + 3) / 4 * 4);
    EXPECT_EQ(b->bitsSize, b->pitch * height);
    ASSERT_NE(b->lines, nullptr);
    // The line table must run upwards through the pixel buffer, lines[0] at its start, with no
    // gaps beyond the pitch. The tests rely on this when they mix lines[y] with offsets computed
    // as y * pitch.
    for (int32_t y = 0; y < height; ++y) EXPECT_EQ(b->lines[y], b->bits + y * b->pitch) << y;
}

// A 24-bit bitmap whose every byte, padding included, is a function of its position, so
// that any write shows; pixel (x, y) also names its own coordinates.
Bitmap* Patterned(int32_t width, int32_t height, uint8_t seed) {
    Bitmap* b = BitmapCreate(width, height, 24);
    // Neighbouring bytes differ by 31 modulo 256, and since 31 is odd the values repeat only after
    // 256 bytes. Bitmaps of the same size made with different seeds differ at every offset, so a
    // copy that was left out or landed a pixel off shows up.
    for (int32_t i = 0; i < b->bitsSize; ++i) b->bits[i] = static_cast<uint8_t>(i * 31 + seed);
    return b;
}

// Runs attempt with each allocation from the first on made to fail in turn, until one
// run succeeds. failing[n] is the report lines expected when allocation n + 1 fails;
// every failing run must warn "Out of Memory!" once, return null and leak nothing.
void SweepAllocationFailures(const std::function<bool()>& attempt,
                             const std::vector<Lines>& failing) {
    // The count of blocks before the first run. Each failing run must come back to it, which shows
    // that what was allocated before the failing step has been released again.
    const long live = MemLiveCount();
    // The loop has no limit of its own. It ends when n passes the number of allocations the
    // attempt makes, so that nothing fails, or when the ASSERT_LE below finds more failures than
    // the table describes.
    for (size_t n = 1;; ++n) {
        ReportLines reports;
        // Counting starts at this call, so n is the position of an allocation within the attempt,
        // whatever was allocated earlier. The matching MemFailAt(0) switches the failure off
        // before anything is checked or the next run begins.
        MemFailAt(static_cast<long>(n));
        bool ok = attempt();
        MemFailAt(0);
        if (ok) {
            // Success must come exactly one step after the last listed failure: a table of four
            // entries needs the first success at n = 5. This pins the number of allocations, so
            // adding one to the bitmap code means adding an entry at its place in the table.
            EXPECT_EQ(n, failing.size() + 1) << "succeeded with allocation " << n << " failing";
            EXPECT_TRUE(reports.Lines().empty());
            EXPECT_TRUE(reports.Warned().empty());
            break;
        }
        // Besides stopping an endless sweep, this keeps failing[n - 1] below within the table.
        ASSERT_LE(n, failing.size()) << "still failing with allocation " << n << " failing";
        EXPECT_EQ(reports.Lines(), failing[n - 1]) << "allocation " << n;
        // The warning is expected exactly once, even where the report has no line or has two, so a
        // caller higher up must not warn again about the same failure.
        EXPECT_EQ(reports.Warned(), Lines{"Out of Memory!"}) << "allocation " << n;
        EXPECT_EQ(MemLiveCount(), live) << "allocation " << n;
    }
    EXPECT_EQ(MemLiveCount(), live);
}

// ------------------------------------------------------------------ creation

TEST(BitmapCreate, PitchAndLineTableFollowTheDepth) {
    struct Case {
        int32_t width, height, depth, pitch;
    };
    // The last number is the expected pitch: 5 pixels of 24 bits take 15 bytes, rounded to 16, and
    // 5 pixels of 8 bits round to 8. Empty sizes are accepted and give a record: 3 x 0 at 8 bits
    // keeps its pitch of 4 while its byte count is 0.
    const Case cases[] = {
        {5, 3, 24, 16}, {4, 3, 24, 12}, {1, 1, 24, 4}, {5, 2, 8, 8},
        {4, 2, 8, 4},   {1, 7, 8, 4},   {0, 0, 24, 0}, {3, 0, 8, 4},
    };
    for (const Case& c : cases) {
        ReportLines reports;
        Bitmap* b = BitmapCreate(c.width, c.height, c.depth);
        ASSERT_NE(b, nullptr) << c.width << "x" << c.height << "x" << c.depth;
        EXPECT_EQ(b->pitch, c.pitch);
        EXPECT_EQ(b->bitsSize, c.pitch * c.height);
        EXPECT_EQ(b->depth, c.depth);
        // A palette exists for 8 bits and is null for 24, and the conversion tests depend on both.
        EXPECT_EQ(b->palette != nullptr, c.depth == 8);
        for (int32_t y = 0; y < c.height; ++y) EXPECT_EQ(b->lines[y], b->bits + y * c.pitch);
        EXPECT_TRUE(reports.Lines().empty());
        BitmapFree(b);
    }
}

TEST(BitmapCreate, RefusesWhatTheRecordCannotHold) {
    struct Case {
        int32_t width, height, depth;
        const char* message;
    };
    // Negative sizes and depths of zero or less are bad parameters, while a positive depth other
    // than 8 or 24 fails later, with the other message. On size, 46341 x 46341 is just over the
    // limit: 46341 squared is 2147488281 against 2147483647. At 24 bits, 50000 x 50000 needs about
    // 7.5 billion bytes.
    const Case cases[] = {
        {-1, 3, 24, "Invalid Parameters"},
        {3, -1, 24, "Invalid Parameters"},
        {3, 3, 0, "Invalid Parameters"},
        {3, 3, -24, "Invalid Parameters"},
        {3, 3, 16, "Failed to initialise bitmap"},
        {3, 3, 4, "Failed to initialise bitmap"},
        {3, 3, 32, "Failed to initialise bitmap"},
        // More bytes than a signed 32-bit count: refused before any pixel allocation.
        {INT32_MAX, 1, 24, "Failed to initialise bitmap"},
        {50000, 50000, 24, "Failed to initialise bitmap"},
        {46341, 46341, 8, "Failed to initialise bitmap"},
        {INT32_MAX, INT32_MAX, 24, "Failed to initialise bitmap"},
    };
    const long live = MemLiveCount();
    for (const Case& c : cases) {
        ReportLines reports;
        EXPECT_EQ(BitmapCreate(c.width, c.height, c.depth), nullptr);
        EXPECT_EQ(reports.Lines(), Said({c.message}))
            << c.width << "x" << c.height << "x" << c.depth;
        // No memory warning may appear: an oversized bitmap has to be turned down by its size, not
        // by an allocation that was tried and failed. The live count below shows that nothing is
        // left behind either.
        EXPECT_TRUE(reports.Warned().empty());
        EXPECT_EQ(MemLiveCount(), live);
    }
    // Freeing null must do nothing. The sweeps rely on it, because their attempts pass the result
    // to BitmapFree before they look at whether it was null.
    BitmapFree(nullptr);
}

TEST(BitmapCreate, EveryAllocationFailureIsReportedAndCleanedUp) {
    // The entries follow the order in which BitmapCreate allocates: record, palette, pixels, line
    // table. Losing the record gives only the memory warning, and losing the line table gives two
    // lines, the inner step's first.
    SweepAllocationFailures(
        [] {
            Bitmap* b = BitmapCreate(7, 5, 8);
            BitmapFree(b);
            return b != nullptr;
        },
        {
            {},                                                 // record
            Said({"Failed to initialise bitmap"}),              // palette
            Said({"Failed to initialise bitmap"}),              // pixels
            Said({"Failed to calculate bitmap line addresses",  // line table
                  "Failed to initialise bitmap"}),
        });
    // A 24-bit bitmap has no palette, so the sweep has three failures and must succeed at n = 4.
    SweepAllocationFailures(
        [] {
            Bitmap* b = BitmapCreate(7, 5, 24);
            BitmapFree(b);
            return b != nullptr;
        },
        {
            {},
            Said({"Failed to initialise bitmap"}),
            Said({"Failed to calculate bitmap line addresses", "Failed to initialise bitmap"}),
        });
}

// ------------------------------------------------------------------ decoding

struct GoodFile {
    const char* name;
    BmpFile file;
};

// Leaving entries at 0 writes a full palette, 16 entries for 4 bits and 256 for the other depths
// except 24, which gets none. colourCount goes into the header as given, so the default is a full
// palette with a count of 0. A short palette needs both arguments, as in File(7, 5, 8, 16, 16).
BmpFile File(int32_t w, int32_t h, uint16_t depth, uint32_t entries = 0, uint32_t colourCount = 0,
             uint32_t infoSize = 40, uint32_t gap = 0) {
    BmpFile f;
    f.width = w;
    f.height = h;
    f.depth = depth;
    f.paletteEntries = depth == 24 ? 0 : (entries ? entries : (depth == 4 ? 16 : 256));
    f.colourCount = colourCount;
    f.infoSize = infoSize;
    f.gap = gap;
    return f;
}

TEST(BitmapDecode, ReadsEveryDepthAndLayoutTo24Bits) {
    // The 24-bit widths 1, 2, 3 and 4 need 1, 2, 3 and 0 bytes of row padding, so each possible
    // amount occurs. The odd 4-bit widths end in a byte of which only half is a pixel: width 9
    // uses four and a half bytes of an 8-byte row.
    const GoodFile cases[] = {
        {"24-bit 1x1", File(1, 1, 24)},
        {"24-bit 2x3", File(2, 3, 24)},
        {"24-bit 3x5", File(3, 5, 24)},
        {"24-bit 4x3", File(4, 3, 24)},
        {"24-bit 9x7", File(9, 7, 24)},
        {"24-bit V5 header", File(5, 3, 24, 0, 0, 124)},
        {"24-bit pixels after a gap", File(5, 3, 24, 0, 0, 40, 7)},
        {"8-bit full palette", File(5, 3, 8)},
        {"8-bit full palette counted", File(9, 1, 8, 256, 256)},
        {"8-bit 16 colours", File(7, 5, 8, 16, 16)},
        {"8-bit 2 colours V5 header and gap", File(3, 3, 8, 2, 2, 124, 5)},
        {"8-bit width 1", File(1, 9, 8)},
        {"4-bit full palette width 9", File(9, 3, 4)},
        {"4-bit width 1", File(1, 5, 4)},
        {"4-bit width 2", File(2, 3, 4)},
        {"4-bit 3 colours", File(8, 3, 4, 3, 3)},
        {"4-bit V4 header", File(5, 5, 4, 16, 0, 108)},
    };
    for (const GoodFile& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = BmpBytes(c.file);
        const long live = MemLiveCount();
        ReportLines reports;
        Bitmap* b = BitmapDecode(bytes.data(), bytes.size(), "x.bmp");
        ExpectWellFormed24(b, c.file.width, c.file.height);
        // The null check in ExpectWellFormed24 returns from that helper only, so without this the
        // next line would read through a null pointer.
        if (!b) continue;
        EXPECT_EQ(PixelsOf(b), BmpExpectedPixels(c.file));
        EXPECT_TRUE(reports.Lines().empty());
        EXPECT_TRUE(reports.Warned().empty());
        BitmapFree(b);
        EXPECT_EQ(MemLiveCount(), live);
    }
}

TEST(BitmapDecode, ExtraBytesAfterThePixelsAreIgnored) {
    std::vector<uint8_t> bytes = BmpBytes(File(3, 3, 8));
    // The size passed on is now 100 bytes more than the headers call for. The decoder must take
    // what it needs and accept the rest, with the same pixels as for the exact file.
    bytes.insert(bytes.end(), 100, 0x77);
    Bitmap* b = BitmapDecode(bytes.data(), bytes.size(), "x.bmp");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PixelsOf(b), BmpExpectedPixels(File(3, 3, 8)));
    BitmapFree(b);
}

struct BadFile {
    const char* name;
    // A function rather than ready bytes, so that a case can start from one of the good files and
    // damage its own copy when its turn comes.
    std::function<std::vector<uint8_t>()> bytes;
    const char* message;  // "%s" is the path
};

// For changes that a BmpFile field can express: f is a copy, altered before the bytes are laid
// out. Patch32 and Cut work on finished bytes instead, for headers that no longer agree with the
// rest of the file.
std::vector<uint8_t> With(BmpFile f, const std::function<void(BmpFile&)>& change) {
    change(f);
    return BmpBytes(f);
}

// Offsets of header fields in the file.
constexpr size_t kOffBits = 10, kInfoSize = 14, kWidth = 18, kHeight = 22, kDepth = 28,
                 kCompression = 30, kColourCount = 46;

// Writes the value lowest byte first, as BMP headers store numbers: 50000, which is 0xC350,
// becomes 50 C3 00 00. Negative sizes are passed cast to uint32_t, so -5 is stored as FB FF FF FF.
// The vector is taken by value, so the good file stays whole for other cases.
std::vector<uint8_t> Patch32(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// Keeps the first keep bytes. The cuts are made one byte short of a boundary where possible, such
// as 13 of the 14 file header bytes or 53 of the 54 header bytes together.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

TEST(BitmapDecode, RefusesBadFilesBeforeAllocatingWithOneReport) {
    const std::vector<uint8_t> good24 = BmpBytes(File(5, 3, 24));
    const std::vector<uint8_t> good8 = BmpBytes(File(5, 3, 8));
    const std::vector<uint8_t> good4 = BmpBytes(File(5, 3, 4));
    // One report per file also fixes the order of the checks. The 32-bit file with bit fields must
    // fail on its depth, not its compression, and 50000 x 50000 in 54 bytes on its size, not its
    // lacking pixels. At 8 bits, 40000 x 20000 is 800 million bytes, but 120000 * 20000 = 2.4
    // billion as 24-bit, so it is too large. 20000 x 20000 becomes 1.2 billion, which fits, so
    // that case gets as far as the pixels it does not have.
    const BadFile cases[] = {
        {"empty", [] { return std::vector<uint8_t>(); }, "Failed to read bitmap file header: %s"},
        {"13 bytes", [&] { return Cut(good24, 13); }, "Failed to read bitmap file header: %s"},
        {"not BM",
         [&] {
             auto b = good24;
             b[1] = 'A';
             return b;
         },
         "File is not a valid windows bitmap: %s"},
        {"MB",
         [&] {
             // Both letters are right but in the wrong order, so a check that compares the two
             // bytes as a number must get the byte order right.
             auto b = good24;
             b[0] = 'M';
             b[1] = 'B';
             return b;
         },
         "File is not a valid windows bitmap: %s"},
        {"file header only", [&] { return Cut(good24, 14); },
         "Failed to read bitmap information heade: %s"},
        {"information header cut", [&] { return Cut(good24, 53); },
         "Failed to read bitmap information heade: %s"},
        {"1-bit", [] { return With(File(8, 2, 1, 2), [](BmpFile&) {}); },
         "MOSAR does not support 1-bit bitmap depths: %s"},
        {"16-bit", [] { return With(File(4, 2, 16), [](BmpFile&) {}); },
         "MOSAR does not support 16-bit bitmap depths: %s"},
        {"32-bit with bit fields",
         [] { return With(File(4, 2, 32), [](BmpFile& f) { f.compression = 3; }); },
         "MOSAR does not support 32-bit bitmap depths: %s"},
        {"0-bit",
         [&] {
             // Clears the low byte of the two-byte depth field. The high byte is already 0, since
             // the depth was 24, so the field now reads 0.
             auto b = good24;
             b[kDepth] = 0;
             return b;
         },
         "MOSAR does not support 0-bit bitmap depths: %s"},
        {"12-byte core header", [&] { return Patch32(good24, kInfoSize, 12); },
         "MOSAR does not support 12-byte bitmap information headers: %s"},
        {"RLE8", [&] { return Patch32(good8, kCompression, 1); },
         "MOSAR does not support compressed bitmaps: %s"},
        {"RLE4", [&] { return Patch32(good4, kCompression, 2); },
         "MOSAR does not support compressed bitmaps: %s"},
        {"24-bit bit fields", [&] { return Patch32(good24, kCompression, 3); },
         "MOSAR does not support compressed bitmaps: %s"},
        {"width 0", [&] { return Patch32(good24, kWidth, 0); },
         "MOSAR does not support bitmaps of 0 x 3 pixels: %s"},
        {"width -5", [&] { return Patch32(good24, kWidth, static_cast<uint32_t>(-5)); },
         "MOSAR does not support bitmaps of -5 x 3 pixels: %s"},
        {"height 0", [&] { return Patch32(good8, kHeight, 0); },
         "MOSAR does not support bitmaps of 5 x 0 pixels: %s"},
        {"top-down", [&] { return Patch32(good4, kHeight, static_cast<uint32_t>(-3)); },
         "MOSAR does not support bitmaps of 5 x -3 pixels: %s"},
        {"most negative width", [&] { return Patch32(good24, kWidth, 0x80000000u); },
         "MOSAR does not support bitmaps of -2147483648 x 3 pixels: %s"},
        {"24-bit 50000 x 50000 in 54 bytes",
         [&] { return Patch32(Patch32(Cut(good24, 54), kWidth, 50000), kHeight, 50000); },
         "Bitmap of 50000 x 50000 pixels is too large: %s"},
        {"8-bit whose 24-bit form overflows",
         [&] { return Patch32(Patch32(good8, kWidth, 40000), kHeight, 20000); },
         "Bitmap of 40000 x 20000 pixels is too large: %s"},
        {"widest 4-bit row", [&] { return Patch32(good4, kWidth, INT32_MAX); },
         "Bitmap of 2147483647 x 3 pixels is too large: %s"},
        // Found by the fuzzer: a byte count that overflows even 64-bit arithmetic.
        {"fuzz: 24-bit row of 6 GB times 1.6 billion rows",
         [] {
             // Bytes 18 to 21 are 02 00 f1 7c, the width 0x7CF10002 = 2096168962, and the next
             // four give a height of 1614807522. A row takes about 6.29 billion bytes, and all
             // rows together about 1.02 * 10^19, above the signed 64-bit limit of about 9.22 *
             // 10^18. A plain product would wrap before it could be compared.
             return std::vector<uint8_t>{
                 0x42, 0x4d, 0x4c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3c, 0x00, 0x00,
                 0x00, 0x28, 0x00, 0x00, 0x00, 0x02, 0x00, 0xf1, 0x7c, 0xe2, 0x01, 0x40, 0x60,
                 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x13,
                 0x0b, 0x00, 0x00, 0x13, 0x0b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x00, 0xc3, 0xc3, 0xc3, 0xc3, 0xc3, 0xc3, 0x00, 0x03, 0x65, 0x11, 0x03,
                 0x65, 0x00, 0x00, 0x01, 0x20, 0x65, 0x12, 0x20, 0x66, 0x00, 0x00};
         },
         "Bitmap of 2096168962 x 1614807522 pixels is too large: %s"},
        {"largest sizes",
         [&] { return Patch32(Patch32(good8, kWidth, INT32_MAX), kHeight, INT32_MAX); },
         "Bitmap of 2147483647 x 2147483647 pixels is too large: %s"},
        {"4-bit with 17 colours", [&] { return Patch32(good4, kColourCount, 17); },
         "Invalid bitmap palette of 17 colours: %s"},
        {"8-bit with 257 colours", [&] { return Patch32(good8, kColourCount, 257); },
         "Invalid bitmap palette of 257 colours: %s"},
        {"8-bit with 2^32-1 colours", [&] { return Patch32(good8, kColourCount, 0xFFFFFFFFu); },
         "Invalid bitmap palette of 4294967295 colours: %s"},
        {"palette cut", [&] { return Cut(good8, 14 + 40 + 1023); },
         "Failed to read bitmap palette: %s"},
        {"4-bit palette cut", [&] { return Cut(good4, 14 + 40 + 10); },
         "Failed to read bitmap palette: %s"},
        {"header size beyond the file", [&] { return Patch32(good8, kInfoSize, 0xFFFFFFF0u); },
         "Failed to read bitmap palette: %s"},
        {"pixels cut", [&] { return Cut(good24, good24.size() - 1); },
         "Failed to read bitmap bits: %s"},
        {"8-bit pixels cut", [&] { return Cut(good8, good8.size() - 1); },
         "Failed to read bitmap bits: %s"},
        {"pixels far beyond the file", [&] { return Patch32(good24, kOffBits, 0xFFFFFFFFu); },
         "Failed to read bitmap bits: %s"},
        {"8-bit 20000 x 20000 in a short file",
         [&] { return Patch32(Patch32(good8, kWidth, 20000), kHeight, 20000); },
         "Failed to read bitmap bits: %s"},
    };
    // The decoder works from the bytes it is given and uses the path for its reports, so this need
    // not name a real file.
    const char* path = "some dir/flag.bmp";
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.bytes();
        char message[512];
        // The table's message is itself the format, so each entry must hold exactly one %s and no
        // other percent sign.
        std::snprintf(message, sizeof message, c.message, path);
        // Read after the file's bytes are built, just before decoding. An unchanged call count
        // proves more than the live count can: a buffer that was allocated and then freed again
        // would leave the live count as it was.
        const long calls = MemCallCount();
        const long live = MemLiveCount();
        ReportLines reports;
        EXPECT_EQ(BitmapDecode(bytes.data(), bytes.size(), path), nullptr);
        EXPECT_EQ(reports.Lines(), Said({message}));
        EXPECT_TRUE(reports.Warned().empty());
        EXPECT_EQ(MemCallCount(), calls) << "allocated for a file it refuses";
        EXPECT_EQ(MemLiveCount(), live);
    }
}

// The size of 100 is deliberate: with no data it must be disregarded, and the report is the same
// as for a file too short for its header.
TEST(BitmapDecode, NullDataIsAnEmptyFile) {
    ReportLines reports;
    EXPECT_EQ(BitmapDecode(nullptr, 100, "x.bmp"), nullptr);
    EXPECT_EQ(reports.Lines(), Said({"Failed to read bitmap file header: x.bmp"}));
}

TEST(BitmapDecode, EveryAllocationFailureIsReportedAndCleanedUp) {
    struct Case {
        BmpFile file;
        std::vector<Lines> failing;
    };
    // A 24-bit file needs three allocations: record, pixels, line table. The palette depths make
    // six: record, palette, pixels and line table for the file's own depth, then new pixels and a
    // new line table for 24 bits. The first ones bring only the memory warning. The decoder's own
    // message says "line addresses", the conversion's says "bitmap line addresses", which tells
    // the two tables apart.
    const Case cases[] = {
        {File(9, 3, 24), {{}, {}, Said({"Failed to calculate line addresses"})}},
        {File(9, 3, 8),
         {{},
          {},
          {},
          Said({"Failed to calculate line addresses"}),
          Said({"Failed to convert bitmap from 8 bit to 24 bit"}),
          Said({"Failed to calculate bitmap line addresses",
                "Failed to convert bitmap from 8 bit to 24 bit"})}},
        {File(9, 3, 4),
         {{},
          {},
          {},
          Said({"Failed to calculate line addresses"}),
          Said({"Failed to convert bitmap from 4 bit to 24 bit"}),
          Said({"Failed to calculate bitmap line addresses",
                "Failed to convert bitmap from 4 bit to 24 bit"})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.depth);
        const std::vector<uint8_t> bytes = BmpBytes(c.file);
        // The file's bytes are built before the sweep and shared by its runs, so the allocations
        // counted are those of BitmapDecode alone.
        SweepAllocationFailures(
            [&] {
                Bitmap* b = BitmapDecode(bytes.data(), bytes.size(), "x.bmp");
                BitmapFree(b);
                return b != nullptr;
            },
            c.failing);
    }
}

// ------------------------------------------------------------------ loading from files

class BitmapLoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The settings store of this run lives in its own folder; the install folder
        // it yields is whatever it is, since absolute names resolve as given.
        folder_ = new fs::path(fs::temp_directory_path() /
                               ("wavory-bitmap-test-" + std::to_string(::getpid())));
        // The folder must exist and XDG_CONFIG_HOME must point to it before InstallFolderLookup
        // runs, or the lookup would consult the settings of whoever runs the tests. The process id
        // in the folder's name keeps runs at the same time apart.
        fs::create_directories(*folder_ / "config");
        ::setenv("XDG_CONFIG_HOME", (*folder_ / "config").c_str(), 1);
        ASSERT_TRUE(InstallFolderLookup("Wavory"));
    }
    static void TearDownTestSuite() {
        // With an error code, remove_all does not throw, so a file that cannot be deleted does not
        // turn a passed run into a failure.
        std::error_code ignored;
        fs::remove_all(*folder_, ignored);
        delete folder_;
        folder_ = nullptr;
    }
    // Writes into the suite's folder and returns the full path, which is what the tests hand to
    // BitmapLoad and expect in reports. A name used before is written over, and it may include a
    // subfolder, which the caller creates first. EXPECT is used because a fatal ASSERT cannot be
    // used in a function that returns a value.
    static std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = (*folder_ / name).string();
        EXPECT_TRUE(BmpWriteFile(path, bytes));
        return path;
    }
    // Shared by the tests of the suite: set in SetUpTestSuite, deleted and set back to null in
    // TearDownTestSuite. Write and the tests dereference it without a check, so they may only run
    // between the two.
    static fs::path* folder_;
};

fs::path* BitmapLoadTest::folder_ = nullptr;

TEST_F(BitmapLoadTest, LoadsAFileByItsPath) {
    // One file of each depth, and the 8-bit one also has a short palette and a 124-byte header.
    // All three go to the same name, so each turn replaces the file before it.
    for (const BmpFile& f : {File(7, 5, 24), File(9, 3, 8, 16, 16, 124), File(3, 7, 4)}) {
        const std::string path = Write("good.bmp", BmpBytes(f));
        const long live = MemLiveCount();
        ReportLines reports;
        Bitmap* b = BitmapLoad(path.c_str());
        ExpectWellFormed24(b, f.width, f.height);
        if (b) {
            EXPECT_EQ(PixelsOf(b), BmpExpectedPixels(f));
        }
        EXPECT_TRUE(reports.Lines().empty());
        BitmapFree(b);
        EXPECT_EQ(MemLiveCount(), live);
    }
}

TEST_F(BitmapLoadTest, LoadsAFileLargerThanOneReadBuffer) {
    // A row is 903 bytes padded to 904, so the file holds 904 * 251 = 226904 pixel bytes and 54
    // header bytes, 226958 in all.
    const BmpFile f = File(301, 251, 24);  // about 227 KB: the read buffer grows twice
    const std::string path = Write("large.bmp", BmpBytes(f));
    Bitmap* b = BitmapLoad(path.c_str());
    ExpectWellFormed24(b, f.width, f.height);
    if (b) {
        EXPECT_EQ(PixelsOf(b), BmpExpectedPixels(f));
    }
    BitmapFree(b);
}

TEST_F(BitmapLoadTest, ReportsCarryTheResolvedPath) {
    // These 14 bytes are a complete file header with a wrong second letter, so it fails on the
    // letters. The next file has the right letters but only 4 bytes and fails on its length. The
    // third is cut at 60, which leaves 6 of its 48 pixel bytes.
    const std::string bad = Write("bad.bmp", {'B', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::string shortFile = Write("short.bmp", {'B', 'M', 1, 2});
    const std::string cut = Write("cut.bmp", Cut(BmpBytes(File(4, 4, 24)), 60));
    const std::string missing = (*folder_ / "missing.bmp").string();
    struct Case {
        std::string name;
        std::string message;
    };
    // A file that does not exist is reported by the path check, before any attempt to open it. A
    // relative name that is found nowhere appears in the report just as it was given.
    const Case cases[] = {
        {bad, "File is not a valid windows bitmap: " + bad},
        {shortFile, "Failed to read bitmap file header: " + shortFile},
        {cut, "Failed to read bitmap bits: " + cut},
        {missing, "Failed to validate file: " + missing},
        {"no such folder/none.bmp", "Failed to validate file: no such folder/none.bmp"},
    };
    for (const Case& c : cases) {
        ReportLines reports;
        const long live = MemLiveCount();
        EXPECT_EQ(BitmapLoad(c.name.c_str()), nullptr);
        EXPECT_EQ(reports.Lines(), Lines{kWhere + c.message});
        EXPECT_EQ(MemLiveCount(), live);
    }
    ReportLines reports;
    // Null is handled like a name that leads nowhere: the same message, with nothing after the
    // colon.
    EXPECT_EQ(BitmapLoad(nullptr), nullptr);
    EXPECT_EQ(reports.Lines(), Said({"Failed to validate file: "}));
}

TEST_F(BitmapLoadTest, ANameResolvesUnderTheInstallFolderFirst) {
    // The installer's record of the folder, in this run's own settings store.
    const fs::path install = *folder_ / "install";
    fs::create_directories(install / "Flags");
    StoreKey* key = nullptr;
    // The key and value written here are what InstallFolderLookup must find. The order matters:
    // store the value, close the key, look it up again, and only then load by a relative name,
    // since the lookup made for the suite ran before the value existed.
    ASSERT_TRUE(StoreCreate(StoreMachine, "SOFTWARE\\Tarnhollow\\Wavory", &key));
    ASSERT_TRUE(StoreSetString(key, "InstallPath", install.c_str()));
    StoreClose(key);
    ASSERT_TRUE(InstallFolderLookup("Wavory"));

    // The name is relative, and the file exists only below the install folder, so a successful
    // load shows that the folder was put in front of it.
    const std::string name = std::string("Flags") + kPathSep + "flag.bmp";
    const BmpFile f = File(3, 3, 24);
    Write("install/Flags/flag.bmp", BmpBytes(f));
    Bitmap* b = BitmapLoad(name.c_str());
    ExpectWellFormed24(b, 3, 3);
    BitmapFree(b);

    // The same name now leads to a file of two bytes. Its report must show the full path below the
    // install folder rather than the relative name the caller passed.
    Write("install/Flags/flag.bmp", {'B', 'M'});
    ReportLines reports;
    EXPECT_EQ(BitmapLoad(name.c_str()), nullptr);
    EXPECT_EQ(reports.Lines(),
              Lines{kWhere + "Failed to read bitmap file header: " + (install / name).string()});

    // Replaces the recorded path and repeats the lookup, so that later tests of the suite do not
    // go on resolving names below this test's folder.
    StoreCreate(StoreMachine, "SOFTWARE\\Tarnhollow\\Wavory", &key);
    StoreSetString(key, "InstallPath", "");
    StoreClose(key);
    InstallFolderLookup("Wavory");
}

TEST_F(BitmapLoadTest, AFileThatCannotBeOpenedIsReported) {
    // Run out of file descriptors, which stops even a privileged user from opening it.
    const std::string path = Write("closed.bmp", BmpBytes(File(2, 2, 24)));
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Only the soft limit is lowered and the hard limit kept, so the process is allowed to raise
    // it again afterwards.
    rlimit tight = saved;
    tight.rlim_cur = 32;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // Opens the same file over and over until fopen fails, which means that no descriptor is left.
    // The streams are kept so that they can all be closed again.
    std::vector<std::FILE*> held;
    while (std::FILE* f = std::fopen(path.c_str(), "rb")) held.push_back(f);
    ReportLines reports;
    Bitmap* b = BitmapLoad(path.c_str());
    // The streams are closed and the limit restored before anything is checked, so that a failing
    // check, or a later test, has descriptors to work with.
    for (std::FILE* f : held) std::fclose(f);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(b, nullptr);
    BitmapFree(b);
    // The file exists, so it must pass the check that a missing file fails, even with no
    // descriptor free, and be reported by the next step, the opening.
    EXPECT_EQ(reports.Lines(), Lines{kWhere + "Failed to open file: " + path});
}

TEST_F(BitmapLoadTest, EveryAllocationFailureIsReportedAndCleanedUp) {
    // The file is small, so its bytes take a single allocation, the first in the table. The other
    // six are those of BitmapDecode for an 8-bit file, in the same order, and the load must
    // succeed at n = 8.
    const std::string path = Write("sweep.bmp", BmpBytes(File(5, 3, 8, 16, 16)));
    SweepAllocationFailures(
        [&] {
            Bitmap* b = BitmapLoad(path.c_str());
            BitmapFree(b);
            return b != nullptr;
        },
        {
            {},  // the file's bytes
            {},  // record
            {},  // palette
            {},  // pixels
            Said({"Failed to calculate line addresses"}),
            Said({"Failed to convert bitmap from 8 bit to 24 bit"}),
            Said({"Failed to calculate bitmap line addresses",
                  "Failed to convert bitmap from 8 bit to 24 bit"}),
        });
}

// ------------------------------------------------------------------ conversion

// A palette bitmap built by hand (BitmapCreate makes no 4-bit ones), from the same
// pattern as the test files, with every row's padding set to 0xAB.
Bitmap* PaletteBitmap(int32_t width, int32_t height, int32_t depth) {
    // The parts come from MemAlloc, like those BitmapCreate makes, so BitmapFree can release the
    // result and the live count covers it. These allocations come before a test calls MemFailAt
    // and so are not among those it counts.
    Bitmap* b = static_cast<Bitmap*>(MemAlloc(sizeof(Bitmap)));
    b->width = width;
    b->height = height;
    b->depth = depth;
    b->pitch = BmpRowBytes(width, depth);
    b->bitsSize = b->pitch * height;
    // Four bytes for each palette entry: 16 entries take 64 bytes and 256 take 1024.
    b->palette = static_cast<uint8_t*>(MemAlloc(depth == 4 ? 64 : 1024));
    for (uint32_t i = 0; i < (depth == 4 ? 16u : 256u); ++i) BmpPaletteEntry(i, b->palette + 4 * i);
    b->bits = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(b->bitsSize)));
    // The fill has to come before the pixels. What the pixels do not cover keeps 0xAB, so padding
    // that a conversion carries over shows in the check for zero padding.
    std::memset(b->bits, 0xAB, static_cast<size_t>(b->bitsSize));
    const uint32_t entries = depth == 4 ? 16 : 256;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t index = static_cast<uint8_t>(BmpIndexAt(x, y, entries));
            uint8_t* row = b->bits + y * b->pitch;
            // At 4 bits the left pixel is the high half of the byte. An even x writes its index
            // there and F in the low half, and the odd x after it replaces the low half: indexes 3
            // and 9 give 3F, then 39. Columns must therefore be written from left to right. With
            // an odd width the last F stays, and the conversion must not read it as a pixel.
            if (depth == 8)
                row[x] = index;
            else if (x % 2 == 0)
                row[x / 2] = static_cast<uint8_t>(index << 4 | 0x0F);
            else
                row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0xF0) | index);
        }
    b->lines = static_cast<uint8_t**>(MemAlloc(sizeof(uint8_t*) * height));
    for (int32_t y = 0; y < height; ++y) b->lines[y] = b->bits + y * b->pitch;
    return b;
}

TEST(BitmapConvert, PaletteIndexesBecomeBlueGreenRed) {
    for (int32_t depth : {8, 4}) {
        // For 4 bits, 1, 5 and 9 end in the middle of a byte and 2 fills its byte. Once converted,
        // the rows need 1, 2, 1 and 1 bytes of padding.
        for (int32_t width : {1, 2, 5, 9}) {
            SCOPED_TRACE(std::to_string(depth) + "-bit width " + std::to_string(width));
            Bitmap* b = PaletteBitmap(width, 3, depth);
            ReportLines reports;
            EXPECT_TRUE(depth == 8 ? BitmapConvert8To24(b) : BitmapConvert4To24(b));
            // Checks the whole record, not just the pixels: depth, pitch, byte count and line
            // table must match the new layout, and the palette must be gone.
            ExpectWellFormed24(b, width, 3);
            EXPECT_EQ(PixelsOf(b), BmpExpectedPixels(File(width, 3, static_cast<uint16_t>(depth))));
            // Padding after conversion is defined: zero.
            for (int32_t y = 0; y < 3; ++y)
                for (int32_t i = 3 * width; i < b->pitch; ++i) EXPECT_EQ(b->lines[y][i], 0);
            EXPECT_TRUE(reports.Lines().empty());
            BitmapFree(b);
        }
    }
    // A bitmap made by BitmapCreate converts the same way.
    Bitmap* b = BitmapCreate(2, 1, 8);
    // Entry 200 starts at 200 * 4 = 800. Only the two entries in use are filled in. The first
    // pixel has index 200 and the second index 0, so the result must be the first three bytes of
    // entry 200, then those of entry 0, with each fourth byte dropped.
    BmpPaletteEntry(0, b->palette);
    BmpPaletteEntry(200, b->palette + 800);
    b->bits[0] = 200;
    b->bits[1] = 0;
    ASSERT_TRUE(BitmapConvert8To24(b));
    uint8_t e200[4], e0[4];
    BmpPaletteEntry(200, e200);
    BmpPaletteEntry(0, e0);
    EXPECT_EQ(PixelsOf(b), (std::vector<uint8_t>{e200[0], e200[1], e200[2], e0[0], e0[1], e0[2]}));
    BitmapFree(b);
}

TEST(BitmapConvert, RefusesWhatItCannotConvertAndLeavesItUnchanged) {
    struct Case {
        const char* name;
        int32_t depth;     // of the bitmap handed over
        bool to8;          // BitmapConvert8To24, else 4To24
        const char* part;  // "palette" or "bits" removed, or null
        const char* message;
    };
    const Case cases[] = {
        {"24-bit to 8", 24, true, nullptr, "Attempt to convert bitmap which is not 8-bit"},
        {"4-bit to 8", 4, true, nullptr, "Attempt to convert bitmap which is not 8-bit"},
        {"8-bit to 4", 8, false, nullptr, "Attempt to convert bitmap which is not 4-bit"},
        {"8-bit without palette", 8, true, "palette", "Invalid bitmap"},
        {"8-bit without pixels", 8, true, "bits", "Invalid bitmap"},
        {"4-bit without palette", 4, false, "palette", "Invalid bitmap"},
        {"4-bit without pixels", 4, false, "bits", "Invalid bitmap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap* b = c.depth == 24 ? BitmapCreate(3, 3, 24) : PaletteBitmap(3, 3, c.depth);
        uint8_t* keep = nullptr;
        if (c.part) {
            // A reference to the record's own pointer, so that setting it to null removes that
            // part from the bitmap. The address stays in keep and is put back before BitmapFree,
            // which would otherwise not see the block.
            uint8_t*& field = std::strcmp(c.part, "palette") == 0 ? b->palette : b->bits;
            keep = field;
            field = nullptr;
        }
        // Taken after the part was removed, so the comparison is with what the conversion was
        // handed. It covers the record's fields and pointers, not the pixel bytes behind them.
        const Bitmap before = *b;
        ReportLines reports;
        EXPECT_FALSE(c.to8 ? BitmapConvert8To24(b) : BitmapConvert4To24(b));
        EXPECT_EQ(reports.Lines(), Said({c.message}));
        EXPECT_EQ(std::memcmp(&before, b, sizeof before), 0);
        if (c.part) {
            uint8_t*& field = std::strcmp(c.part, "palette") == 0 ? b->palette : b->bits;
            field = keep;
        }
        BitmapFree(b);
    }
    ReportLines reports;
    EXPECT_FALSE(BitmapConvert8To24(nullptr));
    EXPECT_FALSE(BitmapConvert4To24(nullptr));
    // The conversions write "parameters" with a small p, unlike BitmapCreate, BitmapFill and the
    // blits, and the comparison is exact.
    EXPECT_EQ(reports.Lines(), Said({"Invalid parameters", "Invalid parameters"}));
}

TEST(BitmapConvert, RefusesA24BitSizeBeyondA32BitCount) {
    // Only the header fields matter: the size is refused before the pixels are read.
    Bitmap* b = PaletteBitmap(2, 2, 8);
    // 40000 x 20000 would fit as 8 bits but takes 2.4 billion bytes as 24. The second size is the
    // largest the fields can hold, so its product must not be worked out in 32 bits.
    for (auto size : {std::pair<int32_t, int32_t>{40000, 20000}, {INT32_MAX, INT32_MAX}}) {
        b->width = size.first;
        b->height = size.second;
        const Bitmap before = *b;
        ReportLines reports;
        const long calls = MemCallCount();
        EXPECT_FALSE(BitmapConvert8To24(b));
        // An unchanged call count shows that the size is refused before a buffer is asked for, as
        // BitmapDecode does with files.
        EXPECT_EQ(MemCallCount(), calls);
        EXPECT_EQ(reports.Lines(),
                  Said({("Bitmap of " + std::to_string(size.first) + " x " +
                         std::to_string(size.second) + " pixels is too large for 24 bits")
                            .c_str()}));
        EXPECT_EQ(std::memcmp(&before, b, sizeof before), 0);
    }
    // The true size goes back before the release, so that the record again describes the 2 x 2
    // buffers it owns.
    b->width = 2;
    b->height = 2;
    BitmapFree(b);
}

TEST(BitmapConvert, AllocationFailures) {
    const long live = MemLiveCount();
    {
        // The new pixel buffer: the bitmap stays as it was, palette and all.
        Bitmap* b = PaletteBitmap(5, 3, 8);
        const Bitmap before = *b;
        ReportLines reports;
        // The first allocation of the conversion is the new pixel buffer. Nothing may have been
        // given up by then, so the record is compared whole. The conversion adds no line of its
        // own here: its callers report that the conversion failed.
        MemFailAt(1);
        EXPECT_FALSE(BitmapConvert8To24(b));
        MemFailAt(0);
        EXPECT_EQ(reports.Warned(), Lines{"Out of Memory!"});
        EXPECT_TRUE(reports.Lines().empty());
        EXPECT_EQ(std::memcmp(&before, b, sizeof before), 0);
        BitmapFree(b);
    }
    {
        // The new line table: 24 bits without lines, released by its owner.
        Bitmap* b = PaletteBitmap(5, 3, 4);
        ReportLines reports;
        // The second allocation is the line table. By then the new pixels are in place and the
        // palette is released, so there is no way back to 4 bits. The caller gets false together
        // with a valid 24-bit record that has no lines: 5 pixels, pitch 16.
        MemFailAt(2);
        EXPECT_FALSE(BitmapConvert4To24(b));
        MemFailAt(0);
        EXPECT_EQ(reports.Warned(), Lines{"Out of Memory!"});
        EXPECT_EQ(reports.Lines(), Said({"Failed to calculate bitmap line addresses"}));
        EXPECT_EQ(b->depth, 24);
        EXPECT_EQ(b->palette, nullptr);
        EXPECT_EQ(b->lines, nullptr);
        EXPECT_EQ(b->pitch, 16);
        BitmapFree(b);
    }
    EXPECT_EQ(MemLiveCount(), live);
}

// ------------------------------------------------------------------ fill

TEST(BitmapFill, BlackClearsEverythingAColourOnlyThePixels) {
    const uint8_t black[3] = {0, 0, 0};
    // The last byte is zero on purpose: a colour counts as black only if all three bytes are zero.
    const uint8_t colour[3] = {1, 2, 0};
    for (const uint8_t* c : {static_cast<const uint8_t*>(nullptr), black, colour}) {
        for (int32_t width : {1, 4, 5}) {
            Bitmap* b = BitmapCreate(width, 3, 24);
            std::memset(b->bits, 0x5C, static_cast<size_t>(b->bitsSize));
            ReportLines reports;
            BitmapFill(b, c);
            EXPECT_TRUE(reports.Lines().empty());
            // Compares pointers, not colours: both null and the black array are expected to clear
            // the bitmap.
            const bool clears = c != colour;
            for (int32_t y = 0; y < 3; ++y)
                for (int32_t i = 0; i < b->pitch; ++i) {
                    // At width 5 a row has 16 bytes. A colour writes bytes 0 to 14 and leaves byte
                    // 15 at 0x5C, while black sets all 16 to zero. Code that relies on the padding
                    // after a fill must know which of the two it asked for.
                    uint8_t want = clears ? 0 : (i < 3 * width ? colour[i % 3] : 0x5C);
                    ASSERT_EQ(b->lines[y][i], want)
                        << "width " << width << " row " << y << " byte " << i;
                }
            BitmapFree(b);
        }
    }
}

TEST(BitmapFill, RefusalsAndEmptyBitmaps) {
    const uint8_t colour[3] = {9, 8, 7};
    {
        ReportLines reports;
        BitmapFill(nullptr, colour);
        EXPECT_EQ(reports.Lines(), Said({"Invalid Parameters"}));
    }
    {
        Bitmap* b = BitmapCreate(3, 3, 24);
        uint8_t* bits = b->bits;
        // The pixels are detached and put back below, so that BitmapFree still releases them.
        b->bits = nullptr;
        ReportLines reports;
        BitmapFill(b, nullptr);
        EXPECT_EQ(reports.Lines(), Said({"Invalid Bitmap"}));
        b->bits = bits;
        BitmapFree(b);
    }
    {
        // Three bytes a pixel would overrun an 8-bit bitmap's rows; black may clear it.
        Bitmap* b = BitmapCreate(5, 2, 8);
        std::memset(b->bits, 0x11, static_cast<size_t>(b->bitsSize));
        ReportLines reports;
        BitmapFill(b, colour);
        EXPECT_EQ(reports.Lines(), Said({"Attempt to fill bitmap which is not 24-bit"}));
        for (int32_t i = 0; i < b->bitsSize; ++i) EXPECT_EQ(b->bits[i], 0x11);
        BitmapFill(b, nullptr);
        for (int32_t i = 0; i < b->bitsSize; ++i) EXPECT_EQ(b->bits[i], 0);
        BitmapFree(b);
    }
    // Bitmaps without pixels are valid, so a fill returns without a report, for a colour as for
    // black. This is kept apart from a bitmap whose pixel pointer is missing.
    for (auto size : {std::pair<int32_t, int32_t>{0, 3}, {3, 0}, {0, 0}}) {
        Bitmap* b = BitmapCreate(size.first, size.second, 24);
        ReportLines reports;
        BitmapFill(b, colour);
        BitmapFill(b, nullptr);
        EXPECT_TRUE(reports.Lines().empty());
        BitmapFree(b);
    }
}

// One colour everywhere is told apart from a single byte differing anywhere, in the first
// row (the row against itself) or in a later one (against the first); padding and
// narrower depths do not count.
TEST(BitmapUniform, OneDifferingByteAnywhereIsSeen) {
    const uint8_t colour[3] = {7, 200, 31};
    for (int32_t width : {1, 2, 5}) {
        for (int32_t height : {1, 3}) {
            Bitmap* b = BitmapCreate(width, height, 24);
            ASSERT_NE(b, nullptr);
            BitmapFill(b, colour);
            for (int32_t y = 0; y < height; ++y)  // the padding differs from the pixels
                for (int32_t i = 3 * width; i < b->pitch; ++i) b->lines[y][i] = 0xEE;
            uint8_t got[3] = {0, 0, 0};
            ASSERT_TRUE(BitmapUniform(b, got)) << width << " x " << height;
            EXPECT_EQ(std::memcmp(got, colour, 3), 0);
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t i = 0; i < 3 * width; ++i) {
                    // A single pixel is of one colour whatever its bytes, so changing one of them
                    // would still rightly give true.
                    if (width == 1 && height == 1) continue;
                    // One byte is raised by one and put back after the check, so each position is
                    // tested on a bitmap that is otherwise of one colour.
                    ++b->lines[y][i];
                    EXPECT_FALSE(BitmapUniform(b, got))
                        << width << " x " << height << ", row " << y << " byte " << i;
                    --b->lines[y][i];
                }
            }
            BitmapFree(b);
        }
    }
    uint8_t got[3];
    EXPECT_FALSE(BitmapUniform(nullptr, got));
    // An 8-bit bitmap and two without pixels. Where there are bytes they are all zero, so the
    // answer false must come from the depth or the size and not from differing content.
    for (auto shape : {std::array<int32_t, 3>{4, 2, 8}, {0, 3, 24}, {3, 0, 24}}) {
        Bitmap* b = BitmapCreate(shape[0], shape[1], shape[2]);
        if (b) std::memset(b->bits, 0, static_cast<size_t>(b->bitsSize));
        EXPECT_FALSE(BitmapUniform(b, got)) << shape[0] << " x " << shape[1] << " x " << shape[2];
        BitmapFree(b);
    }
}

// ------------------------------------------------------------------ blit

// What a clipped copy must do, worked out pixel by pixel from the rectangles'
// intersection with both bitmaps, on a copy of the destination's bytes.
std::vector<uint8_t> ModelBlit(const Bitmap* dst, int64_t dx, int64_t dy, int64_t w, int64_t h,
                               const Bitmap* src, int64_t sx, int64_t sy) {
    std::vector<uint8_t> out(dst->bits, dst->bits + dst->bitsSize);
    // Gives the part of a rectangle, counted from its own start, that lies inside both bitmaps on
    // one axis. With d = -3, s = 2, n = 10 and sizes 13 and 10 it runs from 3 up to 8: source 5 to
    // 9 goes to destination 0 to 4. The 64-bit values let INT32_MIN be negated without overflow.
    // If to is not above from, nothing is copied.
    auto range = [](int64_t d, int64_t s, int64_t n, int64_t dSize, int64_t sSize) {
        int64_t from = std::max<int64_t>({0, -d, -s});
        int64_t to = std::min<int64_t>({n, dSize - d, sSize - s});
        return std::pair<int64_t, int64_t>{from, to};
    };
    auto [x0, x1] = range(dx, sx, w, dst->width, src->width);
    auto [y0, y1] = range(dy, sy, h, dst->height, src->height);
    for (int64_t j = y0; j < y1; ++j)
        for (int64_t i = x0; i < x1; ++i)
            std::memcpy(&out[(dy + j) * dst->pitch + 3 * (dx + i)],
                        src->lines[sy + j] + 3 * (sx + i), 3);
    return out;
}

TEST(BitmapBlit, ClipsOnBothSidesAndWritesOnlyPixelBytes) {
    // The source is 10 x 7 and the destinations are 13 x 9, so using the wrong bitmap's size, or
    // width for height, gives a different result.
    Bitmap* src = Patterned(10, 7, 3);
    // Positions far outside, just outside, on the edge and inside, with the two ends of the 32-bit
    // range, where position plus size overflows if added in 32 bits.
    const int32_t positions[] = {INT32_MIN, -11, -3, -1, 0, 2, 9, 12, INT32_MAX};
    const int32_t sizes[] = {INT32_MIN, -1, 0, 1, 4, 10, 15, INT32_MAX};
    int checked = 0;
    for (int32_t d : positions)
        for (int32_t s : positions)
            for (int32_t n : sizes)
                for (int axis = 0; axis < 2; ++axis) {
                    Bitmap* dst = Patterned(13, 9, 200);
                    // One axis takes the values of the loops while the other stays at destination
                    // 1, source 2, size 3, which is inside both bitmaps. That makes 9 * 9 * 8 * 2
                    // = 1296 copies, far fewer than all pairs of axes would need.
                    int32_t dx = axis ? 1 : d, sx = axis ? 2 : s, w = axis ? 3 : n;
                    int32_t dy = axis ? d : 1, sy = axis ? s : 2, h = axis ? n : 3;
                    // The model must run before the copy, as it starts from the destination's
                    // present bytes.
                    const std::vector<uint8_t> want = ModelBlit(dst, dx, dy, w, h, src, sx, sy);
                    ReportLines reports;
                    // A rectangle with nothing to copy is a success too, including zero and
                    // negative sizes. The comparison below covers the padding, which must keep its
                    // pattern.
                    ASSERT_TRUE(BitmapBlit(dst, dx, dy, w, h, src, sx, sy));
                    ASSERT_EQ(std::vector<uint8_t>(dst->bits, dst->bits + dst->bitsSize), want)
                        << "d " << dx << "," << dy << " size " << w << "x" << h << " s " << sx
                        << "," << sy;
                    EXPECT_TRUE(reports.Lines().empty());
                    BitmapFree(dst);
                    ++checked;
                }
    BitmapFree(src);
    EXPECT_GT(checked, 0);
}

TEST(BitmapBlit, NegativeDestinationCopiesTheVisibleCorner) {
    Bitmap* src = Patterned(10, 10, 1);
    Bitmap* dst = Patterned(20, 20, 2);
    const std::vector<uint8_t> before(dst->bits, dst->bits + dst->bitsSize);
    EXPECT_TRUE(BitmapBlit(dst, -5, -5, 10, 10, src, 0, 0));
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const uint8_t* got = dst->lines[y] + 3 * x;
            // Five columns and five rows are cut off, so destination (0, 0) shows source (5, 5),
            // and the copy reaches up to destination (4, 4). Pixels elsewhere are compared with
            // what was there before.
            const uint8_t* want = (x < 5 && y < 5) ? src->lines[y + 5] + 3 * (x + 5)
                                                   : &before[y * dst->pitch + 3 * x];
            ASSERT_EQ(std::memcmp(got, want, 3), 0) << x << "," << y;
        }
    const std::vector<uint8_t> after(dst->bits, dst->bits + dst->bitsSize);
    EXPECT_TRUE(BitmapBlit(dst, 20, 0, 10, 10, src, 0, 0));  // just beyond the right edge
    EXPECT_EQ(std::vector<uint8_t>(dst->bits, dst->bits + dst->bitsSize), after);
    BitmapFree(src);
    BitmapFree(dst);
}

TEST(BitmapBlit, WithinOneBitmapMovesOverlappingRectangles) {
    // The shifts go both ways on each axis and also mix them, so that neither a fixed row order
    // nor a fixed byte order within a row would pass. A shift of zero copies the rectangle onto
    // itself.
    for (auto shift : {std::pair<int32_t, int32_t>{1, 1}, {-1, -1}, {2, -1}, {-2, 1}, {0, 0}}) {
        Bitmap* b = Patterned(9, 8, 5);
        Bitmap* copy = Patterned(9, 8, 5);
        // The model reads from a second, equal bitmap, which gives the result of a copy whose
        // source is read in full before anything is written. With a shift of (1, 1) the two 5 x 4
        // rectangles share 4 x 3 pixels.
        const std::vector<uint8_t> want =
            ModelBlit(b, 2 + shift.first, 2 + shift.second, 5, 4, copy, 2, 2);
        EXPECT_TRUE(BitmapBlit(b, 2 + shift.first, 2 + shift.second, 5, 4, b, 2, 2));
        EXPECT_EQ(std::vector<uint8_t>(b->bits, b->bits + b->bitsSize), want)
            << shift.first << "," << shift.second;
        BitmapFree(b);
        BitmapFree(copy);
    }
}

TEST(BitmapBlit, Refusals) {
    Bitmap* a = Patterned(4, 4, 1);
    Bitmap* b = Patterned(4, 4, 2);
    Bitmap* narrow = BitmapCreate(4, 4, 8);
    struct Case {
        const char* name;
        std::function<bool()> call;
        const char* message;
    };
    const Case cases[] = {
        {"null destination", [&] { return BitmapBlit(nullptr, 0, 0, 2, 2, a, 0, 0); },
         "Invalid Parameters"},
        {"null source", [&] { return BitmapBlit(a, 0, 0, 2, 2, nullptr, 0, 0); },
         "Invalid Parameters"},
        {"8-bit destination", [&] { return BitmapBlit(narrow, 0, 0, 2, 2, a, 0, 0); },
         "Attempt to blit bitmap which is not 24-bit"},
        {"8-bit source", [&] { return BitmapBlit(a, 0, 0, 2, 2, narrow, 0, 0); },
         "Attempt to blit bitmap which is not 24-bit"},
        {"stretch null destination",
         [&] { return BitmapStretchBlit(nullptr, 0, 0, 2, 2, a, 0, 0, 2, 2); },
         "Invalid Parameters"},
        {"stretch null source",
         [&] { return BitmapStretchBlit(a, 0, 0, 2, 2, nullptr, 0, 0, 2, 2); },
         "Invalid Parameters"},
        {"stretch 8-bit", [&] { return BitmapStretchBlit(narrow, 0, 0, 2, 2, a, 0, 0, 2, 2); },
         "Attempt to blit bitmap which is not 24-bit"},
    };
    // Bitmap a is the valid destination in several of the refused calls, so unchanged bytes show
    // that the refusal comes before any writing.
    const std::vector<uint8_t> before(a->bits, a->bits + a->bitsSize);
    for (const Case& c : cases) {
        ReportLines reports;
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(reports.Lines(), Said({c.message})) << c.name;
    }
    EXPECT_EQ(std::vector<uint8_t>(a->bits, a->bits + a->bitsSize), before);

    // Without a line table: reported once the copy would touch pixels, not before.
    uint8_t** lines = b->lines;
    b->lines = nullptr;
    {
        ReportLines reports;
        // A width of 0 leaves nothing to copy and succeeds although b has no line table, so the
        // empty rectangle is settled first. The four calls after it do touch pixels and must each
        // report once, with b as source and as destination.
        EXPECT_TRUE(BitmapBlit(a, 0, 0, 0, 2, b, 0, 0));
        EXPECT_TRUE(BitmapStretchBlit(a, 0, 0, 0, 2, b, 0, 0, 2, 2));
        EXPECT_TRUE(reports.Lines().empty());
        EXPECT_FALSE(BitmapBlit(a, 0, 0, 2, 2, b, 0, 0));
        EXPECT_FALSE(BitmapBlit(b, 0, 0, 2, 2, a, 0, 0));
        EXPECT_FALSE(BitmapStretchBlit(a, 0, 0, 2, 2, b, 0, 0, 2, 2));
        EXPECT_FALSE(BitmapStretchBlit(b, 0, 0, 2, 2, a, 0, 0, 2, 2));
        EXPECT_EQ(reports.Lines(),
                  Said({"Invalid bitmap line addresses", "Invalid bitmap line addresses",
                        "Invalid bitmap line addresses", "Invalid bitmap line addresses"}));
    }
    // Gives the line table back so that BitmapFree releases it.
    b->lines = lines;
    BitmapFree(a);
    BitmapFree(b);
    BitmapFree(narrow);
}

// ------------------------------------------------------------------ stretch blit

// A source whose pixel (x, y) holds x in its blue and green bytes and y in its red byte.
Bitmap* Coordinates(int32_t width, int32_t height) {
    Bitmap* b = BitmapCreate(width, height, 24);
    std::memset(b->bits, 0xEE, static_cast<size_t>(b->bitsSize));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            b->lines[y][3 * x] = static_cast<uint8_t>(x);
            // Column 300 is stored as 44 and 1, since 300 = 256 + 44. Column numbers repeat after
            // 65536 columns and row numbers after 256 rows, which matters for the very large
            // sources below.
            b->lines[y][3 * x + 1] = static_cast<uint8_t>(x >> 8);
            b->lines[y][3 * x + 2] = static_cast<uint8_t>(y);
        }
    return b;
}

// Reads back the source column that a destination pixel was taken from: bytes 44 and 1 give 44 +
// 256 = 300. This works for a pixel copied from a bitmap made by Coordinates, not for one that
// still holds its old pattern.
int32_t SourceX(const Bitmap* b, int32_t x, int32_t y) {
    return b->lines[y][3 * x] | b->lines[y][3 * x + 1] << 8;
}
int32_t SourceY(const Bitmap* b, int32_t x, int32_t y) { return b->lines[y][3 * x + 2]; }

TEST(BitmapStretchBlit, SamplesTheNearestLowerSourcePixel) {
    struct Case {
        int32_t sw, sh, sx, sy, srcW, srcH;  // source rectangle inside a srcW x srcH source
        int32_t dw, dh;
    };
    const Case cases[] = {
        {2, 2, 0, 0, 2, 2, 4, 4},  // each pixel a 2 x 2 block
        {4, 1, 0, 0, 4, 1, 3, 1},  // xStep 5461: columns 0, 1, 2
        {37, 23, 0, 0, 37, 23, 11, 17}, {5, 7, 3, 2, 9, 9, 13, 3}, {1, 1, 4, 4, 5, 5, 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " +
                     std::to_string(c.dw) + "x" + std::to_string(c.dh));
        Bitmap* src = Coordinates(c.srcW, c.srcH);
        Bitmap* dst = Patterned(c.dw, c.dh, 9);
        ReportLines reports;
        ASSERT_TRUE(BitmapStretchBlit(dst, 0, 0, c.dw, c.dh, src, c.sx, c.sy, c.sw, c.sh));
        EXPECT_TRUE(reports.Lines().empty());
        // The expected step is the size ratio in 4096ths, cut off to a whole number: 4 to 3 gives
        // 5461, and 2 * 5461 / 4096 is column 2. Enlarging 2 to 4 gives 2048, so the columns are
        // 0, 0, 1, 1. The model must cut off at the same point as the code, because a rounded step
        // could select another pixel.
        const int64_t xStep = static_cast<int64_t>(double(c.sw) / c.dw * 4096);
        const int64_t yStep = static_cast<int64_t>(double(c.sh) / c.dh * 4096);
        for (int32_t r = 0; r < c.dh; ++r)
            for (int32_t j = 0; j < c.dw; ++j) {
                ASSERT_EQ(SourceX(dst, j, r), c.sx + j * xStep / 4096) << j << "," << r;
                ASSERT_EQ(SourceY(dst, j, r), c.sy + r * yStep / 4096) << j << "," << r;
            }
        BitmapFree(src);
        BitmapFree(dst);
    }
    // The two cases named above, written out.
    Bitmap* src = Coordinates(4, 1);
    Bitmap* dst = BitmapCreate(3, 1, 24);
    BitmapStretchBlit(dst, 0, 0, 3, 1, src, 0, 0, 4, 1);
    EXPECT_EQ(SourceX(dst, 0, 0), 0);
    EXPECT_EQ(SourceX(dst, 1, 0), 1);
    EXPECT_EQ(SourceX(dst, 2, 0), 2);
    BitmapFree(src);
    BitmapFree(dst);
}

TEST(BitmapStretchBlit, ClipsTheDestinationAndWritesOnlyInside) {
    Bitmap* src = Coordinates(2, 2);
    {
        // Left and top clip: the stepping restarts at the advanced source position.
        Bitmap* dst = Patterned(4, 4, 7);
        const std::vector<uint8_t> before(dst->bits, dst->bits + dst->bitsSize);
        ASSERT_TRUE(BitmapStretchBlit(dst, -2, -1, 4, 4, src, 0, 0, 2, 2));
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                // Of the 4 x 4 rectangle placed at (-2, -1), two columns and one row are cut off,
                // which leaves columns 0 to 1 and rows 0 to 2.
                if (x < 2 && y < 3) {
                    EXPECT_EQ(SourceX(dst, x, y), 1) << x << "," << y;  // 0 + trunc(2 * 0.5)
                    // The row cut off moves the source by trunc(0.5) = 0, and stepping starts
                    // again from there, so rows 0, 1 and 2 take source rows 0, 0 and 1. Had the
                    // steps been counted from the unclipped top, row 1 would take source row 1
                    // instead.
                    EXPECT_EQ(SourceY(dst, x, y), (y + 0) / 2)
                        << x << "," << y;  // trunc(1 * 0.5) = 0
                } else {
                    EXPECT_EQ(
                        std::memcmp(dst->lines[y] + 3 * x, &before[y * dst->pitch + 3 * x], 3), 0);
                }
            }
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t i = 12; i < dst->pitch; ++i)
                EXPECT_EQ(dst->lines[y][i], before[y * dst->pitch + i]);
        BitmapFree(dst);
    }
    {
        // Right and bottom clip into a 3 x 3 destination.
        Bitmap* dst = Patterned(3, 3, 8);
        const std::vector<uint8_t> before(dst->bits, dst->bits + dst->bitsSize);
        ASSERT_TRUE(BitmapStretchBlit(dst, 1, 1, 4, 4, src, 0, 0, 2, 2));
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 3; ++x) {
                if (x >= 1 && y >= 1) {
                    // Cutting at the right and bottom does not move the source start. Columns 1
                    // and 2 are the first two of the request, and at half a source pixel each they
                    // both show column 0.
                    EXPECT_EQ(SourceX(dst, x, y), (x - 1) / 2);
                    EXPECT_EQ(SourceY(dst, x, y), (y - 1) / 2);
                } else {
                    EXPECT_EQ(
                        std::memcmp(dst->lines[y] + 3 * x, &before[y * dst->pitch + 3 * x], 3), 0);
                }
            }
            for (int32_t i = 9; i < dst->pitch; ++i)
                EXPECT_EQ(dst->lines[y][i], before[y * dst->pitch + i]);
        }
        BitmapFree(dst);
    }
    {
        // Rectangles wholly outside, or empty: true, nothing written.
        Bitmap* dst = Patterned(3, 3, 4);
        const std::vector<uint8_t> before(dst->bits, dst->bits + dst->bitsSize);
        // Includes rectangles that end exactly at the left edge, such as x = -4 with width 4, and
        // that start exactly at the right or bottom edge. In the last but one, x plus width
        // exceeds the 32-bit range and must not wrap round into view.
        const int32_t outside[][4] = {
            {0, 0, 0, 3},
            {0, 0, 3, 0},
            {0, 0, -3, 3},
            {-5, 0, 4, 3},
            {0, -5, 3, 4},
            {3, 0, 3, 3},
            {0, 3, 3, 3},
            {-4, 0, 4, 3},
            {INT32_MAX, 0, INT32_MAX, 3},
            {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
        };
        for (const auto& o : outside) {
            ReportLines reports;
            EXPECT_TRUE(BitmapStretchBlit(dst, o[0], o[1], o[2], o[3], src, 0, 0, 2, 2));
            EXPECT_TRUE(reports.Lines().empty());
        }
        EXPECT_EQ(std::vector<uint8_t>(dst->bits, dst->bits + dst->bitsSize), before);
        BitmapFree(dst);
    }
    BitmapFree(src);
}

TEST(BitmapStretchBlit, HugeRequestsStayInsideBothBitmaps) {
    {
        // A destination request far wider than the bitmap, clipped on both sides.
        Bitmap* src = Coordinates(3, 2);
        Bitmap* dst = Patterned(5, 2, 1);
        // The request ends at column 10, so columns 0 to 4 lie near the end of a stretch more than
        // two billion pixels wide. The step, 3 / 2147483647 * 4096, cuts off to 0, so the clipped
        // start alone decides the source column. The test asks only that it lie inside the source.
        ASSERT_TRUE(BitmapStretchBlit(dst, -(INT32_MAX - 10), 0, INT32_MAX, 2, src, 0, 0, 3, 2));
        for (int32_t x = 0; x < 5; ++x) EXPECT_LT(SourceX(dst, x, 0), 3);
        BitmapFree(src);
        BitmapFree(dst);
    }
    {
        // Ratios beyond 2^19, where 12-bit fixed-point steps no longer fit 32 bits.
        Bitmap* src = Coordinates(1100000, 1);
        Bitmap* dst = BitmapCreate(2, 1, 24);
        ASSERT_TRUE(BitmapStretchBlit(dst, 0, 0, 2, 1, src, 0, 0, 1100000, 1));
        EXPECT_EQ(SourceX(dst, 0, 0), 0);
        // The ratio is 550000, and 550000 * 4096 = 2252800000 is above the 32-bit limit of
        // 2147483647. The pixel is compared with the source directly, because column numbers
        // repeat after 65536 and SourceX would not give 550000.
        EXPECT_EQ(std::memcmp(dst->lines[0] + 3, src->lines[0] + 3 * 550000, 3), 0);
        BitmapFree(src);
        BitmapFree(dst);
    }
    {
        Bitmap* src = Coordinates(1, 1100000);
        Bitmap* dst = BitmapCreate(1, 2, 24);
        ASSERT_TRUE(BitmapStretchBlit(dst, 0, 0, 1, 2, src, 0, 0, 1, 1100000));
        // The same on the other axis. Only the low byte of the row number is stored, and for
        // 550000 that is 112.
        EXPECT_EQ(dst->lines[1][2], static_cast<uint8_t>(550000));
        BitmapFree(src);
        BitmapFree(dst);
    }
}

TEST(BitmapStretchBlit, SourceRectangleMustLieInsideTheSource) {
    Bitmap* src = Coordinates(4, 3);
    Bitmap* dst = Patterned(4, 4, 1);
    // Measured against a 4 x 3 source. The source rectangle of a stretch is not clipped as
    // BitmapBlit clips its own: one column or row too many, as in {1, 0, 4, 3}, is refused. In the
    // last two, start plus size wraps round to a negative number in 32 bits, so a check on that
    // sum alone would let them through.
    const int32_t bad[][4] = {
        {-1, 0, 2, 2},
        {0, -1, 2, 2},
        {0, 0, 0, 2},
        {0, 0, 2, 0},
        {0, 0, -2, 2},
        {1, 0, 4, 3},
        {0, 1, 4, 3},
        {0, 0, 5, 3},
        {INT32_MAX, 0, INT32_MAX, 1},
        {0, INT32_MAX, 1, INT32_MAX},
    };
    const std::vector<uint8_t> before(dst->bits, dst->bits + dst->bitsSize);
    for (const auto& s : bad) {
        ReportLines reports;
        EXPECT_FALSE(BitmapStretchBlit(dst, 0, 0, 4, 4, src, s[0], s[1], s[2], s[3]));
        EXPECT_EQ(reports.Lines(),
                  Said({"Attempt to stretch blit bitmap with invalid source parameters"}));
    }
    EXPECT_EQ(std::vector<uint8_t>(dst->bits, dst->bits + dst->bitsSize), before);
    BitmapFree(src);
    BitmapFree(dst);
}

// ------------------------------------------------------------------ rectangles

// The colour-on-colour shrink of the desktop: counted from the top, pixel (x, y) takes
// source pixel (x * sw / dw, y * sh / dh); nothing is blended.
TEST(BitmapShrinkBlit, DropsRowsAndColumnsCountedFromTheTop) {
    struct Case {
        int32_t sw, sh, dw, dh;
    };
    // For 5 x 3 to 2 x 2 the columns are 0 and 5 / 2 = 2, and the rows 0 and 3 / 2 = 1, so the
    // bottom row is dropped. Counting rows from the bottom would drop the top one instead. Equal
    // sizes must give a plain copy.
    const Case cases[] = {
        {5, 3, 2, 2}, {7, 5, 7, 5}, {640, 480, 152, 112}, {3, 9, 1, 4}, {1, 1, 1, 1}};
    for (const Case& c : cases) {
        Bitmap* src = BitmapCreate(c.sw, c.sh, 24);
        Bitmap* dst = BitmapCreate(c.dw, c.dh, 24);
        ASSERT_TRUE(src && dst);
        // Each source pixel names its place: column in blue and green, row from the top
        // in red (small sizes stay unique; the large case checks the mapping modulo 256).
        for (int32_t y = 0; y < c.sh; ++y) {
            for (int32_t x = 0; x < c.sw; ++x) {
                // The line table starts with the bottom row, so row y from the top is lines[height
                // - 1 - y]. The destination is read with the same turn below.
                uint8_t* p = src->lines[c.sh - 1 - y] + 3 * x;
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(x >> 8);
                p[2] = static_cast<uint8_t>(y);
            }
        }
        EXPECT_TRUE(BitmapShrinkBlit(dst, src));
        for (int32_t y = 0; y < c.dh; ++y) {
            for (int32_t x = 0; x < c.dw; ++x) {
                const uint8_t* p = dst->lines[c.dh - 1 - y] + 3 * x;
                const int32_t sx = static_cast<int32_t>(int64_t{x} * c.sw / c.dw);
                const int32_t sy = static_cast<int32_t>(int64_t{y} * c.sh / c.dh);
                ASSERT_EQ(p[0] | (p[1] << 8), sx) << c.sw << "x" << c.sh << " at " << x << "," << y;
                ASSERT_EQ(p[2], static_cast<uint8_t>(sy))
                    << c.sw << "x" << c.sh << " at " << x << "," << y;
            }
        }
        BitmapFree(src);
        BitmapFree(dst);
    }
}

TEST(BitmapShrinkBlit, RefusesWhatIsNotTwo24BitBitmaps) {
    Bitmap* a = BitmapCreate(4, 4, 24);
    Bitmap* b = BitmapCreate(4, 4, 8);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(BitmapShrinkBlit(nullptr, a));
    EXPECT_FALSE(BitmapShrinkBlit(a, nullptr));
    // Both orders are tried, since the depth has to be checked on source and destination alike.
    EXPECT_FALSE(BitmapShrinkBlit(a, b));
    EXPECT_FALSE(BitmapShrinkBlit(b, a));
    BitmapFree(a);
    BitmapFree(b);
}

TEST(BitmapClip, RectAndRectPair) {
    const Rect bounds = {0, 0, 99, 49};
    struct Case {
        Rect rect, paired, clipped, pairedAfter;
    };
    // Each edge moved by the clip moves the paired edge by the same amount: a left edge going from
    // -5 to 0 takes the paired one from 0 to 5, and a right edge going from 120 to 99 takes 30 to
    // 9. A rectangle wholly outside ends with its right edge below its left, 150 and 99, and
    // callers must treat that as empty.
    const Case cases[] = {
        {{10, 10, 20, 20}, {0, 0, 10, 10}, {10, 10, 20, 20}, {0, 0, 10, 10}},
        {{-5, -3, 20, 20}, {0, 0, 25, 23}, {0, 0, 20, 20}, {5, 3, 25, 23}},
        {{90, 40, 120, 60}, {0, 0, 30, 20}, {90, 40, 99, 49}, {0, 0, 9, 9}},
        {{-10, -10, 200, 200}, {100, 100, 310, 310}, {0, 0, 99, 49}, {110, 110, 209, 159}},
        {{150, 60, 170, 70}, {0, 0, 20, 10}, {150, 60, 99, 49}, {0, 0, -51, -11}},  // empty
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         {0, 0, 0, 0},
         {0, 0, 99, 49},
         {INT32_MIN, INT32_MIN, INT32_MIN + 100, INT32_MIN + 50}},  // edges wrap, never trap
    };
    for (const Case& c : cases) {
        Rect r = c.rect;
        BitmapClipRect(&bounds, &r);
        EXPECT_EQ(std::memcmp(&r, &c.clipped, sizeof r), 0);
        // Both functions start from the same rectangle and must clip it alike. The pair version
        // moves its second argument along and returns the third, the clipped one.
        Rect r2 = c.rect, p = c.paired;
        EXPECT_EQ(BitmapClipRectPair(&bounds, &p, &r2), &r2);
        EXPECT_EQ(std::memcmp(&r2, &c.clipped, sizeof r2), 0);
        EXPECT_EQ(std::memcmp(&p, &c.pairedAfter, sizeof p), 0)
            << p.left << " " << p.top << " " << p.right << " " << p.bottom;
    }
}

// Every path of the row conversion to 32-bit pixels against the byte loop, for every
// length around the four-pixel step and every start offset of the source; the chosen
// path on the plain and the best engine path.
TEST(BitmapRowToBgrx, EveryPathEqualsThePlainLoop) {
    // Room for 80 pixels and 8 more bytes, while the longest row, 70 pixels from offset 3, ends at
    // byte 213.
    std::vector<uint8_t> bgr(3 * 80 + 8);
    uint32_t seed = 12345;
    for (uint8_t& b : bgr) {
        // A fixed start value gives the same bytes in each run, so a failure can be repeated. The
        // unsigned product wraps by definition, and the byte is taken from the middle bits, which
        // vary more than the lowest ones.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    // The chosen path is a setting of the whole process. It is saved here and restored after the
    // loops, so that tests run later are not left on the last path tried.
    const CpuPath before = CpuGetPath();
    for (CpuPath path : {kCpuPathPlain, CpuBestPath()}) {
        CpuSetPath(path);
        for (int32_t count = 0; count <= 70; ++count) {
            for (size_t offset = 0; offset < 4; ++offset) {
                // The 292 bytes exceed the 280 of the longest row, and what lies behind a row must
                // still hold 0xAB in both buffers, so a write past the end shows as a difference.
                std::vector<uint8_t> plain(4 * 72 + 4, 0xAB), chosen = plain, words = plain,
                                                              shuffled = plain;
                BitmapRowToBgrxPlain(bgr.data() + offset, plain.data(), count);
                BitmapRowToBgrx(bgr.data() + offset, chosen.data(), count);
                BitmapRowToBgrxWords(bgr.data() + offset, words.data(), count);
                ASSERT_EQ(chosen, plain) << count << " pixels from offset " << offset
                                         << " on path " << path;
                ASSERT_EQ(words, plain) << count << " pixels from offset " << offset;
                // This version returns whether it did the work, and its output is compared only if
                // it did. The other versions have to match in any case.
                if (BitmapRowToBgrxSsse3(bgr.data() + offset, shuffled.data(), count)) {
                    ASSERT_EQ(shuffled, plain) << count << " pixels from offset " << offset;
                }
            }
        }
    }
    CpuSetPath(before);
    const uint8_t one[3] = {1, 2, 3};
    uint8_t out[4] = {9, 9, 9, 9};
    BitmapRowToBgrxPlain(one, out, 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 3);
    // The fourth byte is written as zero, not left at 9. The loops above only compare the versions
    // with the byte loop, so these lines are what fixes the byte loop's own output.
    EXPECT_EQ(out[3], 0);
}

// The streamed conversion writes whole 64-byte lines its own way and the rest as the
// others do: every destination offset within a line (and the odd ones, which it leaves
// to the shuffle), lengths from none to several lines, each path against the byte loop,
// and nothing written outside the row.
TEST(BitmapRowToBgrx, StreamedRowsEqualThePlainLoopAtEveryAlignment) {
    constexpr int32_t kMost = 200;
    std::vector<uint8_t> room(4 * kMost + 256);
    // The next 64-byte boundary, 1 to 64 bytes into the buffer, so there is at least one byte in
    // front of it to catch a write that starts too early. The furthest row ends at 64 + 60 + 800 =
    // 924 of the 1056 bytes.
    uint8_t* const line = room.data() + (64 - reinterpret_cast<uintptr_t>(room.data()) % 64);
    const CpuPath before = CpuGetPath();
    for (CpuPath path : {kCpuPathPlain, kCpuPathSse41, kCpuPathAvx2, CpuBestPath()}) {
        // Leaves out paths above the best one this processor offers. This relies on the path
        // values rising from the plain one upwards.
        if (path > CpuBestPath()) continue;
        CpuSetPath(path);
        // Sixteen pixels fill one 64-byte line, so the lengths lie on and beside multiples of 16,
        // with a few in between and some too short to hold a whole line.
        for (int32_t count : {0, 1, 15, 16, 31, 32, 33, 47, 48, 49, 50, 51, 63, 64, 65, 100, 131,
                              kMost}) {
            // The row ends where its allocation does, so a read past it shows in the
            // sanitizer build.
            std::vector<uint8_t> bgr(3 * static_cast<size_t>(count));
            uint32_t seed = 777u + static_cast<uint32_t>(count);
            for (uint8_t& b : bgr) {
                seed = seed * 1103515245u + 12345u;
                b = static_cast<uint8_t>(seed >> 16);
            }
            // From a multiple of 4, whole pixels lead up to the next line: one pixel from offset
            // 60, fifteen from offset 4. From 1, 2 or 3 no number of 4-byte pixels ever reaches a
            // boundary.
            for (size_t at : {0, 1, 2, 3, 4, 8, 12, 16, 28, 32, 44, 48, 52, 60}) {
                std::fill(room.begin(), room.end(), 0xAB);
                // The expectation is a copy of the whole buffer with the plain row written at the
                // same place, so comparing the two also checks the bytes in front of and behind
                // the row.
                std::vector<uint8_t> expected = room;
                const size_t start = static_cast<size_t>(line - room.data()) + at;
                BitmapRowToBgrxPlain(bgr.data(), expected.data() + start, count);
                BitmapRowToBgrxStreamed(bgr.data(), line + at, count);
                ASSERT_EQ(room, expected)
                    << count << " pixels at line offset " << at << " on path " << path;
            }
        }
    }
    CpuSetPath(before);
}

}  // namespace
