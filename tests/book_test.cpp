// twoply-book from the outside: the built binary run in fresh folders with
// the real csepdjvu, djvm and ddjvu, stand-in encoders earlier on the search
// path where a failure must be staged, a small file system that fills up,
// signals in the middle of a run and a pseudo-terminal for the status line.
#include "book/page_list.h"
#include "support/crafted_images.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Skips the test when a DjVu tool these tests run is not installed.
#define REQUIRE_DJVU_TOOLS()                                                   \
    if (missingProgram({"csepdjvu", "djvm", "ddjvu", "djvudump"}))             \
    GTEST_SKIP() << "djvulibre-bin is not installed"

// The file name without its extension.
std::string stemOf(const std::string &name)
{
    return name.substr(0, name.rfind('.'));
}

// ---- the pages --------------------------------------------------------------

// Every kind of foreground twoply takes, each with its own picture, and
// whether its page has a background.
enum PageKind {
    bitonalMinIsBlack,
    bitonalMinIsWhite,
    grayLevels,
    color24,
    palette8,
    palette4,
};

struct PagePlan {
    const char *name; // file name of the foreground
    PageKind kind;
    bool withBackground;
    unsigned width;
    unsigned height;
    unsigned dpi; // stored in the foreground; 0: none
};

// A pattern that differs from page to page (seed) and leaves white around.
bool painted(unsigned x, unsigned y, unsigned seed)
{
    return ((x / (2 + seed % 3)) + (y / 3) * (seed + 1)) % 5 == 0 ||
           (x > seed && x < seed + 9 && y > 4 && y < 20);
}

FIBITMAP *drawForeground(const PagePlan &plan, unsigned seed)
{
    static const PaletteColor inks[] = {
        {255, 255, 255}, {200, 20, 20}, {20, 40, 200}, {0, 0, 0}};
    FIBITMAP *image = nullptr;
    switch (plan.kind) {
    case bitonalMinIsBlack:
    case bitonalMinIsWhite:
        image =
            newBitonal(plan.width, plan.height, plan.kind == bitonalMinIsWhite);
        break;
    case grayLevels:
        image = newGray(plan.width, plan.height);
        break;
    case color24:
        image = newColor(plan.width, plan.height);
        fillColor(image, 255, 255, 255);
        break;
    case palette8:
    case palette4:
        image = newPaletted(plan.width, plan.height,
                            plan.kind == palette8 ? 8 : 4, inks, 4);
        break;
    }
    for (unsigned y = 0; y < plan.height; ++y)
        for (unsigned x = 0; x < plan.width; ++x) {
            const bool ink = painted(x, y, seed);
            switch (plan.kind) {
            case bitonalMinIsBlack: // 1 is white
                setBit(image, x, y, !ink);
                break;
            case bitonalMinIsWhite: // 1 is black
                setBit(image, x, y, ink);
                break;
            case grayLevels:
                setIndex(image, x, y, ink ? BYTE((x * 37 + y) % 200) : 255);
                break;
            case color24:
                if (ink)
                    setColor(image, x, y, BYTE(x * 9), BYTE(y * 5), 90);
                break;
            case palette8:
            case palette4:
                setIndex(image, x, y, ink ? BYTE(1 + (x + y) % 3) : 0);
                break;
            }
        }
    if (plan.dpi != 0) {
        const auto dotsPerMetre =
            static_cast<unsigned>(std::lround(plan.dpi / 0.0254));
        FreeImage_SetDotsPerMeterX(image, dotsPerMetre);
        FreeImage_SetDotsPerMeterY(image, dotsPerMetre);
    }
    return image;
}

// Every pixel that is not white, rows from the top: what a page's mask
// must be.
std::vector<bool> paintedPixels(FIBITMAP *image)
{
    std::vector<bool> mask;
    for (const auto &pixel : pixelsFromTop(image))
        mask.push_back(
            !(pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255));
    return mask;
}

struct Rgb {
    int red, green, blue;
};

struct DrawnPage {
    PagePlan plan;
    std::vector<bool> mask;
    Rgb background; // the colour its background is filled with
};

// Draws the pages into dir/fg and dir/bg (backgrounds as JPEG, of the
// foreground's size).
std::vector<DrawnPage> drawPages(const WorkDir &dir,
                                 const std::vector<PagePlan> &plans,
                                 const std::string &fg = "fg",
                                 const std::string &bg = "bg")
{
    for (const std::string &folder : {fg, bg})
        for (size_t slash = 0; slash != std::string::npos;) {
            slash = folder.find('/', slash + 1);
            mkdir(dir.file(folder.substr(0, slash)).c_str(), 0755);
        }
    std::vector<DrawnPage> pages;
    unsigned seed = 0;
    for (const PagePlan &plan : plans) {
        Image image(drawForeground(plan, seed++));
        const std::string name = plan.name;
        const bool tiff =
            name.size() > 4 && name.substr(name.size() - 4) == ".tif";
        EXPECT_FALSE(saveImage(image.get(), dir.file(fg), name,
                               tiff ? FIF_TIFF : FIF_PNG)
                         .empty());
        const Rgb fill = {BYTE(40 * seed), 180, 220};
        pages.push_back({plan, paintedPixels(image.get()), fill});
        if (!plan.withBackground)
            continue;
        Image background(newColor(plan.width, plan.height));
        fillColor(background.get(), BYTE(fill.red), BYTE(fill.green),
                  BYTE(fill.blue));
        EXPECT_FALSE(saveImage(background.get(), dir.file(bg),
                               stemOf(name) + ".jpg", FIF_JPEG)
                         .empty());
    }
    return pages;
}

// A dozen small pages of every kind; their file names sort naturally into
// this order (p2 before p10), not in byte order.
const std::vector<PagePlan> &mixedBook()
{
    static const std::vector<PagePlan> plans = {
        {"p1.png", bitonalMinIsBlack, true, 61, 40, 0},
        {"p2.png", bitonalMinIsWhite, true, 64, 33, 600},
        {"p3.png", grayLevels, true, 50, 47, 0},
        {"p4.png", color24, true, 77, 40, 0},
        {"p5.png", palette8, true, 45, 45, 0},
        {"p6.png", palette4, true, 52, 38, 0},
        {"p7.png", bitonalMinIsBlack, false, 70, 41, 0}, // foreground only
        {"p8.png", color24, false, 48, 36, 150},
        {"p9.tif", grayLevels, true, 39, 50, 0},
        {"p10.png", bitonalMinIsWhite, true, 66, 43, 0},
        {"p11.png", palette8, false, 57, 31, 0},
        {"p12.png", color24, true, 60, 60, 0},
    };
    return plans;
}

// ---- reading the book -------------------------------------------------------

// Page n of the book as ddjvu decodes it in mode (mask, background or
// color), read back by the image library; null when either fails.
Image decodedPage(const WorkDir &dir, const std::string &book, int page,
                  const std::string &mode)
{
    const bool mask = mode == "mask";
    const std::string out = dir.file(mask ? "decoded.pbm" : "decoded.ppm");
    const ToolRun run =
        runProgram(dir, "ddjvu",
                   {mask ? "-format=pbm" : "-format=ppm", "-mode=" + mode,
                    "-page=" + std::to_string(page), book, out});
    EXPECT_EQ(run.status, 0) << run.err;
    Image decoded(
        FreeImage_Load(mask ? FIF_PBMRAW : FIF_PPMRAW, out.c_str(), 0));
    unlink(out.c_str());
    return decoded;
}

// Page n's mask as ddjvu decodes it: its painted pixels, rows from the top.
std::vector<bool> decodedMask(const WorkDir &dir, const std::string &book,
                              int page, unsigned *width, unsigned *height)
{
    const Image mask = decodedPage(dir, book, page, "mask");
    if (!mask)
        return {};
    *width = FreeImage_GetWidth(mask.get());
    *height = FreeImage_GetHeight(mask.get());
    return paintedPixels(mask.get());
}

// The middle pixel of page n's background layer as ddjvu decodes it.
Rgb decodedBackgroundMiddle(const WorkDir &dir, const std::string &book,
                            int page)
{
    const Image background = decodedPage(dir, book, page, "background");
    const std::vector<std::array<BYTE, 3>> pixels =
        background ? pixelsFromTop(background.get())
                   : std::vector<std::array<BYTE, 3>>();
    if (pixels.empty())
        return {-1, -1, -1};
    const unsigned width = FreeImage_GetWidth(background.get());
    const unsigned height = FreeImage_GetHeight(background.get());
    const std::array<BYTE, 3> &middle =
        pixels[(height / 2) * width + width / 2];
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

void expectPagesInOrder(const WorkDir &dir, const std::string &book,
                        const std::vector<DrawnPage> &pages)
{
    for (size_t i = 0; i < pages.size(); ++i) {
        unsigned width = 0, height = 0;
        const std::vector<bool> mask =
            decodedMask(dir, book, static_cast<int>(i + 1), &width, &height);
        EXPECT_EQ(width, pages[i].plan.width) << "page " << i + 1;
        EXPECT_EQ(height, pages[i].plan.height) << "page " << i + 1;
        EXPECT_TRUE(mask == pages[i].mask)
            << "page " << i + 1 << " (" << pages[i].plan.name
            << ") decodes to another mask";
    }
}

// Resolution and background size of every page, from djvudump's lines
// "INFO ... DjVu 61x40, v24, 300 dpi" and "BG44 ... (color), 21x14".
struct PageInfo {
    int dpi;
    std::string backgroundSize;
};

std::vector<PageInfo> pageInfos(const WorkDir &dir, const std::string &book)
{
    const ToolRun dump = runProgram(dir, "djvudump", {book});
    std::vector<PageInfo> infos;
    std::istringstream lines(dump.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t dpi = line.find(" dpi");
        if (line.find("INFO") != std::string::npos &&
            dpi != std::string::npos) {
            const size_t start = line.rfind(' ', dpi - 1) + 1;
            infos.push_back({std::stoi(line.substr(start, dpi - start)), ""});
        }
        const size_t color = line.find("(color), ");
        if (line.find("BG44") != std::string::npos &&
            color != std::string::npos && !infos.empty())
            infos.back().backgroundSize = line.substr(color + 9);
    }
    return infos;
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
            list += "\tbg/" + stemOf(name) + ".jpg";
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
// every page works under plain names in a folder of its own.
std::string pageFolder(size_t page)
{
    char name[24]; // the digits of any size_t
    snprintf(name, sizeof name, "%06zu", page);
    return name;
}

// A stand-in csepdjvu that keeps a copy of every separated file it is given
// and its arguments (named after the page's folder), then runs the real
// encoder.
std::string copyingEncoder(const WorkDir &dir)
{
    mkdir(dir.file("seps").c_str(), 0755);
    const std::string seps = dir.file("seps");
    return standIn(dir, "csepdjvu",
                   "page=$(basename \"$PWD\")\n"
                   "cp output.sep \"" +
                       seps +
                       "/$page.sep\"\n"
                       "printf '%s\\n' \"$@\" > \"" +
                       seps +
                       "/$page.args\"\n"
                       "exec " +
                       findOnPath("csepdjvu") + " \"$@\"\n");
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
    EXPECT_EQ(readFile(dir.file("seps/" + pageFolder(2) + ".args")),
              "-d\n600\n-q\n50,70\noutput.sep\n./page.djvu\n");
    for (size_t page = 1; page <= plans.size(); ++page) {
        const PagePlan &plan = plans[page - 1];
        WorkDir single;
        writeStandInEncoder(single);
        const std::string name = plan.name;
        const std::string stem = stemOf(name);
        const ToolRun alone =
            runTool(single, {dir.file("fg/" + name),
                             dir.file("bg/" + stem + ".jpg"), "4"});
        ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
        EXPECT_TRUE(readFile(dir.file("seps/" + pageFolder(page) + ".sep")) ==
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
    ASSERT_EQ(runProgram(dir, "djvm", join).status, 0);
    expectPagesInOrder(dir, "joined.djvu", pages);
    for (int page = 1; page <= static_cast<int>(pages.size()); ++page) {
        const Image whole = decodedPage(dir, "whole.djvu", page, "color");
        const Image joined = decodedPage(dir, "joined.djvu", page, "color");
        ASSERT_TRUE(whole && joined) << "page " << page;
        EXPECT_EQ(FreeImage_GetWidth(joined.get()),
                  FreeImage_GetWidth(whole.get()));
        EXPECT_EQ(FreeImage_GetHeight(joined.get()),
                  FreeImage_GetHeight(whole.get()));
        EXPECT_TRUE(pixelsFromTop(whole.get()) == pixelsFromTop(joined.get()))
            << "page " << page;
    }
}

// In the child, before twoply-book starts: the stack limit of `ulimit -s
// 512`, which leaves a new program the least room for its arguments Linux
// gives (128 KiB).
bool smallStack(const void *)
{
    rlimit stack;
    if (getrlimit(RLIMIT_STACK, &stack) != 0)
        return false;
    stack.rlim_cur = 512 << 10;
    alarm(120);
    return setrlimit(RLIMIT_STACK, &stack) == 0;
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
        runProgramPrepared(dir, TWOPLY_BOOK_BINARY, {"-o", "book.djvu", "fg"},
                           smallStack, nullptr);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const ToolRun listing = runProgram(dir, "djvm", {"-l", "book.djvu"});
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

// ---- failures ---------------------------------------------------------------

// Settings (NAME=value) of twoply-book's environment.
using Settings = std::vector<std::string>;

struct FailureCase {
    const char *what;
    // Stages the failure in dir; returns the settings it needs, such as a
    // search path with stand-ins.
    std::function<Settings(const WorkDir &)> stage;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> messages; // each must appear on stderr
    int bookPages;                     // pages of book.djvu; -1: no book
};

// An encoder that fails on page p3 only, and runs the real one otherwise.
Settings failingOnP3(const WorkDir &dir, const std::string &failure)
{
    const std::string bin = standIn(
        dir, "csepdjvu",
        "if [ \"$(basename \"$PWD\")\" = " + pageFolder(3) + " ]; then\n" +
            failure + "\nfi\nexec " + findOnPath("csepdjvu") + " \"$@\"\n");
    return {searchPathFirst(bin)};
}

const std::vector<PagePlan> fivePages = {
    {"p1.png", bitonalMinIsBlack, true, 40, 30, 0},
    {"p2.png", grayLevels, true, 40, 30, 0},
    {"p3.png", color24, true, 40, 30, 0},
    {"p4.png", palette8, true, 40, 30, 0},
    {"p5.png", bitonalMinIsWhite, true, 40, 30, 0},
};

// Page p2 whose foreground is not an image, and what is said of it.
Settings damagedP2(const WorkDir &dir)
{
    writeFile(dir.file("fg/p2.png"), "not an image");
    return Settings();
}

const std::string unreadableP2 = "p2.png: " + notReadable("fg/p2.png");

int bookPageCount(const WorkDir &dir)
{
    if (!pathExists(dir.file("book.djvu")))
        return -1;
    return static_cast<int>(pageInfos(dir, "book.djvu").size());
}

TEST(BookFailures, SaidClearlyWithNothingLeftBehind)
{
    REQUIRE_DJVU_TOOLS();
    const std::vector<std::string> book = {"-o", "book.djvu", "fg", "bg"};
    auto with = [&](std::vector<std::string> first) {
        first.insert(first.end(), book.begin(), book.end());
        return first;
    };
    const std::vector<FailureCase> cases = {
        {"orphan background",
         [](const WorkDir &dir) {
             writeFile(dir.file("bg/p9.jpg"), readFile(dir.file("bg/p1.jpg")));
             return Settings();
         },
         book,
         1,
         {"twoply-book: bg/p9.jpg: a background without a foreground"},
         -1},
        {"unreadable page",
         damagedP2,
         book,
         1,
         {unreadableP2, "twoply-book: book.djvu not written"},
         -1},
        {"unreadable page, keep going",
         damagedP2,
         with({"--keep-going"}),
         1,
         {unreadableP2, "twoply-book: not in the book: p2.png"},
         4},
        {"missing background file in a list",
         [](const WorkDir &dir) {
             writeFile(dir.file("list"), "fg/p1.png\tbg/none.jpg\n");
             return Settings();
         },
         {"-o", "book.djvu", "--list", "list"},
         1,
         {"p1.png: " + notFound("bg/none.jpg")},
         -1},
        {"encoder fails on one page",
         [](const WorkDir &dir) {
             return failingOnP3(dir, "echo 'reading output.sep' >&2\n"
                                     "echo 'bad slice list' >&2; exit 3");
         },
         with({"-k"}),
         1,
         {"p3.png: csepdjvu ended with status 3: bad slice list",
          "twoply-book: not in the book: p3.png"},
         4},
        {"encoder killed by a signal",
         [](const WorkDir &dir) { return failingOnP3(dir, "kill -KILL $$"); },
         book,
         1,
         {"p3.png: csepdjvu ended with signal 9 (Killed)"},
         -1},
        {"page process killed by a signal",
         [](const WorkDir &dir) {
             // The encoder's parent is the page's process (killed as the
             // kernel kills a process out of memory); what the encoder
             // leaves running must go with it.
             return failingOnP3(dir, "kill -KILL $PPID; exec sleep 30");
         },
         with({"-k"}),
         1,
         {"p3.png: the page's process ended by signal 9 (Killed)"},
         4},
        {"missing djvm",
         [](const WorkDir &dir) {
             // The encoder alone on the search path.
             mkdir(dir.file("bin").c_str(), 0755);
             symlink(findOnPath("csepdjvu").c_str(),
                     dir.file("bin/csepdjvu").c_str());
             return Settings{"PATH=" + dir.file("bin")};
         },
         book,
         1,
         {"twoply-book: djvm not found on the search path; it is in "
          "Debian's djvulibre-bin package"},
         -1},
        {"djvm fails",
         [](const WorkDir &dir) {
             return Settings{searchPathFirst(standIn(
                 dir, "djvm", "echo 'djvm: disk trouble' >&2; exit 1\n"))};
         },
         book,
         1,
         {"twoply-book: book.djvu not written: djvm ended with status 1: "
          "djvm: disk trouble"},
         -1},
        {"every page fails, keep going",
         [](const WorkDir &dir) {
             return Settings{searchPathFirst(
                 standIn(dir, "csepdjvu", "echo 'cannot' >&2; exit 2\n"))};
         },
         with({"-k"}),
         1,
         {"p5.png: csepdjvu ended with status 2: cannot",
          "twoply-book: book.djvu not written: no page worked"},
         -1},
        {"newline in a file name",
         [](const WorkDir &dir) {
             // An unreadable page, whose failure would quote the name.
             unlink(dir.file("fg/p2.png").c_str());
             writeFile(dir.file("fg/p\n2.png"), "not an image");
             rename(dir.file("bg/p2.jpg").c_str(),
                    dir.file("bg/p\n2.jpg").c_str());
             return Settings();
         },
         book,
         1,
         {"twoply-book: fg/p\\n2.png: a control character in the file name: "
          "rename the file\n"},
         -1},
        {"escape sequence in a list's path",
         [](const WorkDir &dir) {
             writeFile(dir.file("list"),
                       "fg/p1.png\nfg/p2.png\tbg/p\x1b[2J.jpg\n");
             return Settings();
         },
         {"-o", "book.djvu", "--list", "list"},
         1,
         {"twoply-book: list:2: bg/p\\x1b[2J.jpg: a control character in the "
          "file name: rename the file\n"},
         -1},
        {"missing output folder",
         [](const WorkDir &) { return Settings(); },
         {"-o", "missing/book.djvu", "fg", "bg"},
         1,
         {"twoply-book: cannot write in missing: No such file or directory"},
         -1},
    };
    for (const FailureCase &test : cases) {
        SCOPED_TRACE(test.what);
        WorkDir dir;
        drawPages(dir, fivePages);
        const Settings settings = test.stage(dir);
        const std::vector<std::string> before = entriesOf(dir.path);
        const ToolRun run = runBook(dir, test.args, settings);
        EXPECT_EQ(run.status, test.status) << run.err;
        for (const std::string &message : test.messages)
            EXPECT_NE(run.err.find(message), std::string::npos)
                << "no \"" << message << "\" in:\n"
                << run.err;
        EXPECT_EQ(bookPageCount(dir), test.bookPages);
        std::vector<std::string> after = entriesOf(dir.path);
        after.erase(std::remove(after.begin(), after.end(), "book.djvu"),
                    after.end());
        EXPECT_EQ(after, before) << "something was left behind";
    }
}

TEST(BookFailures, BadOptionsAndValuesSayWhichAndWhy)
{
    WorkDir dir;
    mkdir(dir.file("fg").c_str(), 0755);
    const struct {
        std::vector<std::string> args;
        const char *line;
    } cases[] = {
        {{"fg"}, "twoply-book: -o BOOK.djvu: the book to write is required"},
        {{"-o", "b.djvu"},
         "twoply-book: FOREGROUND_DIR: no folder of pages given"},
        {{"-o", "b.djvu", "a", "b", "c"},
         "twoply-book: c: at most two folders"},
        {{"-o", "b.djvu", "--list", "l", "fg"},
         "twoply-book: fg: folders cannot be given with --list"},
        {{"-j", "0", "-o", "b.djvu", "fg"},
         "twoply-book: --jobs 0: not a number from 1 to 1024"},
        {{"--jobs=4x", "-o", "b.djvu", "fg"},
         "twoply-book: --jobs 4x: not a number"},
        {{"-f", "13", "-o", "b.djvu", "fg"},
         "twoply-book: --factor 13: not a number from 1 to 12"},
        {{"-d", "24", "-o", "b.djvu", "fg"},
         "twoply-book: --dpi 24: not a number from 25 to 6000"},
        {{"-d", "99999999999", "-o", "b.djvu", "fg"},
         "twoply-book: --dpi 99999999999: not a number"},
        {{"-q", "72;rm", "-o", "b.djvu", "fg"},
         "twoply-book: --quality 72;rm: not a list of slice numbers"},
        {{"--pages", "5-3", "-o", "b.djvu", "fg"},
         "twoply-book: --pages 5-3: not a range"},
        {{"--pages", "0-3", "-o", "b.djvu", "fg"},
         "twoply-book: --pages 0-3: not a range"},
        {{"--pages", "-3", "-o", "b.djvu", "fg"},
         "twoply-book: --pages -3: not a range"},
        {{"-x", "-o", "b.djvu", "fg"}, "twoply-book: -x: unknown option"},
        {{"-o", "fg", "fg"}, "twoply-book: --output fg: a folder, not a file"},
        {{"--colour", "-o", "b.djvu", "fg"},
         "twoply-book: --colour: unknown option"},
        {{"-o", "b.djvu", "fg", "-j"}, "twoply-book: -j: needs a value"},
        {{"-o", "b.djvu", "fg", "--output"},
         "twoply-book: --output: needs a value"},
    };
    for (const auto &test : cases) {
        const ToolRun run = runBook(dir, test.args);
        EXPECT_EQ(run.status, 2) << test.line;
        EXPECT_EQ(run.err.compare(0, strlen(test.line), test.line), 0)
            << run.err;
        EXPECT_NE(run.err.find("Usage: twoply-book [options] -o BOOK.djvu"),
                  std::string::npos);
        EXPECT_EQ(entriesOf(dir.path), std::vector<std::string>{"fg"});
    }
}

TEST(BookFailures, FirstFailureStartsNoNewPageAndStopsTheRunningOnes)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, fivePages);
    // p1 fails once p2's encoder runs, which hangs; p3 to p5 would note
    // that they ran.
    const std::string bin =
        standIn(dir, "csepdjvu",
                "case $(basename \"$PWD\") in\n" + pageFolder(1) +
                    ") while [ ! -s " + dir.file("hanging") +
                    " ]; do sleep 0.01; done\n"
                    "  echo 'no good' >&2; exit 4 ;;\n" +
                    pageFolder(2) + ") echo $$ > " + dir.file("hanging") +
                    "; exec sleep 60 ;;\n"
                    "*) touch " +
                    dir.file("later") + " ;;\nesac\nexit 1\n");
    const ToolRun run = runBook(dir, {"-j", "2", "-o", "book.djvu", "fg", "bg"},
                                {searchPathFirst(bin)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "p1.png: csepdjvu ended with status 4: no good\n"
                       "twoply-book: book.djvu not written (--keep-going "
                       "writes the pages that worked)\n")
        << "the stopped page is not reported as a failure";
    EXPECT_FALSE(pathExists(dir.file("later")))
        << "a page started after the failure";
    const pid_t hanging = std::atoi(readFile(dir.file("hanging")).c_str());
    EXPECT_GT(hanging, 0);
    EXPECT_NE(kill(hanging, 0), 0) << "the running page's encoder still runs";
    EXPECT_EQ(entriesOf(dir.path),
              (std::vector<std::string>{"bg", "bin", "fg", "hanging"}));
}

// In the child, before twoply-book starts: as a user (not root, whom the
// limit does not hold) allowed no process beside the one it has, so that
// every fork of the book fails.
bool allowNoMoreProcesses(const void *)
{
    const rlimit one = {1, 1};
    if (!dropToUnprivileged() || access(TWOPLY_BOOK_BINARY, X_OK) != 0 ||
        setrlimit(RLIMIT_NPROC, &one) != 0)
        return false;
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker looks at the ended process from a process of its
    // own, which the limit refuses too.
    addSanitizerOptions(":detect_leaks=0");
#endif
    alarm(60);
    return true;
}

TEST(BookFailures, PagesWhoseWorkerCannotStartEachSayWhy)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, fivePages);
    // The book is written beside the pages, by whoever it runs as.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.path.c_str(), unprivilegedUser, unprivilegedGroup),
                  0);
    }
    const ToolRun run =
        runProgramPrepared(dir, TWOPLY_BOOK_BINARY,
                           {"-k", "-j", "2", "-o", "book.djvu", "fg", "bg"},
                           allowNoMoreProcesses, nullptr);
    if (run.status == childPreparationFailed)
        GTEST_SKIP() << "cannot run twoply-book as an unprivileged user here";
    EXPECT_EQ(run.status, 1);
    std::string expected;
    for (const PagePlan &page : fivePages)
        expected +=
            std::string(page.name) +
            ": cannot start a worker: Resource temporarily unavailable\n";
    expected += "twoply-book: book.djvu not written: no page worked\n";
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(entriesOf(dir.path), (std::vector<std::string>{"bg", "fg"}));
}

TEST(BookFailures, PagesPastTheEndOfTheBook)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, fivePages);
    const ToolRun run =
        runBook(dir, {"--pages", "6-9", "-o", "book.djvu", "fg", "bg"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "twoply-book: --pages 6-9: the book has 5 pages");
}

// An 8 x 8 page with one stroke, as PBM text.
const char tinyPage[] = "P1\n8 8\n"
                        "0 0 0 0 0 0 0 0\n0 1 1 1 1 1 1 0\n0 0 0 0 0 0 0 0\n"
                        "0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n"
                        "0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n";

TEST(BookFailures, PageLimitCountsThePagesThatPagesKeeps)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    mkdir(dir.file("fg").c_str(), 0755);
    for (size_t page = 1; page <= maxBookPages + 1; ++page)
        writeFile(dir.file("fg/p" + std::to_string(page) + ".pbm"), tinyPage);

    const ToolRun whole = runBook(dir, {"-o", "book.djvu", "fg"});
    EXPECT_EQ(whole.status, 1);
    EXPECT_EQ(whole.err, "twoply-book: fg: more than 20000 pages: split the "
                         "book with --pages\n");
    // The refusal's own advice works: a range of the same folder is a book.
    const ToolRun range =
        runBook(dir, {"--pages", "20000-20001", "-o", "book.djvu", "fg"});
    EXPECT_EQ(range.status, 0) << range.err;
    EXPECT_EQ(bookPageCount(dir), 2);
}

TEST(BookFailures, LinesNamingLongPathsAreWrittenWhole)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, fivePages);
    damagedP2(dir);
    // An output folder whose path alone is longer than a kilobyte.
    std::string folder = "out";
    ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
    for (int level = 0; level < 5; ++level) {
        folder += "/" + std::string(250, 'd');
        ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
    }
    const std::string book = folder + "/book.djvu";
    writeFile(dir.file("pages.txt"), "fg/p2.png\n");
    const ToolRun run = runBook(dir, {"-k", "-o", book, "--list", "pages.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.err.find("twoply-book: " + book + " not written: no page worked\n"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(entriesOf(dir.file(folder)), std::vector<std::string>{});
}

// Enters the folder whose descriptor context points to, whose path is too
// long to be named.
bool enterNamelessFolder(const void *context)
{
    return fchdir(*static_cast<const int *>(context)) == 0;
}

TEST(BookFailures, WorkingFolderWithoutANameMakesNothing)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    // 22 folders of 200 characters: past the longest path the system names.
    int folder = open(dir.path.c_str(), O_DIRECTORY | O_RDONLY);
    ASSERT_GE(folder, 0);
    const std::string name(200, 'd');
    for (int level = 0; level < 22; ++level) {
        ASSERT_EQ(mkdirat(folder, name.c_str(), 0755), 0);
        const int inner = openat(folder, name.c_str(), O_DIRECTORY | O_RDONLY);
        close(folder);
        ASSERT_GE(inner, 0);
        folder = inner;
    }
    ASSERT_EQ(mkdirat(folder, "fg", 0755), 0);
    const int page = openat(folder, "fg/p1.pbm", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(page, 0);
    ASSERT_EQ(write(page, tinyPage, sizeof tinyPage - 1),
              static_cast<ssize_t>(sizeof tinyPage - 1));
    close(page);

    const ToolRun run =
        runProgramPrepared(dir, TWOPLY_BOOK_BINARY, {"-o", "book.djvu", "fg"},
                           enterNamelessFolder, &folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "twoply-book: cannot write in .: File name too long\n");
    // Nothing is made there: no private folder, no book.  The folder is
    // listed through its descriptor, the one name it has.
    EXPECT_EQ(entriesOf("/proc/self/fd/" + std::to_string(folder)),
              std::vector<std::string>{"fg"});
    close(folder);
}

// A real, small file system for the book: too small for the pages, or
// read-only.
struct SmallFileSystem {
    SmallFileSystem(const std::string &path, const char *size,
                    unsigned long flags = 0)
        : path(path)
    {
        mkdir(path.c_str(), 0755);
        const std::string options = std::string("size=") + size;
        mounted =
            mount("tmpfs", path.c_str(), "tmpfs", flags, options.c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted)
            umount(path.c_str());
    }
    std::string path;
    bool mounted = false;
};

TEST(BookFailures, FullOutputFileSystem)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    // Pages whose backgrounds alone (400 x 267 x 3 bytes) overflow 64 KiB.
    std::vector<PagePlan> plans;
    for (const char *name : {"a1.png", "a2.png", "a3.png"})
        plans.push_back({name, bitonalMinIsBlack, true, 1200, 800, 0});
    drawPages(dir, plans);
    SmallFileSystem small(dir.file("small"), "64k");
    if (!small.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const ToolRun run =
        runBook(dir, {"-j", "1", "-o", "small/book.djvu", "fg", "bg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("twoply-book: small/book.djvu not written"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(entriesOf(small.path), std::vector<std::string>{});
}

TEST(BookFailures, UnwritableOutputFolder)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, fivePages);
    // Root writes into any folder whatever its rights, but not into a
    // read-only file system.
    SmallFileSystem readOnly(dir.file("locked"), "64k", MS_RDONLY);
    if (!readOnly.mounted) {
        if (geteuid() == 0)
            GTEST_SKIP() << "root without the right to mount a tmpfs: no "
                            "folder here refuses its writes";
        chmod(dir.file("locked").c_str(), 0555);
    }
    const char *reason =
        readOnly.mounted ? "Read-only file system" : "Permission denied";
    const ToolRun run = runBook(dir, {"-o", "locked/book.djvu", "fg", "bg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("twoply-book: cannot write in locked: ") +
                           reason + "\n");
    EXPECT_EQ(entriesOf(dir.file("locked")), std::vector<std::string>{});
}

// ---- signals and terminals --------------------------------------------------

// twoply-book started in dir, not waited for; its standard error is a pipe
// or, with terminal, a pseudo-terminal.  A signal given as ignored is
// ignored when it starts, as nohup or a script's background job leave it.
struct StartedBook {
    pid_t pid = -1;
    int err = -1;
};

StartedBook startBook(const WorkDir &dir, const std::vector<std::string> &args,
                      const std::string &bin, bool terminal, int ignored = 0)
{
    StartedBook started;
    int ends[2] = {-1, -1};
    int follower = -1;
    if (terminal) {
        if (openpty(&started.err, &follower, nullptr, nullptr, nullptr) != 0)
            return started;
    } else {
        if (pipe(ends) != 0)
            return started;
        started.err = ends[0];
        follower = ends[1];
    }
    const std::string path = searchPathFirst(bin);
    std::vector<char *> argv = {const_cast<char *>(TWOPLY_BOOK_BINARY)};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    started.pid = fork();
    if (started.pid == 0) {
        setsid();
        dup2(follower, 2);
        close(started.err);
        close(follower);
        putenv(const_cast<char *>(path.c_str()));
        if (ignored != 0)
            signal(ignored, SIG_IGN);
        if (chdir(dir.path.c_str()) != 0)
            _exit(126);
        execv(TWOPLY_BOOK_BINARY, argv.data());
        _exit(127);
    }
    close(follower);
    return started;
}

// Reads the child's standard error to its end and waits for it.
int finishBook(const StartedBook &started, std::string *err)
{
    char buffer[4096];
    ssize_t got;
    while ((got = read(started.err, buffer, sizeof buffer)) > 0 ||
           (got < 0 && errno == EINTR))
        if (got > 0)
            err->append(buffer, static_cast<size_t>(got));
    close(started.err);
    int status = 0;
    waitpid(started.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool waitForFile(const std::string &path)
{
    for (int i = 0; i < 1000 && !pathExists(path); ++i)
        usleep(10000);
    return pathExists(path);
}

TEST(BookSignals, InterruptStopsEncodersAndKeepsTheOldBook)
{
    REQUIRE_DJVU_TOOLS();
    // What hangs when the signal comes: the encoders of the first pages,
    // or the join once every page is done.
    const struct {
        int signal;
        const char *program;
    } cases[] = {{SIGINT, "csepdjvu"},
                 {SIGTERM, "csepdjvu"},
                 {SIGQUIT, "csepdjvu"},
                 {SIGHUP, "djvm"}};
    for (const auto &test : cases) {
        SCOPED_TRACE(std::string(strsignal(test.signal)) + ", " + test.program);
        WorkDir dir;
        drawPages(dir, fivePages);
        writeFile(dir.file("book.djvu"), "the previous book");
        // The program says it runs with its pid, and hangs.
        const std::string bin =
            standIn(dir, test.program,
                    "echo $$ >> " + dir.file("hanging") + "\nexec sleep 60\n");
        const std::vector<std::string> before = entriesOf(dir.path);
        const StartedBook started = startBook(
            dir, {"-j", "2", "-o", "book.djvu", "fg", "bg"}, bin, false);
        ASSERT_GT(started.pid, 0);
        ASSERT_TRUE(waitForFile(dir.file("hanging")));
        usleep(100000);
        kill(started.pid, test.signal);
        std::string err;
        EXPECT_EQ(finishBook(started, &err), 128 + test.signal) << err;
        EXPECT_NE(err.find("twoply-book: stopped by SIG"), std::string::npos)
            << err;
        EXPECT_EQ(readFile(dir.file("book.djvu")), "the previous book");
        std::vector<std::string> after = entriesOf(dir.path);
        after.erase(std::remove(after.begin(), after.end(), "hanging"),
                    after.end());
        EXPECT_EQ(after, before) << "temporary files left behind";
        std::istringstream pids(readFile(dir.file("hanging")));
        for (pid_t pid; pids >> pid;)
            EXPECT_NE(kill(pid, 0), 0)
                << test.program << " " << pid << " still runs";
    }
}

TEST(BookSignals, SignalIgnoredAtTheStartStaysIgnored)
{
    REQUIRE_DJVU_TOOLS();
    for (const int ignored : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(ignored));
        WorkDir dir;
        drawPages(dir, fivePages);
        // The encoders send themselves the signal too, which they must
        // survive, and wait for the test's go.
        const std::string bin =
            standIn(dir, "csepdjvu",
                    "echo $$ >> " + dir.file("hanging") + "\nkill -" +
                        sigabbrev_np(ignored) + " $$\nwhile [ ! -e " +
                        dir.file("go") + " ]; do sleep 0.01; done\nexec " +
                        findOnPath("csepdjvu") + " \"$@\"\n");
        const StartedBook started =
            startBook(dir, {"-j", "2", "-o", "book.djvu", "fg", "bg"}, bin,
                      false, ignored);
        ASSERT_GT(started.pid, 0);
        ASSERT_TRUE(waitForFile(dir.file("hanging")));
        kill(started.pid, ignored);
        usleep(100000);
        writeFile(dir.file("go"), "");
        std::string err;
        EXPECT_EQ(finishBook(started, &err), 0) << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(bookPageCount(dir), 5);
    }
}

TEST(BookProgress, StatusLineOnATerminalOnly)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, fivePages);
    const std::string bin = standIn(
        dir, "csepdjvu", "exec " + findOnPath("csepdjvu") + " \"$@\"\n");
    const StartedBook onTerminal =
        startBook(dir, {"-j", "2", "-o", "book.djvu", "fg", "bg"}, bin, true);
    ASSERT_GT(onTerminal.pid, 0);
    std::string shown;
    EXPECT_EQ(finishBook(onTerminal, &shown), 0) << shown;
    EXPECT_NE(shown.find("\rtwoply-book: 5 of 5 pages, "), std::string::npos)
        << shown;
    EXPECT_NE(shown.find(" pages/s"), std::string::npos);
    EXPECT_NE(shown.find("twoply-book: book.djvu: 5 pages, "),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(" bytes a page, "), std::string::npos);

    // One page is one page, on the status line and in the summary.
    const StartedBook onePage = startBook(
        dir, {"--pages", "2", "-o", "book.djvu", "fg", "bg"}, bin, true);
    ASSERT_GT(onePage.pid, 0);
    std::string single;
    EXPECT_EQ(finishBook(onePage, &single), 0) << single;
    EXPECT_NE(single.find("\rtwoply-book: 1 of 1 page, "), std::string::npos)
        << single;
    EXPECT_NE(single.find("twoply-book: book.djvu: 1 page, "),
              std::string::npos)
        << single;

    const StartedBook onPipe =
        startBook(dir, {"-j", "2", "-o", "book.djvu", "fg", "bg"}, bin, false);
    std::string piped;
    EXPECT_EQ(finishBook(onPipe, &piped), 0);
    EXPECT_EQ(piped, "");

    const ToolRun verbose = runBook(dir, {"-v", "-o", "book.djvu", "fg", "bg"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.err.find('\r'), std::string::npos);
    for (const char *page : {"p1.png: ", "p3.png: ", "p5.png: "})
        EXPECT_NE(verbose.err.find(page), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("twoply-book: book.djvu: 5 pages, "),
              std::string::npos);
}

// ---- the page list ----------------------------------------------------------

TEST(PageOrder, NaturalOrderThenBytes)
{
    const char *const sorted[] = {
        "a",      "a1",    "a01b", "a1b",  "a2",
        "a10",    "a010b", "b",    "p007", "p7",
        "p7.tif", "p8",    "p9x",  "p10",  "p99999999999999999999"};
    const size_t count = sizeof sorted / sizeof *sorted;
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < count; ++j) {
            const int order = naturalCompare(sorted[i], sorted[j]);
            EXPECT_EQ(order < 0, i < j) << sorted[i] << " " << sorted[j];
            EXPECT_EQ(order == 0, i == j) << sorted[i] << " " << sorted[j];
        }
}

TEST(PageOrder, ListPathsAreRelativeToTheListsFolder)
{
    const struct {
        const char *list;
        const char *path;
        const char *opened;
    } cases[] = {
        {"pages.txt", "fg/p1.png", "fg/p1.png"},
        {"in/pages.txt", "fg/p1.png", "in/fg/p1.png"},
        {"/in/pages.txt", "p1.png", "/in/p1.png"},
        {"/pages.txt", "fg/p1.png", "/fg/p1.png"},
        {"/pages.txt", "/other/p1.png", "/other/p1.png"},
        {"in/pages.txt", "/other/p1.png", "/other/p1.png"},
    };
    for (const auto &test : cases)
        EXPECT_EQ(pathInList(test.list, test.path), test.opened)
            << test.list << " " << test.path;
    EXPECT_EQ(folderOfPath("book.djvu"), "");
    EXPECT_EQ(folderOfPath("/book.djvu"), "/");
    EXPECT_EQ(folderOfPath("out/book.djvu"), "out");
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
    const ToolRun listing = runProgram(dir, "djvm", {"-l", "book.djvu"});
    EXPECT_NE(listing.out.find("-x.djvu"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("p1.djvu"), std::string::npos);
    EXPECT_NE(listing.out.find("p1-2.djvu"), std::string::npos);
    EXPECT_EQ(bookPageCount(dir), 3);
}

// ---- each page's load ------------------------------------------------------

// A line without its newline, as the book quotes it after the page's name.
std::string withoutNewline(const std::string &line)
{
    return line.substr(0, line.size() - 1);
}

// The pages are loaded by twoply's own loader, bounds and all: a page whose
// reader asks for gigabytes (a 40 x 30 TIFF in one tile of 65536 x 65536)
// fails at once naming its file, a background cut short fails naming it,
// and the encoder of the pages that load runs with the bounds lifted.
TEST(BookLoads, EachPageIsLoadedUnderTwoplysBounds)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, fivePages);
#if !defined(__SANITIZE_ADDRESS__) // no address-space bound there
    writeFile(dir.file("fg/p2.png"), tiledTiff(40, 30, 65536));
#endif
    const std::string jpeg = readFile(dir.file("bg/p3.jpg"));
    writeFile(dir.file("bg/p3.jpg"), jpeg.substr(0, jpeg.size() - 4));
    const std::string limits = dir.file("encoder-limits.txt");
    const std::string bin =
        standIn(dir, "csepdjvu",
                "{ ulimit -v; ulimit -t; } >> '" + limits + "'\nexec " +
                    findOnPath("csepdjvu") + " \"$@\"\n");
    const ToolRun run = runProgram(
        dir, TWOPLY_PEAK_MEMORY,
        {"0", "peak-kib.txt", "/usr/bin/env", searchPathFirst(bin),
         TWOPLY_BOOK_BINARY, "-k", "-j", "2", "-o", "book.djvu", "fg", "bg"});
    EXPECT_EQ(run.status, 1) << run.err;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_NE(
        run.err.find("p2.png: " + withoutNewline(notReadable("fg/p2.png"))),
        std::string::npos)
        << run.err;
    EXPECT_LT(atol(readFile(dir.file("peak-kib.txt")).c_str()), 512 * 1024);
    const int pagesLoaded = 3;
#else
    const int pagesLoaded = 4;
#endif
    EXPECT_NE(
        run.err.find("p3.png: " + withoutNewline(dataMissingLine("bg/p3.jpg"))),
        std::string::npos)
        << run.err;
    EXPECT_EQ(bookPageCount(dir), pagesLoaded);
    std::string lifted;
    for (int page = 0; page < pagesLoaded; ++page)
        lifted += "unlimited\nunlimited\n";
    EXPECT_EQ(readFile(limits), lifted);
}

} // namespace
