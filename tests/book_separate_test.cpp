// twoply-book --separate: folders of plain scans in, each page split into
// its ink and its picture by the page's worker and encoded as any page is;
// the layers kept with --keep-layers, which give the same book back.  The
// built twoply-book in fresh folders, its books read with the DjVu tools.
#include "support/djvu_tools.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <FreeImage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

bool fileExists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// Two real scans (tests/data/separate/SOURCES): rubrics on stained paper,
// and a gray book page.
const char *const realScans[] = {"rubric-on-stained-paper.png",
                                 "gray-book-page.png"};

void copyScans(const WorkDir &dir, const std::string &folder)
{
    mkdir(dir.file(folder).c_str(), 0755);
    for (const char *name : realScans)
        writeFile(dir.file(folder + "/" + name),
                  readFile(TWOPLY_TEST_DATA "/separate/" + std::string(name)));
}

TEST(BookSeparate, SettingsWithoutItOrOutOfRangeAreRefused)
{
    WorkDir dir;
    copyScans(dir, "scans");
    mkdir(dir.file("bg").c_str(), 0755);
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--ink-colors", "4", "-o", "b.djvu", "scans"},
         "twoply-book: --ink-colors: only with --separate"},
        {{"--keep-layers", "layers", "-o", "b.djvu", "scans"},
         "twoply-book: --keep-layers: only with --separate"},
        {{"--separate", "--ink-colors", "0", "-o", "b.djvu", "scans"},
         "twoply-book: --ink-colors 0: not a number from 1 to 64"},
        {{"--separate", "--ink-colors", "65", "-o", "b.djvu", "scans"},
         "twoply-book: --ink-colors 65: not a number from 1 to 64"},
        {{"--separate", "-o", "b.djvu", "scans", "bg"},
         "twoply-book: bg: a folder of plain scans takes no background "
         "folder with --separate"},
    };
    for (const auto &each : cases) {
        const ToolRun run = runBook(dir, each.args);
        EXPECT_EQ(run.status, 2) << each.line;
        EXPECT_EQ(run.err.rfind(each.line + "\n", 0), 0u) << run.err;
    }
    // A list that gives a page its background is refused before any work.
    writeFile(dir.file("pages.txt"),
              "scans/gray-book-page.png\tscans/rubric-on-stained-paper.png\n");
    const ToolRun list =
        runBook(dir, {"--separate", "-o", "b.djvu", "--list", "pages.txt"});
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err,
              "twoply-book: scans/gray-book-page.png: given a background "
              "(scans/rubric-on-stained-paper.png); --separate makes each "
              "page's background from its scan\n");
    EXPECT_FALSE(fileExists(dir.file("b.djvu")));
}

// Each scan is a page of its size, the same bytes for any number of pages
// at once; the layers kept make the same book without --separate.
TEST(BookSeparate, ScansBecomePagesAndTheirLayersGiveTheSameBookBack)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    copyScans(dir, "scans");
    const ToolRun run = runBook(dir, {"--separate", "-j", "1", "--keep-layers",
                                      "layers", "-o", "book.djvu", "scans"});
    ASSERT_EQ(run.status, 0) << run.err;
    const ToolRun many =
        runBook(dir, {"--separate", "-j", "4", "-o", "many.djvu", "scans"});
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_TRUE(readFile(dir.file("book.djvu")) ==
                readFile(dir.file("many.djvu")));
    for (const char *name : realScans)
        for (const char *layer : {"foreground", "background"})
            EXPECT_TRUE(fileExists(
                dir.file(std::string("layers/") + layer + "/" + name)))
                << layer << " " << name;
    const ToolRun again = runBook(dir, {"-o", "again.djvu", "layers"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(readFile(dir.file("book.djvu")) ==
                readFile(dir.file("again.djvu")))
        << "the kept layers make another book";
    // Every page decodes, the picture behind its ink.
    for (int page = 1; page <= 2; ++page) {
        const Netpbm decoded = decodeWithDdjvu(
            dir, "book.djvu", {"-format=ppm", "-page=" + std::to_string(page)});
        ASSERT_TRUE(decoded.ok) << "page " << page;
        EXPECT_GT(decoded.width, 0u);
    }
    // A link left where a layer is written first is replaced, never
    // written through.
    writeFile(dir.file("elsewhere.txt"), "not a layer");
    ASSERT_EQ(
        symlink(dir.file("elsewhere.txt").c_str(),
                dir.file("layers/foreground/gray-book-page.png.part").c_str()),
        0);
    const ToolRun linked =
        runBook(dir, {"--separate", "--keep-layers", "layers", "-o",
                      "linked.djvu", "scans"});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(readFile(dir.file("elsewhere.txt")), "not a layer");
    // The scans were read, never changed.
    for (const char *name : realScans)
        EXPECT_TRUE(
            readFile(dir.file(std::string("scans/") + name)) ==
            readFile(TWOPLY_TEST_DATA "/separate/" + std::string(name)));
}

// Layers written where the scans are read from would replace them: the
// book is refused before any page starts, and no scan changes.
TEST(BookSeparate, LayersThatWouldReplaceTheScansAreRefused)
{
    WorkDir dir;
    mkdir(dir.file("kept").c_str(), 0755);
    copyScans(dir, "kept/foreground");
    const ToolRun run = runBook(dir, {"--separate", "--keep-layers", "kept",
                                      "-o", "book.djvu", "kept/foreground"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("twoply-book: --keep-layers kept: "
                            "kept/foreground holds the scans (",
                            0),
              0u)
        << run.err;
    for (const char *name : realScans)
        EXPECT_TRUE(
            readFile(dir.file(std::string("kept/foreground/") + name)) ==
            readFile(TWOPLY_TEST_DATA "/separate/" + std::string(name)));
    EXPECT_FALSE(fileExists(dir.file("book.djvu")));
}

// A page the separation cannot split sensibly is still a page, kept whole
// behind no ink; -v reports why.
TEST(BookSeparate, ABlankScanIsAPageAndVerboseSaysWhy)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    mkdir(dir.file("scans").c_str(), 0755);
    // A blank page of paper: a plain PGM of one gray.
    std::string blank = "P5\n200 300\n255\n";
    blank.append(200 * 300, static_cast<char>(235));
    writeFile(dir.file("scans/blank.pgm"), blank);
    const ToolRun quiet =
        runBook(dir, {"--separate", "-o", "quiet.djvu", "scans"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    const ToolRun run =
        runBook(dir, {"-v", "--separate", "-o", "book.djvu", "scans"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("blank.pgm: warning: "), std::string::npos)
        << run.err;
    // The separator's reason, worded by the page's worker, reaches the
    // book's line whole.
    EXPECT_NE(run.err.find("blank.pgm: warning: no ink found: the page is all "
                           "background\n"),
              std::string::npos)
        << run.err;
    const Netpbm decoded = decodeWithDdjvu(dir, "book.djvu", {"-format=ppm"});
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 200u);
    EXPECT_EQ(decoded.height, 300u);
}

// The black pixels of a book's first page mask: the ink it was given.
size_t maskInk(const WorkDir &dir, const std::string &book)
{
    const Netpbm mask =
        decodeWithDdjvu(dir, book, {"-format=pbm", "-mode=mask"});
    const std::vector<bool> bits = maskBits(mask);
    return static_cast<size_t>(std::count(bits.begin(), bits.end(), true));
}

// The paper's map is made at a reduced size and grown again, which fell
// short of pages of some sizes (at 300 dpi, a side one more than a
// multiple of 4): they were kept whole, their ink in the background.
TEST(BookSeparate, PagesOfEverySizeAreSeparated)
{
    REQUIRE_DJVU_TOOLS();
    Image scan(FreeImage_Load(
        FIF_PNG,
        (TWOPLY_TEST_DATA "/separate/" + std::string(realScans[1])).c_str(),
        0));
    ASSERT_TRUE(scan);
    const unsigned width = FreeImage_GetWidth(scan.get()) / 4 * 4 - 3;
    const unsigned height = FreeImage_GetHeight(scan.get()) / 4 * 4 - 3;
    for (const unsigned extra : {0u, 1u}) {
        SCOPED_TRACE("width " + std::to_string(width + extra));
        WorkDir dir;
        mkdir(dir.file("scans").c_str(), 0755);
        Image cut(FreeImage_Copy(scan.get(), 0, 0,
                                 static_cast<int>(width + extra),
                                 static_cast<int>(height)));
        ASSERT_TRUE(cut);
        FreeImage_SetDotsPerMeterX(cut.get(), 11811); // 300 dpi
        FreeImage_SetDotsPerMeterY(cut.get(), 11811);
        ASSERT_FALSE(
            saveImage(cut.get(), dir.file("scans"), "page.png", FIF_PNG)
                .empty());
        const ToolRun run =
            runBook(dir, {"-v", "--separate", "-o", "book.djvu", "scans"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("kept whole"), std::string::npos) << run.err;
        EXPECT_GT(maskInk(dir, "book.djvu"), 1000u);
    }
}

// A page of a few flat colours beside black, more than --ink-colors holds:
// Leptonica's median cut once looped for ever on as few inks as this.
TEST(BookSeparate, AFewColouredInksEndWithinTheirRoom)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    mkdir(dir.file("scans").c_str(), 0755);
    Image page(newColor(600, 800));
    fillColor(page.get(), 250, 248, 240);
    for (unsigned y = 100; y < 700; y += 40)
        for (unsigned x = 60; x < 540; ++x)
            for (unsigned t = 0; t < 3; ++t)
                setColor(page.get(), x, y + t, 10, 10, 10);
    const BYTE marks[][3] = {
        {200, 20, 20}, {170, 60, 90}, {140, 100, 160}, {30, 140, 60}};
    for (unsigned m = 0; m < 4; ++m)
        for (unsigned y = 20; y < 50; ++y)
            for (unsigned x = 100 + 100 * m; x < 120 + 100 * m; ++x)
                setColor(page.get(), x, y, marks[m][0], marks[m][1],
                         marks[m][2]);
    FreeImage_SetDotsPerMeterX(page.get(), 3937); // 100 dpi
    FreeImage_SetDotsPerMeterY(page.get(), 3937);
    ASSERT_FALSE(
        saveImage(page.get(), dir.file("scans"), "page.png", FIF_PNG).empty());
    for (const char *colors : {"2", "3", "4"}) {
        SCOPED_TRACE(std::string("--ink-colors ") + colors);
        const ToolRun run =
            runBook(dir, {"--separate", "--ink-colors", colors,
                          "--page-timeout", "60", "-o", "book.djvu", "scans"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_GT(maskInk(dir, "book.djvu"), 1000u);
    }
}

// A layer --keep-layers cannot write whole fails its page, naming the
// layer; none is left cut short.  The library's save reports no such
// failure itself.
TEST(BookSeparate, ALayerCutShortFailsThePage)
{
    REQUIRE_DJVU_TOOLS();
    // As on a disk with no room left: the background layer of the rubric
    // scan (about 150 kB) does not fit, its foreground layer does.
    const unsigned long long fileBytes = 64 * 1024;
    WorkDir dir;
    mkdir(dir.file("scans").c_str(), 0755);
    writeFile(
        dir.file("scans/rubric.png"),
        readFile(TWOPLY_TEST_DATA "/separate/" + std::string(realScans[0])));
    const ToolRun run = runCommandPrepared(
        dir, TWOPLY_BOOK_BINARY,
        {"--separate", "--keep-layers", "layers", "-o", "book.djvu", "scans"},
        limitFileBytes, &fileBytes);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("rubric.png: cannot write the layer "
                           "layers/background/rubric.png"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fileExists(dir.file("layers/background/rubric.png")));
    EXPECT_FALSE(fileExists(dir.file("layers/background/rubric.png.part")));
    EXPECT_FALSE(fileExists(dir.file("book.djvu")));
}

} // namespace
