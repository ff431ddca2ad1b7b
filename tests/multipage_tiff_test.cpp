// Multi-page TIFF files: every page the file holds is a page of the book,
// a page it holds and cannot give fails by name, and each page is loaded
// from its own place in the file, found once for the whole file.
#include "app/image_loading.h"
#include "support/crafted_images.h"
#include "support/djvu_tools.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

// A bitonal page with a bar of ink `bar` pixels from the left: each page
// of a file tells itself apart by its bar.
FIBITMAP *barPage(unsigned bar)
{
    FIBITMAP *image = newBitonal(40, 30, false);
    for (unsigned y = 0; y < 30; ++y)
        for (unsigned x = 0; x < 40; ++x)
            setBit(image, x, y, !(x >= bar && x < bar + 3));
    return image;
}

unsigned barOfPage(int page)
{
    return 2 + 5 * static_cast<unsigned>(page);
}

// The bytes of a TIFF of pages pages, page i with the bar barOfPage(i).
std::string multiPageTiff(int pages)
{
    // The TIFF writer's notes on tags it does not know are no test's.
    silenceLibraryMessages();
    WorkDir made;
    const std::string path = made.file("made.tif");
    FIMULTIBITMAP *file =
        FreeImage_OpenMultiBitmap(FIF_TIFF, path.c_str(), TRUE, FALSE, TRUE, 0);
    if (file == nullptr)
        return "";
    for (int i = 0; i < pages; ++i) {
        Image page(barPage(barOfPage(i)));
        FreeImage_AppendPage(file, page.get());
    }
    FreeImage_CloseMultiBitmap(file, 0);
    return readFile(path);
}

// The column of the first painted pixel of page n (from 1) of the book.
int decodedBar(const WorkDir &dir, int page)
{
    const Netpbm mask = decodeWithDdjvu(
        dir, "book.djvu",
        {"-format=pbm", "-mode=mask", "-page=" + std::to_string(page)});
    if (!mask.ok)
        return -1;
    for (unsigned x = 0; x < mask.width; ++x)
        if (maskBit(mask, x, 0))
            return static_cast<int>(x);
    return -1;
}

int bookPages(const WorkDir &dir)
{
    const ToolRun run = runCommand(dir, "djvused", {"book.djvu", "-e", "n"});
    return run.status == 0 ? std::stoi(run.out) : -1;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Files that hold pages they cannot give: each such page fails naming the
// file and why, the run ends with status 1 and writes no book, and with -k
// the book has the pages the file gives, the others listed as missing.
TEST(MultiPageTiff, PagesTheFileCannotGiveFailByName)
{
    REQUIRE_DJVU_TOOLS();
    const std::string five = multiPageTiff(5);
    const std::vector<uint32_t> directories = tiffDirectories(five);
    ASSERT_EQ(directories.size(), 5u);
    std::string cut = five.substr(0, directories[3]);
    std::string loop = five;
    setNextDirectory(&loop, directories[2], directories[1]);
    std::string claims = multiPageTiff(3);
    for (const uint32_t directory : tiffDirectories(claims))
        setClaimedPages(&claims, directory, 5);
    const std::string missing =
        "\" could not be read whole: its page 4 is missing (";
    struct Case {
        const char *what;
        std::string tiff;
        int pagesGiven;
        std::vector<int> failing; // pages from 1
        std::string reason;       // of page 4
    };
    const Case cases[] = {
        {"whole", five, 5, {}, ""},
        {"cut after page 3 of 5",
         cut,
         3,
         {4},
         "the chain of its pages ends in damage after page 3)."},
        {"looping back after page 3",
         loop,
         3,
         {4},
         "the chain of its pages loops back after page 3)."},
        {"saying it has 5 pages and giving 3",
         claims,
         3,
         {4, 5},
         "it says it has 5 pages and gives 3)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        ASSERT_EQ(mkdir(dir.file("fg").c_str(), 0755), 0);
        writeFile(dir.file("fg/scan.tif"), c.tiff);
        // One page at a time, so that page 4, the first to fail, is the
        // one the book stops at.
        const ToolRun run = runBook(dir, {"-j", "1", "-o", "book.djvu", "fg"});
        if (c.failing.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
        } else {
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_TRUE(
                contains(run.err, "scan.tif (page 4): File \"fg/scan.tif" +
                                      missing + c.reason))
                << run.err;
            EXPECT_FALSE(pathExists(dir.file("book.djvu")));
        }
        const ToolRun kept = runBook(dir, {"-k", "-o", "book.djvu", "fg"});
        EXPECT_EQ(kept.status, c.failing.empty() ? 0 : 1) << kept.err;
        for (const int page : c.failing)
            EXPECT_TRUE(contains(kept.err, "scan.tif (page " +
                                               std::to_string(page) + ")"))
                << kept.err;
        ASSERT_EQ(bookPages(dir), c.pagesGiven) << kept.err;
        for (int page = 1; page <= c.pagesGiven; ++page)
            EXPECT_EQ(decodedBar(dir, page),
                      static_cast<int>(barOfPage(page - 1)))
                << "page " << page;
    }
}

// A single page that says it is one of a larger document, as page
// splitters leave it, is a page alone.
TEST(MultiPageTiff, APageAloneMayNameItsDocumentsPages)
{
    REQUIRE_DJVU_TOOLS();
    std::string single = multiPageTiff(1);
    setClaimedPages(&single, tiffDirectories(single).front(), 5);
    WorkDir dir;
    ASSERT_EQ(mkdir(dir.file("fg").c_str(), 0755), 0);
    writeFile(dir.file("fg/scan.tif"), single);
    const ToolRun run = runBook(dir, {"-o", "book.djvu", "fg"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(bookPages(dir), 1);
}

// The page's own place, found once for the whole file, is where its load
// starts: with the chain before it broken afterwards, the page still loads
// from its place, while a load that follows the chain to it fails.
TEST(MultiPageTiff, APageLoadsFromItsPlaceWithoutTheDirectoriesBeforeIt)
{
    std::string tiff = multiPageTiff(5);
    installLibraryMessages();
    const std::vector<uint32_t> directories = tiffDirectories(tiff);
    ASSERT_EQ(directories.size(), 5u);
    WorkDir dir;
    const std::string path = dir.file("scan.tif");
    writeFile(path, tiff);
    for (int page = 0; page < 5; ++page) {
        FIBITMAP *foreground = nullptr;
        FIBITMAP *background = nullptr;
        ASSERT_EQ(loadImagePages(path.c_str(),
                                 {page, directories[static_cast<size_t>(page)]},
                                 nullptr, {-1, 0}, 0, &foreground, &background)
                      .problem,
                  imagesLoaded);
        Image loaded(foreground);
        Image expected(barPage(barOfPage(page)));
        EXPECT_EQ(pixelsFromTop(loaded.get()), pixelsFromTop(expected.get()))
            << "page " << page + 1;
    }
    setNextDirectory(&tiff, directories[0],
                     static_cast<uint32_t>(tiff.size() + 100));
    writeFile(path, tiff);
    FIBITMAP *foreground = nullptr;
    FIBITMAP *background = nullptr;
    ASSERT_EQ(loadImagePages(path.c_str(), {4, directories[4]}, nullptr,
                             {-1, 0}, 0, &foreground, &background)
                  .problem,
              imagesLoaded);
    Image loaded(foreground);
    Image expected(barPage(barOfPage(4)));
    EXPECT_EQ(pixelsFromTop(loaded.get()), pixelsFromTop(expected.get()));
    EXPECT_NE(loadImagePages(path.c_str(), {4, 0}, nullptr, {-1, 0}, 0,
                             &foreground, &background)
                  .problem,
              imagesLoaded);
}

} // namespace
