// The memory a book's pages may take: the system's and the control
// group's figures read from their texts, each page's estimate by its kind
// and colours against the peaks measured on such pages, the rule that
// holds a page back while memory does not hold it, and what -v says of it
// on real runs.
#include "book/pages/page_survey.h"
#include "launch/free_memory.h"
#include "support/crafted_images.h"
#include "support/djvu_tools.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

constexpr long long kib = 1024;
constexpr long long mib = 1024 * kib;
constexpr long long gib = 1024 * mib;

void makeFolder(const WorkDir &dir, const std::string &name)
{
    ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0) << name;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// ---- the system's texts -----------------------------------------------------

TEST(FreeMemoryTexts, MemAvailableIsReadFromMeminfo)
{
    const struct {
        const char *text;
        long long bytes;
    } cases[] = {
        {"MemTotal:       24677124 kB\nMemFree:        18113904 kB\n"
         "MemAvailable:   18861404 kB\nBuffers:          116676 kB\n",
         18861404 * kib},
        {"MemAvailable: 0 kB\n", 0},
        {"MemAvailable:   1024 kB", 1024 * kib}, // no newline at the end
        // A kernel too old to say, or another key of the same start.
        {"MemTotal: 1000 kB\nMemFree: 900 kB\n", -1},
        {"MemAvailableX: 5 kB\n", -1},
        {"MemAvailable: lots\n", -1},
        {"MemAvailable: 99999999999999999999 kB\n", -1},
        {"", -1},
    };
    for (const auto &test : cases)
        EXPECT_EQ(memAvailableOf(test.text), test.bytes) << test.text;
}

TEST(FreeMemoryTexts, TheUnifiedHierarchyLineGivesTheFolder)
{
    const struct {
        const char *text;
        const char *folder;
    } cases[] = {
        {"0::/user.slice/user-1000.slice/session-2.scope\n",
         "/user.slice/user-1000.slice/session-2.scope"},
        {"0::/\n", "/"},
        // Both hierarchies: the unified line is the one read.
        {"4:memory:/job_17\n1:cpu:/\n0::/system.slice/slurmstepd.scope\n",
         "/system.slice/slurmstepd.scope"},
        // cgroup v1 alone has no such line.
        {"9:name=systemd:/\n4:memory:/process_api/4ada\n", ""},
        // Outside this namespace's root: no folder that can be read.
        {"0::/../../other\n", ""},
        {"0::\n", ""},
        {"", ""},
    };
    for (const auto &test : cases)
        EXPECT_EQ(unifiedCgroupOf(test.text), test.folder) << test.text;
}

TEST(FreeMemoryTexts, EveryLevelUpToTheRootIsRead)
{
    const struct {
        const char *path;
        std::vector<std::string> levels;
    } cases[] = {
        {"/a/b/c", {"/a/b/c", "/a/b", "/a", "/"}},
        {"/a/", {"/a", "/"}},
        {"/", {"/"}},
        {"", {}},
        {"relative", {}},
    };
    for (const auto &test : cases)
        EXPECT_EQ(cgroupLevels(test.path), test.levels) << test.path;
}

TEST(FreeMemoryTexts, TheTightestLimitOfAnyLevelHolds)
{
    const struct {
        const char *name;
        std::vector<CgroupMemory> levels;
        long long room;
    } cases[] = {
        {"no limit anywhere", {{"max\n", "1000\n"}, {"max\n", "5000\n"}}, -1},
        {"one limit", {{"8589934592\n", "1073741824\n"}}, 7 * gib},
        {"the parent's is tighter",
         {{"max\n", "100\n"}, {"4294967296\n", "3221225472\n"}},
         1 * gib},
        {"the job's is tighter",
         {{"2147483648\n", "1073741824\n"}, {"17179869184\n", "1073741824\n"}},
         1 * gib},
        {"over its limit already", {{"1000\n", "5000\n"}}, 0},
        {"use unreadable: the limit alone", {{"1048576\n", ""}}, 1 * mib},
        {"limit unreadable", {{"", "1000\n"}}, -1},
        {"not a number", {{"12abc\n", "1\n"}, {"-5\n", "1\n"}}, -1},
        {"no levels", {}, -1},
    };
    for (const auto &test : cases)
        EXPECT_EQ(cgroupRoomOf(test.levels), test.room) << test.name;
}

TEST(FreeMemoryTexts, TheLesserFigureDecidesAndIsNamed)
{
    const struct {
        long long available;
        long long cgroupRoom;
        long long bytes;
        MemorySource source;
    } cases[] = {
        {8 * gib, -1, 8 * gib, memoryFromSystem},
        {8 * gib, 2 * gib, 2 * gib, memoryFromCgroup},
        {2 * gib, 8 * gib, 2 * gib, memoryFromSystem},
        {-1, 3 * gib, 3 * gib, memoryFromCgroup},
        {-1, -1, -1, memoryUnknown},
        {0, 5 * gib, 0, memoryFromSystem},
    };
    for (const auto &test : cases) {
        const FreeMemory free = freeMemoryOf(test.available, test.cgroupRoom);
        EXPECT_EQ(free.bytes, test.bytes) << test.available;
        EXPECT_EQ(free.source, test.source) << test.available;
    }
}

// ---- the estimate -----------------------------------------------------------

// Peaks measured on drawn pages (the table beside the estimate), in KiB of
// the largest process of twoply-book -j 1: an estimate below any of them
// would let the default jobs take more memory than there is.
TEST(PageEstimate, CoversThePeaksMeasuredForEachKind)
{
    const struct {
        const char *page;
        unsigned bitsPerPixel;
        unsigned colors;
        unsigned width;
        unsigned height;
        long long peakKib;
    } cases[] = {
        {"1-bit text, +bg, 4 MP", 1, 2, 1732, 2310, 22676},
        {"1-bit text, +bg, 25 MP", 1, 2, 4330, 5774, 114348},
        {"8-bit gray text, 25 MP", 8, 256, 4330, 5774, 32228},
        {"24-bit text, +bg, 4 MP", 24, 0, 1732, 2310, 34044},
        {"24-bit text, +bg, 25 MP", 24, 0, 4330, 5774, 184932},
        {"palette of 256 in squares, +bg, 25 MP", 8, 256, 4330, 5774, 184864},
        {"palette of 2 at random, 9 MP", 8, 2, 2598, 3465, 131480},
        {"palette of 16 at random, 1 MP", 8, 16, 866, 1155, 70120},
        {"palette of 16 at random, 9 MP", 8, 16, 2598, 3465, 570280},
        {"palette of 16 at random, +bg, 4 MP", 8, 16, 1732, 2310, 259728},
        {"palette of 256 at random, 1 MP", 8, 256, 866, 1155, 308272},
        {"palette of 256 at random, 9 MP", 8, 256, 2598, 3465, 2728000},
        {"palette of 256 at random, +bg, 4 MP", 8, 256, 1732, 2310, 1220644},
        // The header gives no palette: the most the depth holds.
        {"palette of 256 at random, header silent, 4 MP", 8, 0, 1732, 2310,
         1220644},
        {"4-bit palette of 16 at random, header silent, 9 MP", 4, 0, 2598, 3465,
         570280},
    };
    for (const auto &test : cases) {
        const ImageSurvey page = {1,           test.width,
                                  test.height, test.bitsPerPixel,
                                  FIT_BITMAP,  test.colors};
        EXPECT_GE(pagePeakEstimate(page),
                  static_cast<unsigned long long>(test.peakKib * kib))
            << test.page;
    }
}

TEST(PageEstimate, APalettePageCostsByItsColours)
{
    // The page of the report that ran a machine out of memory: 2000 x 3000
    // of 256 colours at random took 1.8 GB in the encoder.
    const ImageSurvey reported = {1, 2000, 3000, 8, FIT_BITMAP, 256};
    EXPECT_GE(pagePeakEstimate(reported), 1800ull * mib);
    // Fewer colours, less memory; a bitonal page of the same size less
    // still; no size, no estimate.
    const ImageSurvey few = {1, 2000, 3000, 8, FIT_BITMAP, 16};
    const ImageSurvey bitonal = {1, 2000, 3000, 1, FIT_BITMAP, 2};
    const ImageSurvey unknown = {1, 0, 0, 0, FIT_UNKNOWN, 0};
    EXPECT_LT(pagePeakEstimate(few), pagePeakEstimate(reported));
    EXPECT_LT(pagePeakEstimate(bitonal), pagePeakEstimate(few));
    EXPECT_EQ(pagePeakEstimate(unknown), 0u);
}

// ---- holding a page back ----------------------------------------------------

TEST(PageHoldOff, APageWaitsOnlyWhileOthersRunAndMemoryIsShort)
{
    const struct {
        long long freeBytes;
        unsigned long long estimate;
        size_t running;
        bool starts;
    } cases[] = {
        {4 * gib, 1 * gib, 3, true},
        {1 * gib, 1 * gib, 3, true},      // just enough
        {1 * gib - 1, 1 * gib, 3, false}, // one byte short: waits
        {0, 1 * gib, 1, false},
        {0, 1 * gib, 0, true},          // none running: it always starts
        {1 * mib, 1000 * gib, 0, true}, // larger than memory: tried
        {-1, 1000 * gib, 5, true},      // memory unknown: not held
        {1 * gib, 0, 5, true},          // size unknown
    };
    for (const auto &test : cases)
        EXPECT_EQ(pageMayStart(test.freeBytes, test.estimate, test.running),
                  test.starts)
            << test.freeBytes << " " << test.estimate << " " << test.running;
}

// ---- real runs --------------------------------------------------------------

// -v says how many pages run at once and why, by the page's estimate from
// its kind and the colours its palette can hold (an 8-bit palette of four
// colours is read back from PNG as one of 256), also when memory does not
// cap them.
TEST(BookMemory, VerboseSaysTheDecisionByTheEstimateOfEachKind)
{
    REQUIRE_DJVU_TOOLS();
    const PaletteColor colors[16] = {
        {255, 255, 255}, {0, 0, 0}, {200, 0, 0}, {0, 200, 0}};
    const struct {
        const char *name;
        unsigned bitsPerPixel;
        unsigned colors;
        unsigned long long bytesPerPixel;
    } cases[] = {
        {"bitonal", 1, 2, 8},
        {"four colours in 8 bits", 8, 4, 60 + 256},
        {"sixteen colours in 4 bits", 4, 16, 60 + 16},
        {"gray", 8, 256, 60 + 256},
    };
    const unsigned width = 1200, height = 1600;
    for (const auto &test : cases) {
        WorkDir dir;
        makeFolder(dir, "fg");
        FIBITMAP *page = test.bitsPerPixel == 8 && test.colors == 256
                             ? newGray(width, height)
                             : newPaletted(width, height, test.bitsPerPixel,
                                           colors, test.colors);
        ASSERT_NE(page, nullptr);
        fillStoredRows(page, 0);
        ASSERT_FALSE(saveImage(page, dir.path, "fg/p1.png", FIF_PNG).empty());
        FreeImage_Unload(page);
        const unsigned long long estimate =
            (32ull << 20) + test.bytesPerPixel * width * height;
        const ToolRun run = runBook(dir, {"-v", "-o", "book.djvu", "fg"});
        ASSERT_EQ(run.status, 0) << test.name << ": " << run.err;
        EXPECT_TRUE(contains(run.err, "at once"))
            << test.name << ": " << run.err;
        EXPECT_TRUE(contains(run.err, ": a page may take " +
                                          std::to_string(estimate >> 20) +
                                          " MB and "))
            << test.name << ": " << run.err;
    }
}

// Pages whose headers declare more than memory holds: while the first
// runs, the second waits for memory, said with -v, and starts once the
// first has ended; both fail by name (the load refuses them) and the run
// ends.
TEST(BookMemory, APageLargerThanMemoryWaitsForTheOthersAndIsThenTried)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    makeFolder(dir, "fg");
    const unsigned side = 60000;
    for (const char *name : {"fg/p1.bmp", "fg/p2.bmp", "fg/p3.bmp"})
        writeFile(dir.file(name), craftedBmp(side, side));
    const ToolRun run =
        runBook(dir, {"-v", "-k", "-j", "3", "-o", "book.djvu", "fg"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "twoply-book: p2.bmp: waits for memory: "
                                  "it may take "))
        << run.err;
    EXPECT_TRUE(contains(run.err, " MB are free")) << run.err;
    for (const char *label : {"p1.bmp: ", "p2.bmp: ", "p3.bmp: "})
        EXPECT_TRUE(contains(run.err, std::string("\n") + label) ||
                    run.err.compare(0, strlen(label), label) == 0)
            << label << " fails by name: " << run.err;
    EXPECT_TRUE(contains(run.err, "not written: no page worked")) << run.err;
}

} // namespace
