// The smallest books: pages without a background (or with a white one) go
// to the encoder without one, and --lossy encodes the 1-bit masks again
// with shapes shared across pages.  The built twoply-book run in fresh
// folders with the real DjVu tools, its books read back with djvudump, djvm
// and ddjvu the way viewers read bundled documents.
#include "book/book_limits.h"
#include "book/djvu_chunks.h"
#include "book/pages/part_range.h"
#include "book/shapes/shape_classes.h"
#include "launch/line_tail.h"
#include "separated/background.h"
#include "separated/paths.h"
#include "support/djvu_tools.h"
#include "support/format_streams.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// ---- a page without a background -------------------------------------------

TEST(WhiteBackground, SeparatedFileWithoutOneEndsAfterTheForeground)
{
    // 4 x 2: the top row white, black, black, white; the bottom row black.
    Image page(newBitonal(4, 2, true));
    setBit(page.get(), 1, 0, true);
    setBit(page.get(), 2, 0, true);
    for (unsigned x = 0; x < 4; ++x)
        setBit(page.get(), x, 1, true);
    const std::string file =
        separatedFileOfPath(encodeBitonal, page.get(), Image(nullptr), 3);
    EXPECT_EQ(file, std::string("R4\n4 2\n"
                                "\x01\x02\x01"
                                "\x00\x04",
                                12));
}

struct WhiteCase {
    const char *what;
    std::function<FIBITMAP *()> draw;
    bool white;
};

FIBITMAP *filledColor(unsigned bpp, BYTE level)
{
    FIBITMAP *image = FreeImage_Allocate(5, 3, static_cast<int>(bpp));
    fillStoredRows(image, level);
    return image;
}

template <typename Sample>
FIBITMAP *filledSamples(FREE_IMAGE_TYPE type, Sample sample)
{
    FIBITMAP *image = FreeImage_AllocateT(type, 5, 3);
    for (unsigned y = 0; y < 3; ++y) {
        Sample *row =
            reinterpret_cast<Sample *>(FreeImage_GetScanLine(image, y));
        for (unsigned x = 0; x < 5; ++x)
            row[x] = sample;
    }
    return image;
}

TEST(WhiteBackground, OnlyEveryPixelWhiteAfterConversionCounts)
{
    const WhiteCase cases[] = {
        {"24-bit white", [] { return filledColor(24, 255); }, true},
        {"24-bit with one 254",
         [] {
             FIBITMAP *image = filledColor(24, 255);
             FreeImage_GetScanLine(image, 2)[7] = 254;
             return image;
         },
         false},
        {"32-bit white, transparent", [] { return filledColor(32, 255); },
         true},
        {"32-bit white but one blue",
         [] {
             FIBITMAP *image = filledColor(32, 255);
             FreeImage_GetScanLine(image, 0)[0] = 0;
             return image;
         },
         false},
        {"8-bit gray 255",
         [] {
             FIBITMAP *image = newGray(5, 3);
             fillStoredRows(image, 255);
             return image;
         },
         true},
        {"8-bit gray 254",
         [] {
             FIBITMAP *image = newGray(5, 3);
             fillStoredRows(image, 254);
             return image;
         },
         false},
        {"1-bit, all set bits white",
         [] {
             FIBITMAP *image = newBitonal(5, 3, false);
             fillStoredRows(image, 0xFF);
             return image;
         },
         true},
        {"16-bit colour of high bytes 255",
         [] {
             return filledSamples(FIT_RGB16, FIRGB16{0xFF00, 0xFFFF, 0xFF80});
         },
         true},
        {"16-bit colour, one high byte 254",
         [] {
             return filledSamples(FIT_RGB16, FIRGB16{0xFFFF, 0xFEFF, 0xFFFF});
         },
         false},
        {"16-bit gray 0xFFFF",
         [] { return filledSamples<uint16_t>(FIT_UINT16, 0xFFFF); }, true},
        {"floating-point gray 1.0",
         [] { return filledSamples<float>(FIT_FLOAT, 1.0f); }, true},
        {"floating-point gray 0.99",
         [] { return filledSamples<float>(FIT_FLOAT, 0.99f); }, false},
    };
    for (const WhiteCase &each : cases) {
        Image image(each.draw());
        ASSERT_TRUE(image) << each.what;
        EXPECT_EQ(isUniformlyWhite(image.get()), each.white) << each.what;
    }
}

// ---- the chunks of a page --------------------------------------------------

// A page of an INFO chunk (10 bytes) and an odd INCL (3 bytes), as files
// have it, "AT&T" first: the FORM counts 4 + 18 + 11 bytes, without a pad
// behind the last chunk.
const std::string chunkedPage("AT&TFORM\x00\x00\x00\x21"
                              "DJVU"
                              "INFO\x00\x00\x00\x0a"
                              "0123456789"
                              "INCL\x00\x00\x00\x03"
                              "abc",
                              45);

TEST(DjvuChunks, WrittenAndReadByteForByte)
{
    std::string body;
    appendChunk(&body, "INFO", "0123456789", 10);
    appendChunk(&body, "INCL", "abc", 3);
    EXPECT_EQ(formFile("DJVU", body), chunkedPage);
    // The same with the last chunk's pad counted in, and as a component of
    // a document (or libminidjvu's files) without "AT&T".
    std::string padded = chunkedPage + '\0';
    padded[11] = '\x22';
    for (const std::string &bytes :
         {chunkedPage, padded, chunkedPage.substr(4)}) {
        std::vector<DjvuChunk> chunks;
        ASSERT_TRUE(readChunks(bytes, "DJVU", &chunks)) << bytes.size();
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_STREQ(chunks[0].id, "INFO");
        EXPECT_EQ(bytes.substr(chunks[0].offset, chunks[0].size), "0123456789");
        EXPECT_STREQ(chunks[1].id, "INCL");
        EXPECT_EQ(bytes.substr(chunks[1].offset, chunks[1].size), "abc");
        EXPECT_EQ(findChunk(chunks, "INCL"), &chunks[1]);
        EXPECT_EQ(findChunk(chunks, "Sjbz"), nullptr);
    }
}

TEST(DjvuChunks, DamagedFormsAreRefused)
{
    std::string longChunk = chunkedPage;
    longChunk[41] = '\x04'; // an INCL running past the FORM
    std::string shortForm = chunkedPage;
    shortForm[11] = '\x1f'; // a FORM that ends inside the INCL
    const std::string cases[] = {"",
                                 "AT&T",
                                 chunkedPage.substr(0, 15),
                                 chunkedPage.substr(0, 40),
                                 longChunk,
                                 shortForm,
                                 chunkedPage + "xx"};
    std::vector<DjvuChunk> chunks;
    for (const std::string &bytes : cases)
        EXPECT_FALSE(readChunks(bytes, "DJVU", &chunks)) << bytes.size();
    EXPECT_FALSE(readChunks(chunkedPage, "DJVI", &chunks));
}

TEST(DjvuChunks, WholeDocumentsAreToldFromOnesCutShort)
{
    // A bundle of a directory, two pages and a dictionary, as djvm writes
    // them, and the single page above.
    std::string pages;
    const std::string page = chunkedPage.substr(4);
    appendChunk(&pages, "DIRM", "xyz", 3);
    for (const char *kind : {"DJVU", "DJVI", "DJVU"}) {
        std::string form = page;
        form.replace(8, 4, kind);
        appendChunk(&pages, "FORM", form.data() + 8, form.size() - 8);
    }
    const std::string bundle = formFile("DJVM", pages);
    // A page of the right length whose chunk claims more than its form
    // holds: damaged inside, not cut short.
    std::string inner;
    appendChunk(&inner, "INFO", "0123456789", 10);
    inner[7] = 40; // the chunk's size, big-endian
    const std::string pageDamagedInside = formFile("DJVU", inner);
    struct Case {
        std::string bytes;
        bool whole;
        size_t pages;
    };
    const Case cases[] = {
        {bundle, true, 2},
        {chunkedPage, true, 1},
        {chunkedPage + '\0', true, 1}, // the last pad written
        {bundle.substr(0, bundle.size() - 1), false, 0},
        {bundle.substr(0, 100), false, 0},
        {bundle.substr(0, 16), false, 0},
        {bundle + "trailing", false, 0},
        {pageDamagedInside, false, 0},
        {"not a djvu file at all", false, 0},
        {"", false, 0},
    };
    WorkDir dir;
    for (const Case &each : cases) {
        writeFile(dir.file("doc.djvu"), each.bytes);
        size_t counted = 9;
        EXPECT_EQ(isWholeDocument(dir.file("doc.djvu"), &counted), each.whole)
            << each.bytes.size() << " bytes";
        if (each.whole) {
            EXPECT_EQ(counted, each.pages) << each.bytes.size() << " bytes";
        }
    }
    size_t counted = 0;
    EXPECT_FALSE(isWholeDocument(dir.file("none.djvu"), &counted));
}

// ---- books -----------------------------------------------------------------

// The DjVu chunk names djvudump shows for each component, in order (one
// line each: "FORM:DJVU {p1.djvu}", "INCL {p1.djbz}", "BG44", ...).
std::vector<std::string> dumpLines(const WorkDir &dir, const std::string &book)
{
    const ToolRun dump = runCommand(dir, "djvudump", {book});
    EXPECT_EQ(dump.status, 0) << dump.err;
    std::vector<std::string> lines;
    std::istringstream text(dump.out);
    for (std::string line; std::getline(text, line);) {
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        std::string name = line.substr(start, line.find(' ', start) - start);
        const size_t open = line.find('{');
        if (open != std::string::npos)
            name += " " + line.substr(open, line.find('}', open) - open + 1);
        lines.push_back(name);
    }
    return lines;
}

// The chunks of the page whose component is named file (e.g. "p1.djvu").
std::vector<std::string> pageChunks(const std::vector<std::string> &dump,
                                    const std::string &file)
{
    std::vector<std::string> chunks;
    bool inPage = false;
    for (const std::string &line : dump) {
        if (line.rfind("FORM:", 0) == 0) {
            inPage = line.find("{" + file + "}") != std::string::npos;
            continue;
        }
        if (inPage)
            chunks.push_back(line.substr(0, 4));
    }
    return chunks;
}

// Page n's mask as ddjvu decodes it from the bundled book: true for ink,
// rows from the top.
std::vector<bool> decodedMask(const WorkDir &dir, const std::string &book,
                              int page)
{
    return maskBits(decodeWithDdjvu(
        dir, book,
        {"-format=pbm", "-mode=mask", "-page=" + std::to_string(page)}));
}

std::vector<bool> inkOf(FIBITMAP *image)
{
    std::vector<bool> ink;
    for (const auto &pixel : pixelsFromTop(image))
        ink.push_back(!(pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255));
    return ink;
}

// Page n of the book in colour, as ddjvu renders it.
Netpbm renderedPage(const WorkDir &dir, const std::string &book, int page)
{
    return decodeWithDdjvu(dir, book,
                           {"-format=ppm", "-page=" + std::to_string(page)});
}

void makeFolder(const WorkDir &dir, const std::string &name)
{
    mkdir(dir.file(name).c_str(), 0755);
}

TEST(WhiteBackground, BookPageGetsNoBackgroundLayerAndRendersWhite)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    makeFolder(dir, "fg");
    makeFolder(dir, "bg");
    // Three pages of one ink pattern: a white background, a real one, none.
    Image page(newColor(40, 30));
    fillColor(page.get(), 255, 255, 255);
    for (unsigned y = 5; y < 25; ++y)
        for (unsigned x = 10; x < 14; ++x)
            setColor(page.get(), x, y, 0, 0, 0);
    Image white(newColor(40, 30));
    fillColor(white.get(), 255, 255, 255);
    Image blue(newColor(40, 30));
    fillColor(blue.get(), 40, 60, 200);
    for (const char *name : {"a", "b", "c"})
        ASSERT_FALSE(saveImage(page.get(), dir.file("fg"),
                               std::string(name) + ".png", FIF_PNG)
                         .empty());
    ASSERT_FALSE(
        saveImage(white.get(), dir.file("bg"), "a.png", FIF_PNG).empty());
    ASSERT_FALSE(
        saveImage(blue.get(), dir.file("bg"), "b.png", FIF_PNG).empty());
    const ToolRun run =
        runBook(dir, {"-f", "1", "-o", "book.djvu", "fg", "bg"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> dump = dumpLines(dir, "book.djvu");
    const auto has = [](const std::vector<std::string> &chunks,
                        const char *id) {
        return std::find(chunks.begin(), chunks.end(), id) != chunks.end();
    };
    EXPECT_FALSE(has(pageChunks(dump, "a.djvu"), "BG44"));
    EXPECT_TRUE(has(pageChunks(dump, "b.djvu"), "BG44"));
    EXPECT_FALSE(has(pageChunks(dump, "c.djvu"), "BG44"));
    for (const int number : {1, 3}) {
        EXPECT_TRUE(decodedMask(dir, "book.djvu", number) == inkOf(page.get()))
            << "page " << number;
        // White behind the ink, black ink.
        const Netpbm rendered = renderedPage(dir, "book.djvu", number);
        ASSERT_TRUE(rendered.ok);
        EXPECT_EQ(pixelOf(rendered, 2, 2),
                  (std::array<BYTE, 3>{255, 255, 255}));
        EXPECT_EQ(pixelOf(rendered, 11, 10), (std::array<BYTE, 3>{0, 0, 0}));
    }
}

// ---- --lossy ---------------------------------------------------------------

// Skips a test of --lossy in a build without libminidjvu, which refuses it.
#ifdef TWOPLY_LOSSY_BUILT
#define REQUIRE_LOSSY() REQUIRE_DJVU_TOOLS()
#else
#define REQUIRE_LOSSY() GTEST_SKIP() << "built without libminidjvu"
#endif

TEST(Lossy, RefusedWhereBuiltWithoutTheLibrary)
{
#ifdef TWOPLY_LOSSY_BUILT
    GTEST_SKIP() << "built with libminidjvu";
#endif
    WorkDir dir;
    makeFolder(dir, "fg");
    const ToolRun run = runBook(dir, {"--lossy", "-o", "book.djvu", "fg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "twoply-book: --lossy: this twoply-book was built "
                       "without libminidjvu (TWOPLY_LOSSY=OFF)\n");
}

// Pages of text-like lines: glyphs from a small alphabet of 9 x 12 shapes
// in an order of the page's own, each placement with a pixel or two of
// noise at its edge, as scanned letters differ from one another.
constexpr unsigned glyphWidth = 9;
constexpr unsigned glyphHeight = 12;

std::vector<std::vector<bool>> alphabet()
{
    std::mt19937 random(7);
    std::vector<std::vector<bool>> glyphs(12);
    for (std::vector<bool> &glyph : glyphs) {
        glyph.assign(glyphWidth * glyphHeight, false);
        // A stem and two bars at places of the glyph's own.
        const unsigned stem = random() % 5 + 1;
        const unsigned top = random() % 4 + 1, bottom = random() % 4 + 7;
        for (unsigned y = 1; y < glyphHeight - 1; ++y)
            for (unsigned x = 0; x < glyphWidth; ++x)
                glyph[y * glyphWidth + x] =
                    (x >= stem && x < stem + 3) ||
                    ((y == top || y == top + 1 || y == bottom) && x > 0 &&
                     x < glyphWidth - 1);
    }
    return glyphs;
}

// A 1-bit page (1 is black) of width x height, its glyphs placed from seed:
// the whole alphabet with noise, or only its first letters, every one alike
// to the pixel as rendered text has them.
Image drawGlyphPage(unsigned width, unsigned height, unsigned seed,
                    size_t letters = 0)
{
    static const std::vector<std::vector<bool>> glyphs = alphabet();
    std::mt19937 random(seed);
    Image page(newBitonal(width, height, true));
    for (unsigned line = 10; line + glyphHeight + 10 < height; line += 20)
        for (unsigned left = 8; left + glyphWidth + 8 < width; left += 12) {
            if (random() % 7 == 0)
                continue; // a space
            const bool noisy = letters == 0;
            const std::vector<bool> &glyph =
                glyphs[random() % (noisy ? glyphs.size() : letters)];
            for (unsigned y = 0; y < glyphHeight; ++y)
                for (unsigned x = 0; x < glyphWidth; ++x)
                    if (glyph[y * glyphWidth + x])
                        setBit(page.get(), left + x, line + y, true);
            if (noisy && random() % 2 == 0) // noise at the glyph's foot
                setBit(page.get(), left + random() % glyphWidth,
                       line + glyphHeight - 1, true);
        }
    return page;
}

// The pixels that differ, as a part of the drawn ink (1 when the sizes
// differ).
double changedInkFraction(const std::vector<bool> &drawn,
                          const std::vector<bool> &decoded)
{
    if (drawn.size() != decoded.size())
        return 1;
    size_t ink = 0, changed = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        ink += drawn[i];
        changed += drawn[i] != decoded[i];
    }
    return ink > 0 ? static_cast<double>(changed) / static_cast<double>(ink)
                   : 0;
}

// What --lossy may change of these pages, where every other placement of a
// letter carries noise, so that letters match only closely: at its default
// no more than this part of a page's ink pixels (clean text changes none),
// at its strongest twice as much.
constexpr double promisedChange = 0.08;

struct LossyBook {
    std::vector<std::vector<bool>> masks; // of each page, in book order
    std::vector<std::string> files;       // the pages' component names
};

// Seven text pages p1 to p7, folders fg and bg: p4 in colour, p7 with a
// background.
LossyBook drawLossyBook(const WorkDir &dir)
{
    makeFolder(dir, "fg");
    makeFolder(dir, "bg");
    LossyBook book;
    const char *names[] = {"p1", "p2", "p3", "p4", "p5", "p6", "p7"};
    unsigned seed = 1;
    for (const char *name : names) {
        Image page = drawGlyphPage(300, 200, seed++);
        if (std::string(name) == "p4") {
            Image color(FreeImage_ConvertTo24Bits(page.get()));
            for (unsigned y = 0; y < 200; ++y)
                for (unsigned x = 0; x < 300; ++x)
                    if (getBit(page.get(), x, y))
                        setColor(color.get(), x, y, BYTE(x % 4 * 60), 40,
                                 BYTE(y % 3 * 70));
            page = std::move(color);
        }
        book.masks.push_back(inkOf(page.get()));
        book.files.push_back(std::string(name) + ".djvu");
        EXPECT_FALSE(saveImage(page.get(), dir.file("fg"),
                               std::string(name) + ".png", FIF_PNG)
                         .empty());
    }
    Image background(newColor(300, 200));
    fillColor(background.get(), 200, 180, 90);
    EXPECT_FALSE(
        saveImage(background.get(), dir.file("bg"), "p7.png", FIF_PNG).empty());
    return book;
}

// Every page present and in order, each mask as ddjvu decodes it from the
// bundled book within the promise, the colour page exact.
void expectLossyPages(const WorkDir &dir, const std::string &book,
                      const LossyBook &drawn, double allowed)
{
    const ToolRun listing = runCommand(dir, "djvm", {"-l", book});
    std::vector<std::string> listed;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);)
        if (line.find(" PAGE #") != std::string::npos)
            listed.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(listed, drawn.files);
    for (size_t i = 0; i < drawn.masks.size(); ++i) {
        const std::vector<bool> decoded =
            decodedMask(dir, book, static_cast<int>(i + 1));
        const double change = changedInkFraction(drawn.masks[i], decoded);
        if (drawn.files[i] == "p4.djvu")
            EXPECT_TRUE(decoded == drawn.masks[i]) << drawn.files[i];
        else
            EXPECT_LE(change, allowed) << drawn.files[i];
    }
}

size_t countOf(const std::vector<std::string> &lines, const std::string &text)
{
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.find(text) != std::string::npos;
        }));
}

TEST(Lossy, PagesShareADictionaryPerBlockAndDecodeWithinThePromise)
{
    REQUIRE_LOSSY();
    WorkDir dir;
    const LossyBook drawn = drawLossyBook(dir);
    ASSERT_EQ(runBook(dir, {"-o", "exact.djvu", "fg", "bg"}).status, 0);
    const ToolRun run = runBook(dir, {"-v", "--lossy", "--shape-block", "4",
                                      "-o", "book.djvu", "fg", "bg"});
    ASSERT_EQ(run.status, 0) << run.err;
    expectLossyPages(dir, "book.djvu", drawn, promisedChange);

    // Six 1-bit pages in blocks of 4 counted from the book's first page:
    // p1 p2 p3 (p4 is in colour), then p5 p6 p7, each block with its
    // dictionary named after its first page.
    const std::vector<std::string> dump = dumpLines(dir, "book.djvu");
    EXPECT_EQ(countOf(dump, "Djbz"), 2u);
    EXPECT_EQ(countOf(dump, "FORM:DJVI {p1.djbz}"), 1u);
    EXPECT_EQ(countOf(dump, "FORM:DJVI {p5.djbz}"), 1u);
    for (const char *page : {"p1", "p2", "p3", "p5", "p6"})
        EXPECT_EQ(pageChunks(dump, std::string(page) + ".djvu"),
                  (std::vector<std::string>{"INFO", "INCL", "Sjbz"}))
            << page;
    // The colour page keeps its colours and its own shapes; the page with
    // a background keeps it behind the shared shapes.
    EXPECT_EQ(pageChunks(dump, "p4.djvu"),
              pageChunks(dumpLines(dir, "exact.djvu"), "p4.djvu"));
    const std::vector<std::string> withBackground = pageChunks(dump, "p7.djvu");
    ASSERT_GE(withBackground.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(withBackground.begin(),
                                       withBackground.begin() + 3),
              (std::vector<std::string>{"INFO", "INCL", "Sjbz"}));
    EXPECT_EQ(
        countOf(withBackground, "BG44"),
        countOf(pageChunks(dumpLines(dir, "exact.djvu"), "p7.djvu"), "BG44"));

    // Smaller, and reported so: a line for every page with -v, then the sum.
    const long long exact =
        static_cast<long long>(readFile(dir.file("exact.djvu")).size());
    const long long lossy =
        static_cast<long long>(readFile(dir.file("book.djvu")).size());
    EXPECT_LT(lossy, exact);
    EXPECT_NE(run.err.find("p2.png: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" bytes with shared shapes\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("twoply-book: --lossy: 6 pages with shared "
                           "shapes, "),
              std::string::npos)
        << run.err;
    // The colour page is not among them.
    EXPECT_EQ(run.err.find("p4.png: 0"), std::string::npos) << run.err;
    std::istringstream lines(run.err);
    std::vector<std::string> printed;
    for (std::string line; std::getline(lines, line);)
        printed.push_back(line);
    EXPECT_EQ(countOf(printed, " bytes with shared shapes"), 6u) << run.err;
}

// Pages of clean copies of every letter: each page draws the same dozen
// shapes, which one dictionary then holds for all of them.  The letters
// differ from one another in whole bars, which the closest setting never
// takes for one shape.
constexpr size_t everyLetter = 12;

TEST(Lossy, CopiesOfEachLetterComeBackExactlyInPlace)
{
    REQUIRE_LOSSY();
    WorkDir dir;
    makeFolder(dir, "fg");
    std::vector<std::vector<bool>> masks;
    for (unsigned page = 1; page <= 5; ++page) {
        Image drawn = drawGlyphPage(400, 300, page, everyLetter);
        masks.push_back(inkOf(drawn.get()));
        ASSERT_FALSE(saveImage(drawn.get(), dir.file("fg"),
                               "p" + std::to_string(page) + ".png", FIF_PNG)
                         .empty());
    }
    const ToolRun run =
        runBook(dir, {"--lossy", "--aggression", "1", "-o", "book.djvu", "fg"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (size_t i = 0; i < masks.size(); ++i)
        EXPECT_TRUE(decodedMask(dir, "book.djvu", static_cast<int>(i + 1)) ==
                    masks[i])
            << "page " << i + 1;
    EXPECT_EQ(countOf(dumpLines(dir, "book.djvu"), "Djbz"), 1u);
}

TEST(Lossy, BlankPageInABlockStaysAsItWasAndTheOthersShare)
{
    REQUIRE_LOSSY();
    WorkDir dir;
    makeFolder(dir, "fg");
    std::vector<std::vector<bool>> masks;
    for (unsigned page = 1; page <= 3; ++page) {
        Image drawn = page == 2 ? Image(newBitonal(400, 300, true))
                                : drawGlyphPage(400, 300, page, everyLetter);
        masks.push_back(inkOf(drawn.get()));
        ASSERT_FALSE(saveImage(drawn.get(), dir.file("fg"),
                               "p" + std::to_string(page) + ".png", FIF_PNG)
                         .empty());
    }
    ASSERT_EQ(runBook(dir, {"-o", "exact.djvu", "fg"}).status, 0);
    const ToolRun run = runBook(
        dir, {"-v", "--lossy", "--aggression", "1", "-o", "book.djvu", "fg"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> dump = dumpLines(dir, "book.djvu");
    EXPECT_EQ(pageChunks(dump, "p2.djvu"),
              pageChunks(dumpLines(dir, "exact.djvu"), "p2.djvu"));
    for (const char *page : {"p1.djvu", "p3.djvu"})
        EXPECT_EQ(pageChunks(dump, page),
                  (std::vector<std::string>{"INFO", "INCL", "Sjbz"}))
            << page;
    // p1 and p3 share the dictionary they share without p2 in their block.
    makeFolder(dir, "fg2");
    for (const char *page : {"p1.png", "p3.png"})
        ASSERT_EQ(link(dir.file(std::string("fg/") + page).c_str(),
                       dir.file(std::string("fg2/") + page).c_str()),
                  0);
    ASSERT_EQ(
        runBook(dir, {"--lossy", "--aggression", "1", "-o", "two.djvu", "fg2"})
            .status,
        0);
    const auto dictionaryBytes = [&](const std::string &book) {
        const std::string dump = runCommand(dir, "djvudump", {book}).out;
        const size_t at = dump.find("Djbz [");
        return at == std::string::npos ? -1 : std::stoi(dump.substr(at + 6));
    };
    EXPECT_GT(dictionaryBytes("two.djvu"), 20);
    EXPECT_EQ(dictionaryBytes("book.djvu"), dictionaryBytes("two.djvu"));
    for (size_t i = 0; i < masks.size(); ++i)
        EXPECT_TRUE(decodedMask(dir, "book.djvu", static_cast<int>(i + 1)) ==
                    masks[i])
            << "page " << i + 1;
    EXPECT_NE(run.err.find("twoply-book: --lossy: 2 pages with shared shapes"),
              std::string::npos)
        << run.err;
}

TEST(Lossy, PartsMadeWithPagesJoinIntoTheWholeBook)
{
    REQUIRE_LOSSY();
    WorkDir dir;
    const LossyBook drawn = drawLossyBook(dir);
    std::vector<std::string> join = {"-c", "joined.djvu"};
    for (const std::string range : {"1-3", "4-7"}) {
        const std::string part = "part-" + range + ".djvu";
        const ToolRun run =
            runBook(dir, {"--lossy", "--shape-block", "2", "--pages", range,
                          "-o", part, "fg", "bg"});
        ASSERT_EQ(run.status, 0) << range << ": " << run.err;
        join.push_back(part);
    }
    ASSERT_EQ(runCommand(dir, "djvm", join).status, 0);
    expectLossyPages(dir, "joined.djvu", drawn, promisedChange);
    // Blocks of two within each part: p1 p2 | p3, and p5 p6 | p7.
    const std::vector<std::string> dump = dumpLines(dir, "joined.djvu");
    EXPECT_EQ(countOf(dump, "Djbz"), 2u);
    for (const char *name : {"p1", "p5"})
        EXPECT_EQ(countOf(dump, "FORM:DJVI {" + std::string(name) + ".djbz}"),
                  1u)
            << name;
}

TEST(Lossy, StrongestSettingStaysWithinItsDifference)
{
    REQUIRE_LOSSY();
    WorkDir dir;
    const LossyBook drawn = drawLossyBook(dir);
    const ToolRun run = runBook(
        dir, {"--lossy", "--aggression", "200", "-o", "book.djvu", "fg", "bg"});
    ASSERT_EQ(run.status, 0) << run.err;
    expectLossyPages(dir, "book.djvu", drawn, 2 * promisedChange);
}

TEST(Lossy, SettingsOutOfRangeOrWithoutTheModeAreRefused)
{
    WorkDir dir;
    makeFolder(dir, "fg");
    const struct {
        std::vector<std::string> args;
        const char *line;
    } cases[] = {
        {{"--lossy", "--shape-block", "0"},
         "--shape-block 0: not a number from 1 to 500"},
        {{"--lossy", "--shape-block", "501"},
         "--shape-block 501: not a number from 1 to 500"},
        {{"--lossy", "--shape-block=x"},
         "--shape-block x: not a number from 1 to 500"},
        {{"--lossy", "--aggression", "201"},
         "--aggression 201: not a number from 1 to 200"},
        {{"--lossy", "--aggression", "-1"},
         "--aggression -1: not a number from 1 to 200"},
        {{"--shape-block", "5"}, "--shape-block: only with --lossy"},
        {{"--lossy", "--aggression", "0"},
         "--aggression 0: not a number from 1 to 200"},
        {{"--aggression", "50"}, "--aggression: only with --lossy"},
        {{"--join", "--lossy"}, "--lossy: cannot be given with --join"},
    };
    for (const auto &each : cases) {
        std::vector<std::string> args = each.args;
        args.insert(args.end(), {"-o", "book.djvu", "fg"});
        const ToolRun run = runBook(dir, args);
        EXPECT_EQ(run.status, 2) << each.line;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
                  std::string("twoply-book: ") + each.line);
        EXPECT_EQ(entriesOf(dir.path), (std::vector<std::string>{"fg"}));
    }
}

// The real encoder in dir/bin, whose second page (its folder's name is its
// number) then has its mask's data overwritten: the library cannot read it
// back, and the page's block fails.  Returns the search path with it first.
std::string encoderSpoilingThePagesMask(const WorkDir &dir)
{
    makeFolder(dir, "bin");
    const std::string encoder = dir.file("bin/csepdjvu");
    writeFile(encoder, "#!/bin/sh\n"
                       "for last in \"$@\"; do :; done\n" +
                           findTool("csepdjvu") +
                           " \"$@\" || exit $?\n"
                           "case \"$PWD\" in */000002) ;; *) exit 0 ;; esac\n"
                           "yes | head -c 200 | dd of=\"$last\" bs=1 seek=60 "
                           "conv=notrunc 2>/dev/null\n");
    chmod(encoder.c_str(), 0755);
    return "PATH=" + dir.file("bin") + ":" + getenv("PATH");
}

TEST(Lossy, BlockThatFailsLeavesItsPagesExact)
{
    REQUIRE_LOSSY();
    WorkDir dir;
    makeFolder(dir, "fg");
    std::vector<std::vector<bool>> masks;
    for (unsigned page = 1; page <= 3; ++page) {
        Image drawn = drawGlyphPage(300, 200, page);
        masks.push_back(inkOf(drawn.get()));
        ASSERT_FALSE(saveImage(drawn.get(), dir.file("fg"),
                               "p" + std::to_string(page) + ".png", FIF_PNG)
                         .empty());
    }
    const ToolRun run = runBook(dir, {"--lossy", "-o", "book.djvu", "fg"},
                                {encoderSpoilingThePagesMask(dir)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind("twoply-book: p1.png to p3.png: shapes not "
                            "shared, the pages stay exact: ",
                            0),
              0u)
        << run.err;
    const std::vector<std::string> dump = dumpLines(dir, "book.djvu");
    EXPECT_EQ(countOf(dump, "INCL"), 0u);
    for (const int page : {1, 3})
        EXPECT_TRUE(decodedMask(dir, "book.djvu", page) ==
                    masks[static_cast<size_t>(page - 1)])
            << "page " << page;
    EXPECT_EQ(entriesOf(dir.path),
              (std::vector<std::string>{"bin", "book.djvu", "fg"}));
}

// A block's reason is one line of the book's output however long the
// worker's reason runs: a page's path in a list longer than a line of a
// worker's output leaves its first lineTailSize - 1 bytes, as the book
// keeps any line a worker writes.
TEST(Lossy, AFailedBlocksLongReasonIsCutToOneLine)
{
    REQUIRE_LOSSY();
    WorkDir dir;
    makeFolder(dir, "fg");
    for (unsigned page = 1; page <= 3; ++page) {
        Image drawn = drawGlyphPage(300, 200, page);
        ASSERT_FALSE(saveImage(drawn.get(), dir.file("fg"),
                               "p" + std::to_string(page) + ".png", FIF_PNG)
                         .empty());
    }
    std::string deep;
    while (deep.size() < lineTailSize)
        deep += "./";
    const std::string longLabel = deep + "fg/p2.png";
    writeFile(dir.file("pages.txt"),
              "fg/p1.png\n" + longLabel + "\nfg/p3.png\n");
    const ToolRun run =
        runBook(dir, {"--lossy", "-o", "book.djvu", "--list", "pages.txt"},
                {encoderSpoilingThePagesMask(dir)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "twoply-book: fg/p1.png to fg/p3.png: shapes not "
                       "shared, the pages stay exact: " +
                           longLabel.substr(0, lineTailSize - 1) + "\n");
    EXPECT_EQ(countOf(dumpLines(dir, "book.djvu"), "INCL"), 0u);
}

// The processes of a session, by the session's leader.
std::vector<pid_t> sessionMembers(pid_t session)
{
    std::vector<pid_t> members;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return members;
    while (const dirent *entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        if (pid <= 0)
            continue;
        // stat: pid (name) state ppid pgrp session ...; the name may hold
        // blanks, so the fields are read after its last parenthesis.
        const std::string stat =
            readFile("/proc/" + std::string(entry->d_name) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long parent = 0, group = 0, sid = 0;
        fields >> state >> parent >> group >> sid;
        if (sid == session && state != "Z")
            members.push_back(pid);
    }
    closedir(proc);
    return members;
}

TEST(Lossy, StopSignalWhileShapesAreSharedLeavesNothingBehind)
{
    REQUIRE_LOSSY();
    WorkDir dir;
    makeFolder(dir, "fg");
    // Pages of letters roughened as scans are, no two alike to the pixel,
    // yet few enough shapes a page (about 5000) to be classified: sharing
    // them takes seconds (about 3 here) after the last page is made.  On
    // larger pages every page is kept exact unclassified at once, and the
    // book could be done before the signal came.
    constexpr unsigned pages = 8, width = 1200, height = 1600;
    std::mt19937 random(3);
    for (unsigned page = 1; page <= pages; ++page) {
        Image drawn = drawGlyphPage(width, height, page);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x + 1 < width; ++x)
                if (getBit(drawn.get(), x, y) &&
                    !getBit(drawn.get(), x + 1, y) && random() % 4 == 0)
                    setBit(drawn.get(), x + 1, y, true);
        ASSERT_FALSE(saveImage(drawn.get(), dir.file("fg"),
                               "p" + std::to_string(page) + ".png", FIF_PNG)
                         .empty());
    }
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t book = fork();
    if (book == 0) {
        setsid();
        dup2(ends[1], 2);
        close(ends[0]);
        close(ends[1]);
        if (chdir(dir.path.c_str()) != 0)
            _exit(126);
        execl(TWOPLY_BOOK_BINARY, TWOPLY_BOOK_BINARY, "-v", "--lossy", "-o",
              "book.djvu", "fg", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    // With -v every page made is reported with its bytes ("p1.png: N
    // bytes"), among other lines; once all are, the shapes are shared.
    std::string err;
    char buffer[4096];
    ssize_t got;
    size_t pagesDone = 0;
    while (pagesDone < pages &&
           (got = read(ends[0], buffer, sizeof buffer)) > 0) {
        err.append(buffer, static_cast<size_t>(got));
        pagesDone = 0;
        for (size_t at = err.find(" bytes\n"); at != std::string::npos;
             at = err.find(" bytes\n", at + 1))
            ++pagesDone;
    }
    ASSERT_EQ(pagesDone, pages) << err;
    ASSERT_EQ(kill(book, SIGTERM), 0);
    while ((got = read(ends[0], buffer, sizeof buffer)) > 0)
        err.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(book, &status, 0), book);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << err;
    EXPECT_NE(
        err.find("twoply-book: stopped by SIGTERM; book.djvu not written"),
        std::string::npos)
        << err;
    EXPECT_EQ(err.find("with shared shapes"), std::string::npos) << err;
    EXPECT_EQ(entriesOf(dir.path), (std::vector<std::string>{"fg"}));
    EXPECT_TRUE(sessionMembers(book).empty()) << "a block's worker still runs";
}

// ---- real pages ------------------------------------------------------------

// Renderings of pages of real manuals (tests/data/lossy/SOURCES): one of
// screenshots and text, one with a figure.  Alone or together, --lossy
// once wrote them as pages no reader could decode, with status 0.
TEST(LossyRealPages, EveryPageDecodesWithinThePromiseAndNoneGrows)
{
    REQUIRE_LOSSY();
    const std::vector<std::vector<std::string>> books = {
        {"manual-screenshots.tif"},
        {"manual-figure.tif"},
        {"manual-screenshots.tif", "manual-figure.tif"}};
    for (const std::vector<std::string> &names : books) {
        SCOPED_TRACE(names.size() == 1 ? names[0] : "both pages");
        WorkDir dir;
        makeFolder(dir, "fg");
        for (const std::string &name : names)
            writeFile(dir.file("fg/" + name),
                      readFile(TWOPLY_TEST_DATA "/lossy/" + name));
        ASSERT_EQ(runBook(dir, {"-o", "exact.djvu", "fg"}).status, 0);
        const ToolRun run =
            runBook(dir, {"-v", "--lossy", "-o", "book.djvu", "fg"});
        ASSERT_EQ(run.status, 0) << run.err;
        for (size_t page = 1; page <= names.size(); ++page) {
            const std::vector<std::string> args = {
                "-format=pbm", "-mode=mask", "-page=" + std::to_string(page)};
            const Netpbm lossy = decodeWithDdjvu(dir, "book.djvu", args);
            const Netpbm exact = decodeWithDdjvu(dir, "exact.djvu", args);
            ASSERT_TRUE(lossy.ok) << "page " << page << " undecodable";
            ASSERT_TRUE(exact.ok);
            EXPECT_EQ(lossy.width, exact.width);
            EXPECT_EQ(lossy.height, exact.height);
            EXPECT_LE(changedInkFraction(maskBits(exact), maskBits(lossy)),
                      maxInkChange)
                << "page " << page;
        }
        // Every page is reported, shared or kept exact, and none grew.
        for (const std::string &name : names) {
            const bool shared =
                run.err.find(name + ": ") != std::string::npos &&
                run.err.find(" bytes with shared shapes") != std::string::npos;
            const bool exact =
                run.err.find(name + ": kept exact: ") != std::string::npos;
            EXPECT_TRUE(shared || exact) << name << "\n" << run.err;
        }
        EXPECT_LE(readFile(dir.file("book.djvu")).size(),
                  readFile(dir.file("exact.djvu")).size());
    }
}

// A page whose shared form is no better than its exact one keeps the exact
// one, reported with -v: the figure's dithered shading costs the shared coder
// more than the page's own encoder.
TEST(LossyRealPages, APageTheSharedFormDoesNotHelpStaysExactAndIsNamed)
{
    REQUIRE_LOSSY();
    WorkDir dir;
    makeFolder(dir, "fg");
    writeFile(dir.file("fg/manual-figure.tif"),
              readFile(TWOPLY_TEST_DATA "/lossy/manual-figure.tif"));
    ASSERT_EQ(runBook(dir, {"-o", "exact.djvu", "fg"}).status, 0);
    const ToolRun run =
        runBook(dir, {"-v", "--lossy", "-o", "book.djvu", "fg"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("manual-figure.tif: kept exact: its shared form is "
                           "not smaller ("),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("twoply-book: --lossy: 0 pages with shared shapes, "
                           "0 bytes a page before, 0 after, 1 kept exact\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(readFile(dir.file("book.djvu")) ==
                readFile(dir.file("exact.djvu")));
}

// Each block's dictionary is bundled by its name: two blocks whose first
// pages' names gave one dictionary name (a name too long for a file beside
// a page called "shapes") once shared one dictionary, and the other
// block's pages decoded to garbage with status 0.
TEST(LossyRealPages, EveryBlocksDictionaryKeepsItsOwnName)
{
    REQUIRE_LOSSY();
    WorkDir dir;
    makeFolder(dir, "fg");
    const std::string longName = "a" + std::string(250, 'x');
    const std::pair<std::string, const char *> pages[] = {
        {longName + ".tif", "manual-contents.tif"},
        {"b.tif", "manual-contents.tif"},
        {"shapes.tif", "manual-prose.tif"},
        {"t.tif", "manual-prose.tif"}};
    for (const auto &page : pages)
        writeFile(
            dir.file("fg/" + page.first),
            readFile(TWOPLY_TEST_DATA "/lossy/" + std::string(page.second)));
    ASSERT_EQ(runBook(dir, {"-o", "exact.djvu", "fg"}).status, 0);
    const ToolRun run = runBook(
        dir, {"--lossy", "--shape-block", "2", "-o", "book.djvu", "fg"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (size_t page = 1; page <= 4; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const std::vector<std::string> args = {"-format=pbm", "-mode=mask",
                                               "-page=" + std::to_string(page)};
        const Netpbm lossy = decodeWithDdjvu(dir, "book.djvu", args);
        const Netpbm exact = decodeWithDdjvu(dir, "exact.djvu", args);
        ASSERT_TRUE(lossy.ok) << "undecodable";
        ASSERT_TRUE(exact.ok);
        EXPECT_LE(changedInkFraction(maskBits(exact), maskBits(lossy)),
                  maxInkChange);
    }
}

// The summary counts each block's dictionary, wherever its pages lie: the
// first page of a block may stay exact and have none beside it.
TEST(LossyRealPages, TheSummaryCountsEveryDictionary)
{
    REQUIRE_LOSSY();
    WorkDir dir;
    makeFolder(dir, "fg");
    const char *const fixtures[] = {"manual-figure.tif", "manual-contents.tif",
                                    "manual-prose.tif", "manual-contents.tif"};
    for (int i = 0; i < 4; ++i)
        writeFile(
            dir.file("fg/p" + std::to_string(i + 1) + ".tif"),
            readFile(TWOPLY_TEST_DATA "/lossy/" + std::string(fixtures[i])));
    const ToolRun run =
        runBook(dir, {"-v", "--lossy", "-o", "book.djvu", "fg"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Each shared page's line counts its share of the dictionary, the
    // summary the dictionary whole: their sums agree but for rounding.
    std::istringstream lines(run.err);
    std::string line;
    long long before = 0, after = 0, pagesShared = 0;
    long long summaryBefore = -1, summaryAfter = -1, summaryPages = -1;
    while (std::getline(lines, line)) {
        long long from = 0, to = 0;
        char name[64];
        if (sscanf(line.c_str(),
                   "%63[^:]: %lld -> %lld bytes with shared shapes", name,
                   &from, &to) == 3) {
            before += from;
            after += to;
            ++pagesShared;
        }
        sscanf(line.c_str(),
               "twoply-book: --lossy: %lld pages with shared shapes, %lld "
               "bytes a page before, %lld after",
               &summaryPages, &summaryBefore, &summaryAfter);
    }
    ASSERT_EQ(pagesShared, 3) << run.err;
    ASSERT_EQ(summaryPages, 3) << run.err;
    EXPECT_EQ(summaryBefore, before / 3) << run.err;
    EXPECT_NEAR(static_cast<double>(summaryAfter),
                static_cast<double>(after) / 3, 3.0)
        << run.err;
}

// A page of noise has more distinct shapes than the classifier takes: it
// stays exact without being classified, and reports why.
TEST(Lossy, APageOfNoiseStaysExactUnclassified)
{
    REQUIRE_LOSSY();
    WorkDir dir;
    makeFolder(dir, "fg");
    std::mt19937 random(11);
    Image noise(newBitonal(1200, 1200, true));
    for (unsigned y = 0; y < 1200; ++y)
        for (unsigned x = 0; x < 1200; ++x)
            if (random() % 4 == 0)
                setBit(noise.get(), x, y, true);
    ASSERT_FALSE(
        saveImage(noise.get(), dir.file("fg"), "noise.png", FIF_PNG).empty());
    const ToolRun run =
        runBook(dir, {"-v", "--lossy", "-o", "book.djvu", "fg"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("noise.png: kept exact: "), std::string::npos)
        << run.err;
    EXPECT_NE(
        run.err.find(" distinct shapes, more than the classifier takes (" +
                     std::to_string(maxShapesToClassify) + ")\n"),
        std::string::npos)
        << run.err;
    EXPECT_TRUE(decodedMask(dir, "book.djvu", 1) == inkOf(noise.get()));
}

// ---- parts -----------------------------------------------------------------

TEST(LossyParts, PartsHoldWholeBlocksCountedFromTheBooksFirstPage)
{
    struct Case {
        size_t pages, block, offset, index, count;
        PartRange range;
    };
    const Case cases[] = {
        // 7 pages in blocks of 2 are 4 blocks: 2, 1 and 1 of them.
        {7, 2, 0, 1, 3, {0, 4}},
        {7, 2, 0, 2, 3, {4, 6}},
        {7, 2, 0, 3, 3, {6, 7}},
        // The pages start at the book's page 2 (from 0: 1), inside its
        // first block: that block's end is a part's end too.
        {7, 2, 1, 1, 2, {0, 3}},
        {7, 2, 1, 2, 2, {3, 7}},
        // One block a part at most; more parts than blocks leave some empty.
        {8, 8, 0, 1, 2, {0, 8}},
        {8, 8, 0, 2, 2, {8, 8}},
        {20, 8, 0, 3, 3, {16, 20}},
    };
    for (const Case &each : cases) {
        const PartRange range = partRangeInBlocks(
            each.pages, each.block, each.offset, each.index, each.count);
        EXPECT_EQ(range.first, each.range.first)
            << each.pages << " pages, part " << each.index << "/" << each.count;
        EXPECT_EQ(range.end, each.range.end)
            << each.pages << " pages, part " << each.index << "/" << each.count;
    }
    EXPECT_EQ(blocksMet(7, 2, 0), 4u);
    EXPECT_EQ(blocksMet(7, 2, 1), 4u);
    EXPECT_EQ(blocksMet(6, 2, 1), 4u);
    EXPECT_EQ(blocksMet(0, 2, 1), 0u);
}

TEST(LossyParts, JoinedPartsAreTheBytesOfASingleRun)
{
    REQUIRE_LOSSY();
    WorkDir dir;
    drawLossyBook(dir);
    const ToolRun whole = runBook(
        dir, {"--lossy", "--shape-block", "2", "-o", "whole.djvu", "fg", "bg"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string wholeBytes = readFile(dir.file("whole.djvu"));
    // Four blocks of 2 pages (the last of one) in 2, 3 and 4 parts.
    for (const int count : {2, 3, 4}) {
        SCOPED_TRACE(std::to_string(count) + " parts");
        const std::string folder = "parts" + std::to_string(count);
        makeFolder(dir, folder);
        for (int index = 1; index <= count; ++index) {
            const ToolRun part = runBook(
                dir, {"--lossy", "--shape-block", "2", "--part",
                      std::to_string(index) + "/" + std::to_string(count), "-o",
                      folder + "/part-" + std::to_string(index) + ".djvu", "fg",
                      "bg"});
            ASSERT_EQ(part.status, 0) << part.err;
        }
        unlink(dir.file("book.djvu").c_str());
        const ToolRun join =
            runBook(dir, {"--join", "-o", "book.djvu", folder});
        ASSERT_EQ(join.status, 0) << join.err;
        EXPECT_TRUE(readFile(dir.file("book.djvu")) == wholeBytes)
            << "the joined book differs from the single run's";
    }
    // Five parts of four blocks would leave a part without a page.
    const ToolRun five =
        runBook(dir, {"--lossy", "--shape-block", "2", "--part", "5/5", "-o",
                      "part.djvu", "fg", "bg"});
    EXPECT_EQ(five.status, 2);
    EXPECT_EQ(five.err.rfind("twoply-book: --part 5/5: with --lossy the book "
                             "has 4 blocks of 2 pages, fewer than its 5 parts "
                             "(--shape-block sets the block)\n",
                             0),
              0u)
        << five.err;
}

// ---- memory the process was not given -------------------------------------

bool limitAddressSpace(const void *context)
{
    const rlim_t bytes = *static_cast<const rlim_t *>(context);
    const rlimit limit = {bytes, bytes};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Under the user's ulimit -v a block that runs out of memory leaves its
// pages exact and reports what most likely happened, naming the limit: the
// book is written, every page whole.  AddressSanitizer's shadow memory
// rules the limit out.
TEST(Lossy, ABlockShortOfMemoryUnderTheUsersLimitSaysSo)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than a limit";
#endif
    REQUIRE_LOSSY();
    WorkDir dir;
    makeFolder(dir, "fg");
    for (const char *name : {"manual-screenshots.tif", "manual-figure.tif"})
        writeFile(dir.file(std::string("fg/") + name),
                  readFile(TWOPLY_TEST_DATA "/lossy/" + std::string(name)));
    constexpr rlim_t limitKib = 100000;
    const rlim_t limit = limitKib * 1024;
    const ToolRun run =
        runCommandPrepared(dir, TWOPLY_BOOK_BINARY,
                           {"-j", "1", "--lossy", "-o", "book.djvu", "fg"},
                           limitAddressSpace, &limit);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("signal 11"), std::string::npos) << run.err;
    const size_t failed =
        run.err.find("shapes not shared, the pages stay exact");
    if (failed != std::string::npos) {
        EXPECT_NE(run.err.find("under the process's limit of " +
                               std::to_string(limitKib) +
                               " KiB of address space (ulimit -v): most "
                               "likely it ran out of memory"),
                  std::string::npos)
            << run.err;
    }
    for (int page = 1; page <= 2; ++page)
        EXPECT_FALSE(decodedMask(dir, "book.djvu", page).empty()) << page;
}

} // namespace
