// twoply-book end to end: the built binary run in fresh folders with the
// real csepdjvu, djvm and ddjvu on books of every kind of page, read back
// page by page, with the folder form, lists, resolutions, subfolders, the
// separated files twoply writes, parts joined with djvm, more page names
// than one command's arguments hold, and pages named alike.
#include "support/book_pages.h"
#include "support/book_processes.h"
#include "support/djvu_tools.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// ---- reading the book -------------------------------------------------------

// The middle pixel of page n's background layer as ddjvu decodes it.
Rgb decodedBackgroundMiddle(const WorkDir &dir, const std::string &book,
                            int page)
{
    const Netpbm background = decodeWithDdjvu(
        dir, book,
        {"-format=ppm", "-mode=background", "-page=" + std::to_string(page)});
    if (!background.ok || background.width == 0 || background.height == 0)
        return {-1, -1, -1};
    const std::array<BYTE, 3> middle =
        pixelOf(background, background.width / 2, background.height / 2);
    return {middle[0], middle[1], middle[2]};
}

// A flat colour comes back from the wavelet coder within a few levels.
void expectBackgroundColor(const WorkDir &dir, const std::string &book,
                           int page, const Rgb &drawn)
{
    const Rgb got = decodedBackgroundMiddle(dir, book, page);
    const int tolerance = 8;
    EXPECT_TRUE(std::abs(got.red - drawn.red) <= tolerance &&
                std::abs(got.green - drawn.green) <= tolerance &&
                std::abs(got.blue - drawn.blue) <= tolerance)
        << "page " << page << " background " << got.red << "," << got.green
        << "," << got.blue << ", drawn " << drawn.red << "," << drawn.green
        << "," << drawn.blue;
}

// The resolution a page takes from its foreground: the one stored, or 300
// where none is, where it is outside the 25 to 6000 dpi the encoder takes,
// or where it is the library's 72 dpi, which it gives every image without
// one.
int resolutionTaken(unsigned stored)
{
    return stored >= 25 && stored <= 6000 && stored != 72
               ? static_cast<int>(stored)
               : 300;
}

// Every page of the book at dpi, or with 0 at the resolution its
// foreground gives it, its background reduced by factor, and no background
// layer on a page without a background.
void expectResolutionsAndBackgrounds(const WorkDir &dir,
                                     const std::string &book,
                                     const std::vector<DrawnPage> &pages,
                                     int dpi, unsigned factor)
{
    const std::vector<PageInfo> infos = pageInfos(dir, book);
    ASSERT_EQ(infos.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        const PagePlan &plan = pages[i].plan;
        EXPECT_EQ(infos[i].dpi, dpi != 0 ? dpi : resolutionTaken(plan.dpi))
            << plan.name;
        // A page without a background gets the encoder's own white one,
        // no background layer.
        EXPECT_EQ(infos[i].backgroundSize,
                  !plan.withBackground
                      ? ""
                      : std::to_string((plan.width + factor - 1) / factor) +
                            "x" +
                            std::to_string((plan.height + factor - 1) / factor))
            << plan.name;
    }
}

// ---- the book ---------------------------------------------------------------

TEST(BookEndToEnd, FolderFormDecodesPageByPageInNaturalOrder)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    const std::vector<DrawnPage> pages = drawPages(dir, mixedBook());
    const ToolRun run =
        runBook(dir, {"-j", "4", "-o", "book.djvu", "fg", "bg"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "nothing is said on success without a terminal";
    expectPagesInOrder(dir, "book.djvu", pages);
    expectResolutionsAndBackgrounds(dir, "book.djvu", pages, 0, 3);
    EXPECT_EQ(entriesOf(dir.path),
              (std::vector<std::string>{"bg", "book.djvu", "fg"}));
}

TEST(BookEndToEnd, ListFormTakesResolutionAndFactorFromTheOptions)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    const std::vector<DrawnPage> pages =
        drawPages(dir, mixedBook(), "in/fg", "in/bg");
    // The list's paths are relative to its own folder; the order is the
    // list's, not the names'.
    std::string list = "# pages of the book\n\n";
    std::vector<DrawnPage> order(pages.rbegin(), pages.rend());
    for (const DrawnPage &page : order) {
        const std::string name = page.plan.name;
        list += "fg/" + name;
        if (page.plan.withBackground)
            list += "\tbg/" + nameStem(name) + ".jpg";
        list += "\n";
    }
    writeFile(dir.file("in/pages.txt"), list);
    const ToolRun run = runBook(dir, {"--dpi", "150", "--factor=2", "-o",
                                      "out.djvu", "--list", "in/pages.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    expectPagesInOrder(dir, "out.djvu", order);
    expectResolutionsAndBackgrounds(dir, "out.djvu", order, 150, 2);
}

TEST(BookEndToEnd, StoredResolutionsTheEncoderCannotTakeGiveTheDefault)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    const std::vector<DrawnPage> pages =
        drawPages(dir, {{"p1.png", bitonalMinIsBlack, false, 30, 20, 1},
                        {"p2.png", grayLevels, false, 30, 20, 24},
                        {"p3.png", color24, false, 30, 20, 25},
                        {"p4.png", bitonalMinIsWhite, false, 30, 20, 72},
                        {"p5.png", palette8, false, 30, 20, 6000},
                        {"p6.png", palette4, false, 30, 20, 6001}});
    const ToolRun run = runBook(dir, {"-o", "book.djvu", "fg"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expectResolutionsAndBackgrounds(dir, "book.djvu", pages, 0, 3);
}

TEST(BookEndToEnd, OneFolderWithForegroundAndBackgroundSubfolders)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    const std::vector<PagePlan> plans(mixedBook().begin(),
                                      mixedBook().begin() + 3);
    const std::vector<DrawnPage> pages =
        drawPages(dir, plans, "scan/foreground", "scan/background");
    const ToolRun run = runBook(dir, {"-o", "book.djvu", "scan"});
    ASSERT_EQ(run.status, 0) << run.err;
    expectPagesInOrder(dir, "book.djvu", pages);
    // The background comes from scan/background, not a white one.
    for (size_t i = 0; i < pages.size(); ++i)
        expectBackgroundColor(dir, "book.djvu", static_cast<int>(i + 1),
                              pages[i].background);
}

// The folder the encoder runs in for the page numbered from 1 in the run:

// A stand-in csepdjvu that keeps a copy of every separated file it is given
// and its arguments (named after the page's folder), then runs the real
// encoder.
std::string copyingEncoder(const WorkDir &dir)
{
    mkdir(dir.file("seps").c_str(), 0755);
    const std::string seps = dir.file("seps");
    return fakeProgram(dir, "csepdjvu",
                       "page=$(basename \"$PWD\")\n"
                       "cp output.sep \"" +
                           seps +
                           "/$page.sep\"\n"
                           "printf '%s\\n' \"$@\" > \"" +
                           seps +
                           "/$page.args\"\n"
                           "exec " +
                           findTool("csepdjvu") + " \"$@\"\n");
}

TEST(BookEndToEnd, EachPageGetsTheSeparatedFileTwoplyWrites)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    const std::vector<PagePlan> plans(mixedBook().begin(),
                                      mixedBook().begin() + 6);
    drawPages(dir, plans);
    const ToolRun run =
        runBook(dir, {"-f", "4", "-q", "50,70", "-o", "book.djvu", "fg", "bg"},
                {searchPathFirst(copyingEncoder(dir))});
    ASSERT_EQ(run.status, 0) << run.err;
    // The encoder's options come before the separated file they apply to.
    EXPECT_EQ(readFile(dir.file("seps/" + pageFolderNameOf(2) + ".args")),
              "-d\n600\n-q\n50,70\noutput.sep\n./page.djvu\n");
    for (size_t page = 1; page <= plans.size(); ++page) {
        const PagePlan &plan = plans[page - 1];
        WorkDir single;
        writeFakeEncoder(single);
        const std::string name = plan.name;
        const std::string stem = nameStem(name);
        const ToolRun alone =
            runTool(single, {dir.file("fg/" + name),
                             dir.file("bg/" + stem + ".jpg"), "4"});
        ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
        EXPECT_TRUE(
            readFile(dir.file("seps/" + pageFolderNameOf(page) + ".sep")) ==
            readFile(single.file("output.sep")))
            << name << ": output.sep differs from twoply's";
    }
}

TEST(BookEndToEnd, PartsJoinedWithDjvmDecodeAsTheWholeBook)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    const std::vector<DrawnPage> pages = drawPages(dir, mixedBook());
    ASSERT_EQ(runBook(dir, {"-o", "whole.djvu", "fg", "bg"}).status, 0);
    // Ranges as an array job would give them; the last one runs past the
    // end of the book.
    const std::vector<std::string> ranges = {"1-5", "6-10", "11-15"};
    std::vector<std::string> join = {"-c", "joined.djvu"};
    for (const std::string &range : ranges) {
        const std::string part = "part-" + range + ".djvu";
        const ToolRun run =
            runBook(dir, {"--pages", range, "-o", part, "fg", "bg"});
        ASSERT_EQ(run.status, 0) << range << ": " << run.err;
        join.push_back(part);
    }
    ASSERT_EQ(runCommand(dir, "djvm", join).status, 0);
    expectPagesInOrder(dir, "joined.djvu", pages);
    for (int page = 1; page <= static_cast<int>(pages.size()); ++page) {
        const std::vector<std::string> color = {
            "-format=ppm", "-mode=color", "-page=" + std::to_string(page)};
        const Netpbm whole = decodeWithDdjvu(dir, "whole.djvu", color);
        const Netpbm joined = decodeWithDdjvu(dir, "joined.djvu", color);
        ASSERT_TRUE(whole.ok && joined.ok) << "page " << page;
        EXPECT_EQ(joined.width, whole.width);
        EXPECT_EQ(joined.height, whole.height);
        EXPECT_TRUE(whole.samples == joined.samples) << "page " << page;
    }
}

TEST(BookEndToEnd, PageNamesPastOneCommandsArgumentsJoinInParts)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    const std::vector<DrawnPage> drawn =
        drawPages(dir, {{"seed.png", bitonalMinIsBlack, false, 16, 12, 0}});
    // 560 pages whose files in the join's arguments take 262 bytes each,
    // 146 KiB together.
    const size_t count = 560;
    std::vector<std::string> names;
    for (size_t page = 1; page <= count; ++page) {
        char number[8];
        snprintf(number, sizeof number, "p%03zu-", page);
        names.push_back(number + std::string(236, 'x'));
        ASSERT_EQ(link(dir.file("fg/seed.png").c_str(),
                       dir.file("fg/" + names.back() + ".png").c_str()),
                  0);
    }
    unlink(dir.file("fg/seed.png").c_str());
    const ToolRun run =
        runCommandPrepared(dir, TWOPLY_BOOK_BINARY, {"-o", "book.djvu", "fg"},
                           smallStack, nullptr);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const ToolRun listing = runCommand(dir, "djvm", {"-l", "book.djvu"});
    std::istringstream lines(listing.out);
    std::vector<std::string> listed;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" PAGE #") != std::string::npos)
            listed.push_back(line.substr(line.rfind(' ') + 1));
    ASSERT_EQ(listed.size(), count);
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(listed[i], names[i] + ".djvu") << "page " << i + 1;
    for (const int page : {1, static_cast<int>(count)}) {
        unsigned width = 0, height = 0;
        EXPECT_TRUE(decodedMask(dir, "book.djvu", page, &width, &height) ==
                    drawn[0].mask)
            << "page " << page;
    }
    EXPECT_EQ(entriesOf(dir.path),
              (std::vector<std::string>{"bg", "book.djvu", "fg"}));
}

TEST(PageOrder, PagesNamedAlikeKeepNamesOfTheirOwn)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, {{"p1.png", bitonalMinIsBlack, false, 30, 20, 0}}, "a");
    drawPages(dir,
              {{"p1.tif", grayLevels, false, 30, 20, 0},
               {"-x.png", color24, false, 30, 20, 0}},
              "b");
    writeFile(dir.file("list"), "a/p1.png\nb/p1.tif\nb/-x.png\n");
    const ToolRun run = runBook(dir, {"-o", "book.djvu", "--list", "list"});
    ASSERT_EQ(run.status, 0) << run.err;
    const ToolRun listing = runCommand(dir, "djvm", {"-l", "book.djvu"});
    EXPECT_NE(listing.out.find("-x.djvu"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("p1.djvu"), std::string::npos);
    EXPECT_NE(listing.out.find("p1-2.djvu"), std::string::npos);
    EXPECT_EQ(bookPageCount(dir), 3);
}

} // namespace
