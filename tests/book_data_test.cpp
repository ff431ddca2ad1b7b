// twoply-book as a user of other DjVu tools expects it: which files of a
// folder are pages, multi-page files, backgrounds of another shape, the
// book's own data (metadata, bookmarks, page titles) read back with
// djvused, the messages for foregrounds no path takes, and the number of
// pages at once.  The built binary runs in fresh folders with the real
// DjVu tools.
#include "book/book_text.h"
#include "book/join/document_data.h"
#include "book/pages/page_survey.h"
#include "book/pages/page_titles.h"
#include "launch/files.h"
#include "launch/processes.h"
#include "support/crafted_images.h"
#include "support/djvu_tools.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The result of mkdir is ignored on purpose of use: savePage calls this for each page it writes,
// so from the second page on the folder exists and mkdir fails harmlessly. Only one level is made,
// so name must lie directly in the work folder or in a folder made before.
void makeFolder(const WorkDir &dir, const std::string &name)
{
    mkdir(dir.file(name).c_str(), 0755);
}

// A bitonal page of width x height with a bar of ink `bar` pixels from the
// left: each page of a book tells itself apart by its bar.
FIBITMAP *barPage(unsigned width, unsigned height, unsigned bar)
{
    FIBITMAP *image = newBitonal(width, height, false);
    // Bits are set everywhere but in the three columns of the bar, so a cleared bit is ink. With
    // bar 2 the ink is in columns 2, 3 and 4 of every row, and decodedBar is expected to give back
    // 2. A bar has to start left of the right edge, or the page has no ink and decodedBar finds
    // nothing.
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            setBit(image, x, y, !(x >= bar && x < bar + 3));
    return image;
}

// Only the red level differs from page to page; the other two stay at 120 and 200. That is why
// decodedBackgroundRed is enough to tell which background a page of the book got.
FIBITMAP *flatColor(unsigned width, unsigned height, BYTE red)
{
    FIBITMAP *image = newColor(width, height);
    fillColor(image, red, 120, 200);
    return image;
}

// Takes over the bitmaps in pages: each is unloaded once it is appended, so callers pass fresh
// drawings and must not use them again. The order of the vector is the order of the pages in the
// file. An ASSERT here returns from this helper only; the calling test is marked as failed but
// runs on.
void saveMultiPage(const std::string &path,
                   const std::vector<FIBITMAP *> &pages)
{
    // The flags after the path create a new file, open it for writing and keep the page cache in
    // memory, so no cache file turns up in a folder that is later read as a folder of pages.
    FIMULTIBITMAP *file =
        FreeImage_OpenMultiBitmap(FIF_TIFF, path.c_str(), TRUE, FALSE, TRUE, 0);
    ASSERT_NE(file, nullptr);
    for (FIBITMAP *page : pages) {
        // FreeImage keeps its own copy of an appended page, so the bitmap can be unloaded at once,
        // before the file is closed.
        FreeImage_AppendPage(file, page);
        FreeImage_Unload(page);
    }
    // The pages are written out when the file is closed, so this result, not that of the appends,
    // tells whether the TIFF is on disk.
    ASSERT_TRUE(FreeImage_CloseMultiBitmap(file, 0));
}

// Makes the folder if need be and writes one image file into it. The bitmap is handed over:
// callers pass a new drawing inline and never unload it. The format is given apart from the name,
// so a name ending in .tif or .jpg needs the matching format passed too, as PNG is the default.
void savePage(const WorkDir &dir, const std::string &folder,
              const std::string &name, FIBITMAP *image,
              FREE_IMAGE_FORMAT format = FIF_PNG)
{
    makeFolder(dir, folder);
    Image owned(image);
    // saveImage is taken to have failed when it returns an empty string. The ASSERT leaves only
    // this helper, with the failure recorded against the running test.
    ASSERT_FALSE(
        saveImage(owned.get(), dir.file(folder), name, format).empty());
}

// The column of the first painted pixel of page n's mask, as ddjvu decodes
// it; -1 when none.
int decodedBar(const WorkDir &dir, int page)
{
    // The book is read under the fixed name book.djvu, so a test that writes its book elsewhere
    // can't use this helper. Pages count from 1, as ddjvu counts them.
    const Netpbm mask = decodeWithDdjvu(
        dir, "book.djvu",
        {"-format=pbm", "-mode=mask", "-page=" + std::to_string(page)});
    // A failed decoding gives the same -1 as a page without ink. No test expects -1, so either one
    // shows up as a failed comparison.
    if (!mask.ok)
        return -1;
    // Row 0 is enough, because barPage draws its bar over the full height. A mask whose ink starts
    // lower down would count as empty here.
    for (unsigned x = 0; x < mask.width; ++x)
        if (maskBit(mask, x, 0))
            return static_cast<int>(x);
    return -1;
}

// The red level of the middle of page n's background.
int decodedBackgroundRed(const WorkDir &dir, int page)
{
    const Netpbm back = decodeWithDdjvu(
        dir, "book.djvu",
        {"-format=ppm", "-mode=background", "-page=" + std::to_string(page)});
    // The width is a divisor below, so an empty picture has to be turned away together with a
    // failed decoding.
    if (!back.ok || back.width == 0)
        return -1;
    // The middle is taken as an index into the pixels counted row by row, then split into column
    // and row. For 40 x 30 it is 600, which gives column 0 of row 15: the middle row, though not
    // the middle column. That does for flatColor, whose pixels are all alike. The cast keeps the
    // product out of 32-bit arithmetic.
    const size_t middle = static_cast<size_t>(back.width) * back.height / 2;
    return pixelOf(back, static_cast<unsigned>(middle % back.width),
                   static_cast<unsigned>(middle / back.width))[0];
}

int bookPages(const WorkDir &dir)
{
    const ToolRun run = runCommand(dir, "djvused", {"book.djvu", "-e", "n"});
    // djvused's command n prints the number of pages and a line break; stoi stops at the line
    // break. A failed run gives -1, which no test expects as a count.
    return run.status == 0 ? std::stoi(run.out) : -1;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// ---- which files are pages --------------------------------------------------

TEST(BookFiles, OnlyImageNamesArePagesAndTheOthersAreSaid)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    savePage(dir, "fg", "p1.png", barPage(30, 20, 2));
    savePage(dir, "fg", "p2.tif", barPage(30, 20, 9), FIF_TIFF);
    writeFile(dir.file("fg/README.txt"), "scanned 2026\n");
    writeFile(dir.file("fg/Thumbs.db"), "thumbnails");
    // This file holds a real PNG, so only its name can keep it out. Were files judged by their
    // content, the book would have three pages and the count below would fail.
    writeFile(dir.file("fg/p1.png~"), readFile(dir.file("fg/p1.png")));
    writeFile(dir.file("fg/bookmarks"), "(bookmarks)\n");
    // A line break is allowed in a file name. In the message it has to come out as a backslash and
    // an n, or one message would be spread over two lines.
    writeFile(dir.file("fg/notes\n.txt"), "a name to be said on one line");

    // Without -v the skipped files are not mentioned at all: the error output has to be empty, not
    // merely free of errors.
    const ToolRun quiet = runBook(dir, {"-o", "book.djvu", "fg"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(bookPages(dir), 2);
    EXPECT_EQ(decodedBar(dir, 1), 2);
    EXPECT_EQ(decodedBar(dir, 2), 9);

    // The same book is made again over the first one, this time with -v, and now each of the five
    // skipped files must have its own full line.
    const ToolRun told = runBook(dir, {"-v", "-o", "book.djvu", "fg"});
    ASSERT_EQ(told.status, 0) << told.err;
    for (const char *name :
         {"README.txt", "Thumbs.db", "p1.png~", "bookmarks", "notes\\n.txt"})
        EXPECT_TRUE(contains(told.err, std::string("twoply-book: fg/") + name +
                                           ": skipped: not an image by its "
                                           "name\n"))
            << told.err;
}

TEST(BookFiles, AFileWithAnImageNameThatDoesNotLoadStaysAFailure)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    savePage(dir, "fg", "p1.png", barPage(30, 20, 2));
    // The extension claims this file as a page, so it is not skipped like the names in the test
    // before. Leaving it out silently would make a book that lacks a page, hence status 1.
    writeFile(dir.file("fg/p2.png"), "not an image");
    const ToolRun run = runBook(dir, {"-o", "book.djvu", "fg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "p2.png: " + notReadable("fg/p2.png")))
        << run.err;
}

TEST(BookFiles, TwoForegroundsOfOneNameAreRefusedNamingBoth)
{
    WorkDir dir;
    savePage(dir, "fg", "p1.png", barPage(30, 20, 2));
    savePage(dir, "fg", "p1.tif", barPage(30, 20, 5), FIF_TIFF);
    savePage(dir, "fg", "p2.png", barPage(30, 20, 5));
    const ToolRun run = runBook(dir, {"-o", "book.djvu", "fg"});
    EXPECT_EQ(run.status, 1);
    // The whole error output is compared, so this has to be the only message. The names clash
    // because p1.png and p1.tif differ in the extension alone; p2.png clashes with nothing and
    // must not be mentioned.
    EXPECT_EQ(run.err, "twoply-book: fg/p1.png: has the same name as p1.tif: "
                       "which foreground is meant?\n");
    EXPECT_FALSE(pathExists(dir.file("book.djvu")));
}

// ---- multi-page files -------------------------------------------------------

TEST(BookFiles, EveryPageOfAMultiPageFileIsAPageInOrder)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    // a.png sorts before scan.tif, so it is page 1 and the three pages of the TIFF become pages 2
    // to 4. It shows that numbering goes on across files instead of starting again in each.
    savePage(dir, "fg", "a.png", barPage(40, 30, 1));
    makeFolder(dir, "bg");
    saveMultiPage(
        dir.file("fg/scan.tif"),
        {barPage(40, 30, 5), barPage(40, 30, 10), barPage(40, 30, 15)});
    saveMultiPage(dir.file("bg/scan.tif"),
                  {flatColor(40, 30, 20), flatColor(40, 30, 120),
                   flatColor(40, 30, 220)});
    savePage(dir, "bg", "a.png", flatColor(40, 30, 70));
    const ToolRun run = runBook(dir, {"-o", "book.djvu", "fg", "bg"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(bookPages(dir), 4);
    // Expected values in book order: a.png first, then the three pages of scan.tif. Every page has
    // its own bar and its own red, so a swapped page, or a background paired with the wrong
    // foreground, shows at once.
    const int bars[] = {1, 5, 10, 15};
    const int reds[] = {70, 20, 120, 220};
    for (int page = 1; page <= 4; ++page) {
        EXPECT_EQ(decodedBar(dir, page), bars[page - 1]) << "page " << page;
        // Backgrounds are coded with loss, so the level may come back slightly changed. The reds
        // lie at least 50 apart, which leaves no doubt which one was meant within a tolerance of
        // 8.
        EXPECT_NEAR(decodedBackgroundRed(dir, page), reds[page - 1], 8)
            << "page " << page;
    }
    // The names inside the bundle come from the file's name and the page's number within the file,
    // not within the book: the first page of scan.tif is book page 2 but is named scan-1.
    const ToolRun listing = runCommand(dir, "djvm", {"-l", "book.djvu"});
    for (const char *name : {"scan-1.djvu", "scan-2.djvu", "scan-3.djvu"})
        EXPECT_TRUE(contains(listing.out, name)) << listing.out;

    // --pages counts the file's pages as pages of the book.
    const ToolRun part =
        runBook(dir, {"--pages", "3-4", "-o", "book.djvu", "fg", "bg"});
    // Book pages 3 and 4 are the second and third page of scan.tif, hence bars 10 and 15. Had
    // --pages counted files, a folder of two files would have no page 3.
    ASSERT_EQ(part.status, 0) << part.err;
    ASSERT_EQ(bookPages(dir), 2);
    EXPECT_EQ(decodedBar(dir, 1), 10);
    EXPECT_EQ(decodedBar(dir, 2), 15);
}

TEST(BookFiles, OneBackgroundServesEveryPageOfAListedFile)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    makeFolder(dir, "in");
    saveMultiPage(dir.file("in/fax.tif"),
                  {barPage(40, 30, 4), barPage(40, 30, 8)});
    savePage(dir, "in", "paper.jpg", flatColor(40, 30, 200), FIF_JPEG);
    // A tab parts the foreground from its background. The paths are relative to the folder the
    // program runs in, not to the folder of the images.
    writeFile(dir.file("list"), "in/fax.tif\tin/paper.jpg\n");
    const ToolRun run = runBook(dir, {"-o", "book.djvu", "--list", "list"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(bookPages(dir), 2);
    for (int page = 1; page <= 2; ++page) {
        // The foreground's bars are at 4 and 8, which is 4 times the page number, while the red
        // below is the same for both pages because paper.jpg has only one.
        EXPECT_EQ(decodedBar(dir, page), 4 * page);
        EXPECT_NEAR(decodedBackgroundRed(dir, page), 200, 8);
    }
}

// Swaps the first two entries of the first directory of a little-endian
// TIFF: a file the TIFF library reads with a warning of its own.
void unsortFirstDirectory(const std::string &path)
{
    std::string bytes = readFile(path);
    // The bytes II mark a little-endian TIFF. The helper reads its numbers in that order only, so
    // any other file has to stop here.
    ASSERT_EQ(bytes.substr(0, 2), "II");
    // Reads two bytes as a 16-bit little-endian number: 08 00 gives 8. Each byte goes through
    // unsigned char first; a plain char from 0x80 up could be negative and would fill the upper
    // bits.
    auto word = [&](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1]))
                   << 8;
    };
    // The offset of the first directory is a 32-bit number at byte 4, put together from its low
    // and high halves. The shift binds tighter than the |, so no brackets are needed.
    const size_t directory = word(4) | word(6) << 16;
    // A directory starts with the number of its entries. There have to be two to swap, or the
    // second one read below would be bytes of something else.
    ASSERT_GE(word(directory), 2u);
    // The entries follow the two-byte count and take 12 bytes each. With the directory at 8 the
    // first is at 10 and the second at 22. TIFF wants them in rising order of their tags, which
    // the swap breaks while each entry stays whole.
    const size_t first = directory + 2;
    // The first entry is set aside before the second is written over it. Both replacements put in
    // exactly 12 bytes, so nothing in the file moves and the offsets stored in it still hold.
    const std::string entry = bytes.substr(first, 12);
    bytes.replace(first, 12, bytes.substr(first + 12, 12));
    bytes.replace(first + 12, 12, entry);
    writeFile(path, bytes);
}

// What the TIFF library says of a file while its pages are counted is no
// count: the pages are still all in the book.
TEST(BookFiles, AMultiPageFileTheLibraryWarnsAboutKeepsItsPages)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    makeFolder(dir, "fg");
    saveMultiPage(dir.file("fg/scan.tif"),
                  {barPage(40, 30, 5), barPage(40, 30, 9)});
    unsortFirstDirectory(dir.file("fg/scan.tif"));
    const ToolRun run = runBook(dir, {"-o", "book.djvu", "fg"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(bookPages(dir), 2);
    EXPECT_EQ(decodedBar(dir, 1), 5);
    EXPECT_EQ(decodedBar(dir, 2), 9);
}

// Counting the pages reads every file's header; a file whose header crashes
// the image library costs only its own page, and the files after it are
// still counted.
TEST(BookFiles, AFileThatCrashesTheLibraryCostsOnlyItsPage)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    savePage(dir, "fg", "p1.png", barPage(40, 30, 1));
    writeFile(dir.file("fg/p2.tga"),
              readFile(TWOPLY_TEST_DATA "/library-crash.tga"));
    // The two-page file sorts after the crashing one on purpose. If counting ended at the crash,
    // or took the rest as files of one page, the last page would be lost and the count of 3 below
    // would fail.
    saveMultiPage(dir.file("fg/p3.tif"),
                  {barPage(40, 30, 5), barPage(40, 30, 9)});
    // With -k the book is made from the pages that work. The status is still 1, since a page was
    // left out, so both the status and the book have to be checked.
    const ToolRun run = runBook(dir, {"-k", "-o", "book.djvu", "fg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "twoply-book: not in the book: p2.tga\n"))
        << run.err;
    ASSERT_EQ(bookPages(dir), 3) << run.err;
    EXPECT_EQ(decodedBar(dir, 1), 1);
    EXPECT_EQ(decodedBar(dir, 2), 5);
    EXPECT_EQ(decodedBar(dir, 3), 9);
}

// The lines of text that hold part.
std::vector<std::string> linesWith(const std::string &text,
                                   const std::string &part)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Only lines that end in a line break are looked at: in "a\nb" the b is never reached. The
    // line break itself is not part of the returned line, so expected lines are written without
    // it.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

// Pages of one name are told apart by one rule, once every multi-page file
// is expanded: the later page in book order gets its page number behind
// its name.  The book's tools never rename a page their own way, and a
// page's name is the same whichever pages --pages makes.  -v says each
// page of the run that was renamed, and whose name it had.
TEST(BookFiles, PagesOfOneNameGetTheirPageNumberBehindIt)
{
    REQUIRE_DJVU_TOOLS();
    // In folder fg the book order is scan-2.png, then scan.tif with its three pages, as '-' sorts
    // before '.'. The TIFF's second page would be scan-2 too; it is book page 3 and so becomes
    // scan-2-3. With --pages 3-4 it keeps that name although scan-2.png is not made. In the list,
    // page 2 becomes p1-2, which then collides with the file p1-2.png on page 3, giving p1-2-3.
    const struct {
        const char *what;
        std::vector<std::string> arguments;
        std::vector<std::string> names;
        std::vector<std::string> renamed; // the -v lines
    } cases[] = {
        {"a file beside a multi-page file's page",
         {"fg"},
         {"scan-2.djvu", "scan-1.djvu", "scan-2-3.djvu", "scan-3.djvu"},
         {"twoply-book: scan.tif (page 2): renamed scan-2-3.djvu in the "
          "book: scan-2.png is scan-2.djvu"}},
        {"part of that book",
         {"--pages", "3-4", "fg"},
         {"scan-2-3.djvu", "scan-3.djvu"},
         {"twoply-book: scan.tif (page 2): renamed scan-2-3.djvu in the "
          "book: scan-2.png is scan-2.djvu"}},
        {"a part of that book without the page renamed",
         {"--pages", "1-2", "fg"},
         {"scan-2.djvu", "scan-1.djvu"},
         {}},
        {"one name in two folders of a list, and the name that makes",
         {"--list", "list"},
         {"p1.djvu", "p1-2.djvu", "p1-2-3.djvu"},
         {"twoply-book: b/p1.png: renamed p1-2.djvu in the book: a/p1.png "
          "is p1.djvu",
          "twoply-book: c/p1-2.png: renamed p1-2-3.djvu in the book: "
          "b/p1.png is p1-2.djvu"}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.what);
        WorkDir dir;
        // Every case gets all the files, and its arguments choose between the folder fg and the
        // list. The list names none of the files in fg, so the two books don't influence each
        // other.
        savePage(dir, "fg", "scan-2.png", barPage(40, 30, 1));
        saveMultiPage(
            dir.file("fg/scan.tif"),
            {barPage(40, 30, 5), barPage(40, 30, 10), barPage(40, 30, 15)});
        savePage(dir, "a", "p1.png", barPage(40, 30, 2));
        savePage(dir, "b", "p1.png", barPage(40, 30, 4));
        savePage(dir, "c", "p1-2.png", barPage(40, 30, 6));
        writeFile(dir.file("list"), "a/p1.png\nb/p1.png\nc/p1-2.png\n");
        std::vector<std::string> arguments = {"-v", "-o", "book.djvu"};
        arguments.insert(arguments.end(), test.arguments.begin(),
                         test.arguments.end());
        const ToolRun run = runBook(dir, arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(bookPageNames(dir, "book.djvu"), test.names);
        // With -v the program says other things as well, so only the lines about renaming are
        // compared. An empty expected list means that no such line may appear, as when the renamed
        // page is not part of the run.
        EXPECT_EQ(linesWith(run.err, ": renamed "), test.renamed) << run.err;
    }
}

TEST(BookFiles, BackgroundPagesOtherThanOneOrTheForegroundsAreRefused)
{
    WorkDir dir;
    makeFolder(dir, "fg");
    makeFolder(dir, "bg");
    saveMultiPage(
        dir.file("fg/scan.tif"),
        {barPage(40, 30, 4), barPage(40, 30, 8), barPage(40, 30, 12)});
    saveMultiPage(dir.file("bg/scan.tif"),
                  {flatColor(40, 30, 20), flatColor(40, 30, 120)});
    const ToolRun run = runBook(dir, {"-o", "book.djvu", "fg", "bg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "twoply-book: bg/scan.tif: 2 pages, fg/scan.tif has 3: "
                       "a background has one page or as many as its "
                       "foreground\n");
}

// ---- backgrounds of another shape -------------------------------------------

TEST(BookFiles, BackgroundsOfOtherProportionsAreRefusedUnlessStretched)
{
    REQUIRE_DJVU_TOOLS();
    // The foreground is 300 x 400 in each case. A third of that is 100 x 133.3, so both 134 and
    // 133 rows are rounding. 100 x 140 would stand for 420 rows, which rounding can't explain, and
    // is refused. The last two columns say whether stretching is asked for and whether the
    // background is taken.
    const struct {
        unsigned width, height;
        bool stretch;
        bool taken;
    } cases[] = {
        {300, 400, false, true},  // the foreground's own size
        {100, 134, false, true},  // a third, rounded up
        {99, 133, false, true},   // a third, rounded down
        {600, 800, false, true},  // twice the size
        {500, 300, false, false}, // another shape
        {100, 140, false, false}, // off by more than rounding
        {500, 300, true, true},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + "x" +
                     std::to_string(test.height) +
                     (test.stretch ? " stretched" : ""));
        WorkDir dir;
        savePage(dir, "fg", "p1.png", barPage(300, 400, 7));
        savePage(dir, "bg", "p1.png", flatColor(test.width, test.height, 90));
        std::vector<std::string> args = {"-o", "book.djvu", "fg", "bg"};
        // The option goes in front, where it can't come between -o and its value or between the
        // two folders.
        if (test.stretch)
            args.insert(args.begin(), "--stretch-background");
        const ToolRun run = runBook(dir, args);
        EXPECT_EQ(run.status, test.taken ? 0 : 1) << run.err;
        if (!test.taken) {
            EXPECT_TRUE(contains(run.err,
                                 "p1.png: the background bg/p1.png is " +
                                     std::to_string(test.width) + " x " +
                                     std::to_string(test.height) +
                                     " pixels, the foreground 300 x 400: their "
                                     "proportions differ (--stretch-background "
                                     "stretches it)\n"))
                << run.err;
        }
    }
}

// ---- the book's own data ----------------------------------------------------

std::string djvused(const WorkDir &dir, const std::string &script)
{
    // With -u djvused prints text as UTF-8 instead of escaping the bytes above ASCII, so an
    // expected string can hold the ä as it is.
    const ToolRun run =
        runCommand(dir, "djvused", {"-u", "book.djvu", "-e", script});
    // An EXPECT is used because an ASSERT can't stand in a function that returns a value. After a
    // failure the caller gets whatever was printed, and its own comparisons run on that.
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// Titles and values that would end a djvused string or line, or start a
// command of their own, if they were not quoted.
const std::string hostile = "a \"b\" \\ c\"; remove-ant; \"\\\\ ä ";

TEST(BookData, MetadataOutlineAndTitlesReadBackAsGiven)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    for (int page = 1; page <= 4; ++page)
        savePage(dir, "fg", "p" + std::to_string(page) + ".png",
                 barPage(30, 20, static_cast<unsigned>(page)));
    // The comment line and the empty line must yield no entry. The hostile title is one step in,
    // Deep is below it by its two tabs, and Later goes back to the two blanks of the hostile title
    // and so becomes its sibling under Chapter One. Deep and the hostile title share page 3, which
    // is allowed.
    writeFile(dir.file("outline.txt"), "# contents\n"
                                       "Front 1\n"
                                       "Chapter One 2\n"
                                       "  " +
                                           hostile +
                                           " 3\n"
                                           "\t\tDeep  3\n"
                                           "  Later 4\n"
                                           "\n"
                                           "Back 4\n");
    // The note holds a backslash and a t, not a tab, and must come back as those two characters.
    // The title rules give page 1 the text Cover, pages 2 and 3 the numerals i and ii, and page 4
    // to the end numbers counted from 7.
    const ToolRun run = runBook(
        dir, {"--meta", "title=" + hostile, "--meta", "year=2026", "--meta",
              "note=tab\\t and dollar $(x)", "--outline", "outline.txt",
              "--page-titles", "1=Cover,2-3=i,4-=7", "-o", "book.djvu", "fg"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string meta = djvused(dir, "print-meta");
    // Quotes and backslashes each get a backslash in front, so the two backslashes of the value
    // appear as four. The blank at the end of the value is kept here, unlike in the outline below.
    // The rest of the string must not have run as a command.
    EXPECT_TRUE(contains(meta, "title\t\"a \\\"b\\\" \\\\ c\\\"; remove-ant; "
                               "\\\"\\\\\\\\ ä \"\n"))
        << meta;
    EXPECT_TRUE(contains(meta, "year\t\"2026\"\n")) << meta;
    EXPECT_TRUE(contains(meta, "note\t\"tab\\\\t and dollar $(x)\"\n")) << meta;

    // One line, each line break and the indentation after it one blank.
    const std::string outline = djvused(dir, "print-outline");
    std::string flat;
    for (size_t i = 0; i < outline.size(); ++i) {
        if (outline[i] != '\n') {
            flat += outline[i];
            continue;
        }
        // The outline's last line break becomes a blank too, which is why the expected text ends
        // in one.
        flat += ' ';
        while (i + 1 < outline.size() && outline[i + 1] == ' ')
            ++i;
    }
    // The title's last blank goes with the blanks before the page number;
    // each link names its page by its id in the bundle.
    EXPECT_EQ(flat, "(bookmarks (\"Front\" \"#p1.djvu\" ) (\"Chapter One\" "
                    "\"#p2.djvu\" (\"a \\\"b\\\" \\\\ c\\\"; remove-ant; "
                    "\\\"\\\\\\\\ ä\" \"#p3.djvu\" (\"Deep\" \"#p3.djvu\" ) ) "
                    "(\"Later\" \"#p4.djvu\" ) ) (\"Back\" \"#p4.djvu\" ) ) ");

    const std::string listing = djvused(dir, "ls");
    for (const char *title : {"T=Cover", "T=i", "T=ii", "T=7"})
        EXPECT_TRUE(contains(listing, title)) << listing;
    EXPECT_EQ(bookPages(dir), 4);
}

// With --keep-going a page may be left out: the bookmarks and titles of the
// pages that are in the book stay theirs, and a bookmark of the page left
// out leads to the page after it.
TEST(BookData, PagesLeftOutMoveNoBookmarkOrTitleOntoAnotherPage)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    savePage(dir, "fg", "p1.png", barPage(30, 20, 1));
    writeFile(dir.file("fg/p2.png"), "not an image");
    savePage(dir, "fg", "p3.png", barPage(30, 20, 3));
    writeFile(dir.file("outline.txt"), "One 1\nTwo 2\nThree 3\n");
    const ToolRun run =
        runBook(dir, {"-k", "--outline", "outline.txt", "--page-titles",
                      "1=a,2=b,3=c", "-o", "book.djvu", "fg"});
    // The run counts as failed because p2.png did not load, yet the book with the other two pages
    // is there.
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(bookPages(dir), 2) << run.err;
    // All blanks and line breaks can be dropped here, as none of the three titles holds a blank.
    std::string flat;
    for (const char c : djvused(dir, "print-outline"))
        if (c != '\n' && c != ' ')
            flat += c;
    // Entry Two asked for page 2, which is left out, so it points to p3. Three must still point to
    // p3 as well: numbers taken as places in the finished book would send it to a third page that
    // does not exist.
    EXPECT_EQ(flat, "(bookmarks(\"One\"\"#p1.djvu\")(\"Two\"\"#p3.djvu\")"
                    "(\"Three\"\"#p3.djvu\"))");
    // The titles are looked for together with the page's name. A title moved up by one place would
    // give p3 the title b, which the last check rules out.
    const std::string listing = djvused(dir, "ls");
    EXPECT_TRUE(contains(listing, "p1.djvu T=a")) << listing;
    EXPECT_TRUE(contains(listing, "p3.djvu T=c")) << listing;
    EXPECT_FALSE(contains(listing, "T=b")) << listing;
}

TEST(BookData, ListTitlesComeFromTheThirdColumn)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    savePage(dir, "fg", "p1.png", barPage(30, 20, 1));
    savePage(dir, "fg", "p2.png", barPage(30, 20, 2));
    savePage(dir, "fg", "p3.png", barPage(30, 20, 3));
    // Two tabs in a row leave the background column empty, so the text after them is a title. Page
    // 2 has no title in the list and gets its own from --page-titles, which shows that both
    // sources work in one book. The last title keeps its blank at the end, as a tab and not a
    // blank parts the columns.
    writeFile(dir.file("list"), "fg/p1.png\t\tCover\n"
                                "fg/p2.png\n"
                                "fg/p3.png\t\t" +
                                    hostile + "\n");
    const ToolRun run = runBook(
        dir, {"--page-titles", "2=ii", "-o", "book.djvu", "--list", "list"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string listing = djvused(dir, "ls");
    EXPECT_TRUE(contains(listing, "T=Cover")) << listing;
    EXPECT_TRUE(contains(listing, "T=ii")) << listing;
    EXPECT_TRUE(contains(listing, "T=" + hostile)) << listing;
}

// A list's title is one line of UTF-8 too, refused naming its line.
TEST(BookData, ListTitlesThatAreNotOneLineOfTextAreRefused)
{
    WorkDir dir;
    savePage(dir, "fg", "p1.png", barPage(30, 20, 1));
    const struct {
        std::string title;
        const char *err;
    } cases[] = {
        {"Caf\xe9",
         "twoply-book: list:2: Caf\\xe9: the page's title is not UTF-8\n"},
        {"\x1b[2J",
         "twoply-book: list:2: \\x1b[2J: the page's title holds a control "
         "character\n"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.err);
        writeFile(dir.file("list"),
                  "# pages\nfg/p1.png\t\t" + test.title + "\n");
        const ToolRun run = runBook(dir, {"-o", "book.djvu", "--list", "list"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, test.err);
        EXPECT_FALSE(pathExists(dir.file("book.djvu")));
    }
}

TEST(BookData, OutlinesAndRulesThatDoNotFitTheBookAreRefused)
{
    WorkDir dir;
    savePage(dir, "fg", "p1.png", barPage(30, 20, 1));
    savePage(dir, "fg", "p2.png", barPage(30, 20, 2));
    // Status 1 is for an outline file that is wrong or does not fit the book, status 2 for faulty
    // values on the command line. Outline pages count within the book being made: with --pages 2
    // it has one page, so page 2 is outside it. An indentation must return to one already open:
    // after 0 and 2, a 1 matches neither, and an outline starting at 2 can't go back to 0.
    const struct {
        std::string outline; // "": no --outline
        // Further arguments, placed before --outline, -o and the folder. A case can therefore give
        // its own --outline by leaving the outline text empty.
        std::vector<std::string> more;
        int status;
        // Only the start of the error output has to match, so an entry may stop in the middle of a
        // message. An entry that ends in a line break pins down the whole first line.
        const char *err;
    } cases[] = {
        {"One 1\nTwo 3\n",
         {},
         1,
         "twoply-book: outline.txt:2: page 3 is not in the book, which has "
         "pages 1 to 2\n"},
        {"One 1\nTwo 2\n",
         {"--pages", "2"},
         1,
         "twoply-book: outline.txt:2: page 2 is not in the book, which has "
         "pages 1 to 1\n"},
        {"One 1\n  In 2\n Between 2\n",
         {},
         1,
         "twoply-book: outline.txt:3: an indentation that matches no entry "
         "above it\n"},
        {"  One 1\nTwo 2\n",
         {},
         1,
         "twoply-book: outline.txt:2: an indentation that matches no entry "
         "above it\n"},
        {"One 1\nTwo\n",
         {},
         1,
         "twoply-book: outline.txt:2: not a title and a page number\n"},
        {"# nothing\n", {}, 1, "twoply-book: outline.txt: no entries\n"},
        {"One 1\n#" + std::string(5000, 'x') + "\n",
         {},
         1,
         "twoply-book: outline.txt:2: a line longer than 4096 bytes\n"},
        // A stream without end is refused, not read into memory.
        {"",
         {"--outline", "/dev/zero"},
         1,
         "twoply-book: /dev/zero:1: a line longer than 4096 bytes\n"},
        {"",
         {"--page-titles", "2-3=i"},
         2,
         "twoply-book: --page-titles 2-3=i: the book has 2 pages\n"},
        {"",
         {"--page-titles", "1-2=i,2=x"},
         2,
         "twoply-book: --page-titles 2=x: overlaps an earlier range\n"},
        {"",
         {"--page-titles", "0=x"},
         2,
         "twoply-book: --page-titles 0=x: not RANGE=STYLE"},
        {"",
         {"--page-titles", "1=i,3="},
         2,
         "twoply-book: --page-titles 3=: no style after '=': i, I, a number "
         "to count from, or a title\n"},
        {"",
         {"--page-titles", "1-=99999999999999999999"},
         2,
         "twoply-book: --page-titles 1-=99999999999999999999: the number to "
         "count from is past 2147483647\n"},
        {"",
         {"--page-titles", "1=two\nlines"},
         2,
         "twoply-book: --page-titles 1=two\\nlines: the title holds a control "
         "character\n"},
        {"",
         {"--page-titles", "1=next\xc2\x85line"},
         2,
         "twoply-book: --page-titles 1=next\\xc2\\x85line: the title holds a "
         "control character\n"},
        {"",
         {"--page-titles", "1=Caf\xe9"},
         2,
         "twoply-book: --page-titles 1=Caf\\xe9: the title is not UTF-8\n"},
        {"",
         {"--meta", "note=two\nlines"},
         2,
         "twoply-book: --meta note=two\\nlines: the value holds a control "
         "character\n"},
        {"",
         {"--meta", "title=tab\there"},
         2,
         "twoply-book: --meta title=tab\\there: the value holds a control "
         "character\n"},
        {"",
         {"--meta", "title=Caf\xe9"},
         2,
         "twoply-book: --meta title=Caf\\xe9: the value is not UTF-8\n"},
        {"",
         {"--meta", "title=\xed\xa0\x80"}, // a surrogate, as UTF-8 has none
         2,
         "twoply-book: --meta title=\\xed\\xa0\\x80: the value is not "
         "UTF-8\n"},
        {"One 1\nTw\x1bo 2\n",
         {},
         1,
         "twoply-book: outline.txt:2: the title holds a control character\n"},
        {"One\ttab 1\n",
         {},
         1,
         "twoply-book: outline.txt:1: the title holds a control character\n"},
        {"Rub\x7fout 1\n",
         {},
         1,
         "twoply-book: outline.txt:1: the title holds a control character\n"},
        {"One 1\nCaf\xe9 2\n",
         {},
         1,
         "twoply-book: outline.txt:2: the title is not UTF-8\n"},
        {"",
         {"--meta", "ti tle=x"},
         2,
         "twoply-book: --meta ti tle=x: not KEY=VALUE"},
        {"", {"--meta", "=x"}, 2, "twoply-book: --meta =x: not KEY=VALUE"},
        {"",
         {"--meta", "a=1", "--meta", "a=2"},
         2,
         "twoply-book: --meta a=2: the key is given twice\n"},
        {"",
         {"--ocr-psm", "6"},
         2,
         "twoply-book: --ocr-psm: only with --ocr\n"},
        {"",
         {"--ocr", "eng", "--ocr-psm", "2"},
         2,
         "twoply-book: --ocr-psm 2: not a page segmentation mode that reads "
         "text (1, 3 to 13)\n"},
        {"",
         {"--ocr", "eng", "--ocr-psm", "14"},
         2,
         "twoply-book: --ocr-psm 14: not a page segmentation mode"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.err);
        std::vector<std::string> args = test.more;
        if (!test.outline.empty()) {
            // Each case overwrites the same file. One left by an earlier case does no harm,
            // because it is read only when --outline names it.
            writeFile(dir.file("outline.txt"), test.outline);
            args.insert(args.end(), {"--outline", "outline.txt"});
        }
        args.insert(args.end(), {"-o", "book.djvu", "fg"});
        const ToolRun run = runBook(dir, args);
        EXPECT_EQ(run.status, test.status);
        // Compares as many characters as the expected text has. Output shorter than that is
        // unequal as well, so an empty error output can't pass.
        EXPECT_EQ(run.err.compare(0, strlen(test.err), test.err), 0) << run.err;
        EXPECT_FALSE(pathExists(dir.file("book.djvu")));
    }
}

// The book's data goes in with djvused, and a book of one page is bundled
// by it: without it no book is made, and
// the message says where it comes from.
TEST(BookData, WithoutDjvusedNoBookIsMade)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    savePage(dir, "fg", "p1.png", barPage(30, 20, 1));
    makeFolder(dir, "bin");
    // The folder bin gets links to the real csepdjvu and djvm but none to djvused, so djvused is
    // the one tool that can't be found.
    for (const char *tool : {"csepdjvu", "djvm"})
        ASSERT_EQ(symlink(findTool(tool).c_str(),
                          dir.file(std::string("bin/") + tool).c_str()),
                  0);
    // djvused also bundles a book of one page, so every book needs it and
    // is refused without it before any work.
    const std::vector<std::vector<std::string>> asks = {
        {"--meta", "title=x"},
        {"--page-titles", "1=Cover"},
        {},
    };
    for (const auto &ask : asks) {
        std::vector<std::string> args = ask;
        args.insert(args.end(), {"-o", "book.djvu", "fg"});
        // The search path is replaced by bin alone, not extended by it; otherwise the installed
        // djvused would still be found.
        const ToolRun run = runBook(dir, args, {"PATH=" + dir.file("bin")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "twoply-book: djvused not found on the search "
                           "path; it is in Debian's djvulibre-bin package "
                           "(apt-get install djvulibre-bin)\n");
        EXPECT_FALSE(pathExists(dir.file("book.djvu")));
    }
}

// djvused failing while it puts the book's data in: no book, and the reason
// is the message of its error block, not the place in its source it names
// last.
TEST(BookData, ADjvusedFailureIsSaidByItsMessage)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    savePage(dir, "fg", "p1.png", barPage(30, 20, 1));
    savePage(dir, "fg", "p2.png", barPage(30, 20, 2));
    const std::string bin = fakeProgram(
        dir, "djvused",
        "if [ \"$1\" = -f ]; then\n"
        "  echo '*** [1-11711] Failed to open meta.txt: Disk quota exceeded.' "
        ">&2\n"
        "  echo '*** (ByteStream.cpp:747)' >&2; exit 10\n"
        "fi\n"
        "exec " +
            findTool("djvused") + " \"$@\"\n");
    const ToolRun run =
        runBook(dir, {"--meta", "title=x", "-o", "book.djvu", "fg"},
                {searchPathFirst(bin)});
    EXPECT_EQ(run.status, 1);
    // From the error block only the text of the first line remains: the stars and the number in
    // brackets in front are cut off, and the second line with the source file is not used.
    EXPECT_TRUE(contains(run.err,
                         "twoply-book: book.djvu not written: djvused ended "
                         "with status 10: Failed to open meta.txt: Disk "
                         "quota exceeded.\n"))
        << run.err;
    EXPECT_FALSE(pathExists(dir.file("book.djvu")));
}

TEST(BookData, TheShippedExampleOutlineReads)
{
    std::vector<OutlineEntry> entries;
    std::string why;
    // The 31 is the number of pages of the book the outline is read for. The last entry leads to
    // page 31, so this is the smallest book the example fits.
    ASSERT_TRUE(readOutline(TWOPLY_EXAMPLE_OUTLINE, 31, &entries, &why)) << why;
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[0].title, "Cover");
    EXPECT_EQ(entries[3].title, "Chapter 1: Harbours");
    EXPECT_EQ(entries[3].depth, 1);
    EXPECT_EQ(entries[5].depth, 2);
    EXPECT_EQ(entries[9].page, 31u);
    // The same file read for a book of 30 pages must fail, since its last entry now lies past the
    // end.
    EXPECT_FALSE(readOutline(TWOPLY_EXAMPLE_OUTLINE, 30, &entries, &why));
}

TEST(BookData, DjvusedStringsEscapeWhatWouldEndThem)
{
    // Control characters become a backslash and always three octal digits. In the nul case the
    // text goes on with a 1, giving \000 and then 1; with fewer digits the 1 would be read as part
    // of the number. That text is written as two literals for the same reason, and with its
    // length, as a nul would otherwise end it. Bytes above ASCII are left alone.
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", "\"\""},
        {"plain words", "\"plain words\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"two\nlines\r", "\"two\\012lines\\015\""},
        {std::string("nul\0"
                     "1",
                     5),
         "\"nul\\0001\""},
        {"tab\there\x7f", "\"tab\\011here\\177\""},
        {"\xc3\xa4 stays", "\"\xc3\xa4 stays\""},
    };
    for (const auto &test : cases)
        EXPECT_EQ(djvusedString(test.text), test.quoted) << test.text;
}

TEST(BookData, TextsAreOneLineOfUTF8)
{
    const char *const control = "holds a control character";
    const char *const notUtf8 = "is not UTF-8";
    // Line break and tab are shown by their short escapes, other control characters and bytes that
    // are not UTF-8 by \x and two digits. Readable text around them stays as it is. U+0085 is
    // proper UTF-8 but still a control character, so both its bytes are escaped, while U+00A0, the
    // first character after that range, is taken.
    const struct {
        std::string text;
        const char *fault; // null: taken
        std::string escaped;
    } cases[] = {
        {"", nullptr, ""},
        {"Chapter 1: Harbours", nullptr, "Chapter 1: Harbours"},
        {"\xc3\xa4 \xe2\x82\xac \xf0\x9f\x93\x96", nullptr,
         "\xc3\xa4 \xe2\x82\xac \xf0\x9f\x93\x96"}, // two, three, four bytes
        {"\xc2\xa0no-break", nullptr, "\xc2\xa0no-break"}, // just past C1
        {"two\nlines", control, "two\\nlines"},
        {"tab\t", control, "tab\\t"},
        {"\x1b[2J", control, "\\x1b[2J"},
        {"rub\x7f", control, "rub\\x7f"},
        {"next\xc2\x85line", control, "next\\xc2\\x85line"}, // C1 NEL
        {std::string("nul\0", 4), control, "nul\\x00"},
        {"Caf\xe9", notUtf8, "Caf\\xe9"},             // Latin-1
        {"\xc0\xaf", notUtf8, "\\xc0\\xaf"},          // an overlong '/'
        {"\xed\xa0\x80", notUtf8, "\\xed\\xa0\\x80"}, // a surrogate
        {"\xf4\x90\x80\x80", notUtf8, "\\xf4\\x90\\x80\\x80"}, // past U+10FFFF
        {"cut \xe2\x82", notUtf8, "cut \\xe2\\x82"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.escaped);
        const char *fault = textFault(test.text);
        // EXPECT_STREQ also compares null pointers: two nulls are equal, and a null never equals a
        // text. One line thus covers both the accepted and the refused texts.
        EXPECT_STREQ(fault, test.fault);
        EXPECT_EQ(escapedText(test.text), test.escaped);
    }
}

TEST(BookData, RomanNumerals)
{
    // The cases hold each kind of subtractive pair and numbers made of several: 1994 is m, cm, xc,
    // iv. There is no letter above m, so 4000 is four of them instead of a pair.
    const struct {
        unsigned number;
        const char *lower;
    } cases[] = {{1, "i"},      {4, "iv"},         {9, "ix"},
                 {14, "xiv"},   {40, "xl"},        {90, "xc"},
                 {400, "cd"},   {1994, "mcmxciv"}, {3999, "mmmcmxcix"},
                 {4000, "mmmm"}};
    for (const auto &test : cases) {
        EXPECT_EQ(romanNumeral(test.number, false), test.lower);
        std::string upper = test.lower;
        for (char &c : upper)
            c = static_cast<char>(c - 'a' + 'A');
        EXPECT_EQ(romanNumeral(test.number, true), upper);
    }
}

// ---- messages ---------------------------------------------------------------

TEST(BookMessages, ForegroundsNoPathTakesSayWhatTheyAreAndWhatToDo)
{
    REQUIRE_DJVU_TOOLS();
    const char *const accepted =
        "; pages take 1-bit, 8-bit gray, 24-bit and palette images";
    struct Case {
        const char *what;
        // Lambdas without captures turn into plain function pointers. The bitmap is drawn only
        // when its case runs, and savePage then takes it over, so each call has to return a new
        // one.
        FIBITMAP *(*draw)();
        std::string message;
    };
    const Case cases[] = {
        {"16-bit gray",
         [] {
             // 16-bit samples need FreeImage_AllocateT with a type; plain FreeImage_Allocate makes
             // standard bitmaps only. Filling every byte with 0xff makes each sample 65535. The
             // pitch is the length of a row with its padding, so pitch times 20 rows covers the
             // whole buffer.
             FIBITMAP *image = FreeImage_AllocateT(FIT_UINT16, 30, 20, 16);
             memset(FreeImage_GetBits(image), 0xff,
                    FreeImage_GetPitch(image) * 20);
             return image;
         },
         std::string("the foreground is a 16-bit gray image") + accepted +
             " (ImageMagick's convert -monochrome writes 16-bit TIFFs: add "
             "-depth 1 for a bitonal page)\n"},
        {"32-bit",
         [] {
             // The same fill sets alpha to 255 as well, so the page is opaque white and is refused
             // for its format, not for what is on it.
             FIBITMAP *image = FreeImage_Allocate(30, 20, 32);
             memset(FreeImage_GetBits(image), 0xff,
                    FreeImage_GetPitch(image) * 20);
             return image;
         },
         std::string("the foreground is a 32-bit color with alpha image") +
             accepted + "\n"},
        {"a whole color page",
         [] {
             // More colors than the palette holds, as a photograph has.
             FIBITMAP *image = newColor(100, 50);
             // Each pixel gets its own pair of x and y as two of its levels, so the page has 100 x
             // 50 = 5000 colors, more than the 4079 the message names.
             for (unsigned y = 0; y < 50; ++y)
                 for (unsigned x = 0; x < 100; ++x)
                     setColor(image, x, y, BYTE(x), BYTE(y), 7);
             return image;
         },
         "the foreground has more colors than the 4079 a page's palette "
         "holds: a whole color page must be split into layers first"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        WorkDir dir;
        savePage(dir, "fg", "p1.tif", test.draw(), FIF_TIFF);
        const ToolRun run = runBook(dir, {"-o", "book.djvu", "fg"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(contains(run.err, "p1.tif: " + test.message)) << run.err;
    }
}

TEST(BookMessages, OnePageIsSaidInTheSingular)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    savePage(dir, "fg", "p1.png", barPage(30, 20, 1));
    const ToolRun run = runBook(dir, {"-v", "-o", "book.djvu", "fg"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "twoply-book: book.djvu: 1 page, "))
        << run.err;
    // The singular has to hold in the message about a range past the end too. This is a fault of
    // the command line, hence status 2.
    const ToolRun past = runBook(dir, {"--pages", "2-3", "-o", "b.djvu", "fg"});
    EXPECT_EQ(past.status, 2);
    EXPECT_TRUE(contains(past.err, "--pages 2-3: the book has 1 page\n"))
        << past.err;
}

// ---- pages at once ----------------------------------------------------------

TEST(BookJobs, MemoryCapsTheDefaultNumberOfPagesAtOnce)
{
    const unsigned long long megabyte = 1ull << 20;
    // 8000 MB hold 14 whole pages of 540 MB, one fewer than the 15 processors, so memory caps the
    // number. 9000 MB would hold 16, so the processors decide and capped stays false. 100 MB hold
    // none, but the result never falls below 1. With the memory or the peak unknown there is
    // nothing to divide, and the number of processors is used.
    const struct {
        int processors;
        // Signed, because -1 stands for memory that could not be found out.
        long long available;
        unsigned long long peak;
        int jobs;
        bool capped;
    } cases[] = {
        {15, 8000 * megabyte, 540 * megabyte, 14, true},
        {15, 9000 * megabyte, 540 * megabyte, 15, false},
        {4, 100 * megabyte, 540 * megabyte, 1, true}, // always one
        {8, -1, 540 * megabyte, 8, false},            // memory unknown
        {8, 100 * megabyte, 0, 8, false},             // sizes unknown
    };
    for (const auto &test : cases) {
        bool capped = false;
        EXPECT_EQ(
            defaultJobs(test.processors, test.available, test.peak, &capped),
            test.jobs);
        EXPECT_EQ(capped, test.capped);
    }
    PageSurvey gray = {};
    gray.foreground = {1, 2550, 3300, 8, FIT_BITMAP, 256};
    PageSurvey bitonal = {};
    bitonal.foreground = {1, 5100, 6600, 1, FIT_BITMAP, 2};
    PageSurvey color = {};
    color.foreground = {1, 10000, 12000, 24, FIT_BITMAP, 0};
    // The peak grows with the pixels, and for a palette or gray page also with its number of
    // colors. The ull makes the product 64 bits wide from the start.
    const unsigned long long grayPeak =
        pageFixedBytes +
        2550ull * 3300 *
            (palettePageBytesPerPixel + 256 * bytesPerPixelPerPaletteColor);
    EXPECT_EQ(largestPagePeak({gray}), grayPeak);
    // The bitonal page has four times the pixels of the gray one, 33,660,000 to 8,415,000, and
    // still needs less. The kind of the page counts, not its size alone.
    EXPECT_EQ(largestPagePeak({gray, bitonal}), grayPeak);
    // The color page stands between the others, so neither the first nor the last page of the list
    // may simply be taken. It is reckoned with the bytes per pixel of color pages and without a
    // number of colors.
    EXPECT_EQ(largestPagePeak({bitonal, color, gray}),
              pageFixedBytes + 10000ull * 12000 * colorPageBytesPerPixel);
    // With --separate every page is a scan made into layers: the largest
    // scan decides, whatever its depth.
    EXPECT_EQ(largestPagePeak({gray, bitonal}, true, 4),
              separatedPagePeakEstimate(bitonal.foreground, 4));
}

// A page whose header declares more than memory holds at once at its peak
// (the file is refused when its page loads): -v says that fewer pages run
// at once than there are processors, and -j is taken as given.
TEST(BookJobs, VerboseSaysWhenMemoryDecides)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    makeFolder(dir, "fg");
    // 60000 x 60000 is 3.6 thousand million pixels, already too many for an int. The 64-bit type
    // is needed for this product and for the bytes worked out from it below.
    const unsigned long long side = 60000;
    writeFile(dir.file("fg/p1.bmp"), craftedBmp(side, side));
    const unsigned long long peak =
        pageFixedBytes + side * side * colorPageBytesPerPixel;
    // The affinity mask counts the processors this process may run on, which can be fewer than the
    // machine has. The program started below inherits the mask, so both sides work with the same
    // number.
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int processors = CPU_COUNT(&set);
    const ToolRun run = runBook(dir, {"-v", "-o", "book.djvu", "fg"});
    EXPECT_EQ(run.status, 1);
    // The expected text stops before the amount of available memory, since that changes from one
    // moment to the next. Shifting by 20 turns the peak into whole megabytes, rounded down.
    const std::string start =
        "twoply-book: 1 page at once, not " + std::to_string(processors) +
        ": a page may take " + std::to_string(peak >> 20) + " MB and ";
    // The message can be expected only where memory is really the limit: if all processors could
    // hold such a page at once, or there is just one processor, nothing is reduced and the line
    // does not appear. The status is checked in either case.
    if (static_cast<long long>(peak) * processors > availableMemory() &&
        processors > 1) {
        EXPECT_EQ(run.err.compare(0, start.size(), start), 0) << run.err;
        EXPECT_TRUE(contains(run.err, " MB are available (-j sets the "
                                      "number)\n"))
            << run.err;
    }
    // With -j the number is not worked out from memory, so there is nothing to report even with
    // -v. The run still ends with status 1, because the page itself can't be loaded.
    const ToolRun given =
        runBook(dir, {"-v", "-j", "4", "-o", "book.djvu", "fg"});
    EXPECT_EQ(given.status, 1);
    EXPECT_FALSE(contains(given.err, "at once")) << given.err;
}

} // namespace
