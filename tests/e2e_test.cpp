// Whole runs through the real DjVu encoder: twoply hands over to csepdjvu
// (linked in as csepdjvu.exe), and the demo.djvu it writes is decoded with
// ddjvu and compared with the foreground, pixel by pixel.
#include "support/djvu_tools.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

namespace
{

// Turns the two arguments into ddjvu switches, so "pbm" and "mask" become -format=pbm and
// -mode=mask. It reads the demo.djvu that an earlier run left in dir, so the tool must have run
// there first, and callers check ok before they use the pixels.
Netpbm decodeDemo(const WorkDir &dir, const char *format, const char *mode)
{
    return decodeWithDdjvu(
        dir, "demo.djvu",
        {std::string("-format=") + format, std::string("-mode=") + mode});
}

// Runs twoply on page and back in dir with the real encoder, and checks
// demo.djvu against the foreground: its mask is exactly the painted pixels
// (black ones for 1-bit pages, non-white ones otherwise), and for gray and
// colour pages every painted pixel decodes to its own colour.
void expectDecodedPage(const WorkDir &dir, FIBITMAP *page,
                       const std::vector<std::string> &args)
{
    // A failed ASSERT returns from this helper only, not from the test that called it, so a
    // table-driven test still goes on to its next case.
    ASSERT_TRUE(linkRealEncoder(dir));
    const ToolRun run = runTool(dir, args);
    // runTool returns once the encoder, too, has let go of the pipes.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Exit status 0 alone does not show that a page was written. Checking here reports a missing
    // file together with the tool's own output, rather than as a decoding failure.
    ASSERT_TRUE(pathExists(dir.file("demo.djvu"))) << run.out << run.err;

    // The depth of the page picks the rule for what counts as paint. A 4-bit or 8-bit palette page
    // takes the non-white rule, even if it holds few colours.
    const bool bitonal = FreeImage_GetBPP(page) == 1;
    const unsigned width = FreeImage_GetWidth(page);
    const unsigned height = FreeImage_GetHeight(page);
    const std::vector<std::array<BYTE, 3>> pixels = pixelsFromTop(page);
    const std::array<BYTE, 3> white = {255, 255, 255};
    const std::array<BYTE, 3> black = {0, 0, 0};

    // The sizes must match before the loop below, which asks the mask for a bit at every
    // coordinate of the page.
    const Netpbm mask = decodeDemo(dir, "pbm", "mask");
    ASSERT_TRUE(mask.ok);
    ASSERT_EQ(mask.width, width);
    ASSERT_EQ(mask.height, height);
    Netpbm colors;
    // For a 1-bit page colors stays empty. The loop below keeps away from it by testing bitonal
    // before it calls pixelOf.
    if (!bitonal) {
        colors = decodeDemo(dir, "ppm", "foreground");
        ASSERT_TRUE(colors.ok);
        ASSERT_EQ(colors.width, width);
        ASSERT_EQ(colors.height, height);
    }
    // Mismatches are counted and judged once at the end, since an expectation per pixel could
    // print up to 60000 failures for a 300 by 200 page.
    size_t wrongMask = 0, wrongColor = 0, painted = 0;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const std::array<BYTE, 3> &pixel = pixels[y * width + x];
            // Only exact white is unpainted, so a pixel of 254, 254, 254 has to show up in the
            // mask.
            const bool paints = bitonal ? pixel == black : pixel != white;
            painted += paints;
            // This counts errors both ways: paint missing from the mask, and mask bits where the
            // page has no paint.
            wrongMask += maskBit(mask, x, y) != paints;
            if (!bitonal && paints)
                wrongColor += pixelOf(colors, x, y) != pixel;
        }
    // Guards against an empty comparison: a page without paint would give zero wrong colours
    // whatever the decoder returned. Blank pages therefore cannot go through this helper.
    EXPECT_GT(painted, 0u);
    EXPECT_EQ(wrongMask, 0u);
    EXPECT_EQ(wrongColor, 0u);
}

// 300 is not a multiple of 8, so a 1-bit row ends in the middle of its 38th byte and the unused
// bits after it come into play.
constexpr unsigned pageWidth = 300;
constexpr unsigned pageHeight = 200;

// Text-like strokes: bars, a frame, a diagonal and isolated dots, so that
// the encoder meets large, thin and single-pixel shapes.
bool isStroke(unsigned x, unsigned y)
{
    // The frame is two pixels thick and touches all four edges, so every row both begins and ends
    // with paint.
    const bool frame =
        x < 2 || y < 2 || x >= pageWidth - 2 || y >= pageHeight - 2;
    // Each bar is 40 pixels wide and 4 high, repeated every 60 columns and 20 rows. The first one
    // covers x 10 to 49 and y 8 to 11.
    const bool bars = y % 20 >= 8 && y % 20 < 12 && x % 60 >= 10 && x % 60 < 50;
    const bool diagonal = x == y || x == y + 1;
    const bool dots = x % 7 == 3 && y % 9 == 4;
    return frame || bars || diagonal || dots;
}

// Draws the same picture for either bit meaning, so both variants must decode to the same mask.
// The caller owns the returned image, as with the other page functions here.
FIBITMAP *bitonalPage(bool minIsWhite)
{
    FIBITMAP *image = newBitonal(pageWidth, pageHeight, minIsWhite);
    // With minIsWhite a stroke sets its bit (true == true). Without it a stroke gives false and
    // the blank paper gets the set bit (false == false).
    for (unsigned y = 0; y < pageHeight; ++y)
        for (unsigned x = 0; x < pageWidth; ++x)
            setBit(image, x, y, isStroke(x, y) == minIsWhite);
    return image;
}

// The case table holds plain function pointers without parameters, so each variant of a page needs
// a small function that fixes the argument.
FIBITMAP *minIsWhitePage()
{
    return bitonalPage(true);
}

FIBITMAP *minIsBlackPage()
{
    return bitonalPage(false);
}

// Neighbouring strokes of different colours, near-white and near-black.
const PaletteColor strokeColors[] = {
    {255, 0, 0},  {0, 128, 0},     {0, 0, 255},
    {17, 34, 51}, {200, 100, 50},  {254, 254, 254},
    {0, 0, 0},    {128, 128, 128}, {1, 255, 254},
};
// Taken from the array, so a colour added to the list is used without changing the modulus in
// strokeColorAt.
constexpr unsigned strokeColorCount =
    sizeof strokeColors / sizeof strokeColors[0];

// Splits the page into cells of 23 by 17 pixels, and stepping into the next cell moves on one
// colour. At x 46, y 17 the sum is 2 + 1, which gives entry 3. A bar from x 10 to 49 crosses the
// cell edges at 23 and 46, so single strokes change colour midway.
unsigned strokeColorAt(unsigned x, unsigned y)
{
    return (x / 23 + y / 17) % strokeColorCount;
}

// Adds a solid band, rows 121 to 159, to the strokes. There cells of different colours touch with
// no white between them. No stroke colour is pure white, so painted and unpainted pixels stay
// distinct.
FIBITMAP *colorPage()
{
    FIBITMAP *image = newColor(pageWidth, pageHeight);
    fillColor(image, 255, 255, 255);
    for (unsigned y = 0; y < pageHeight; ++y)
        for (unsigned x = 0; x < pageWidth; ++x)
            if (isStroke(x, y) || (y > 120 && y < 160)) {
                const PaletteColor &c = strokeColors[strokeColorAt(x, y)];
                setColor(image, x, y, c.red, c.green, c.blue);
            }
    return image;
}

FIBITMAP *grayPage()
{
    FIBITMAP *image = newGray(pageWidth, pageHeight);
    // 255 is left out because it means unpainted, while 254 is kept as the lightest level that
    // must still be painted. At x 62, y 13 the index is 2 + 1, so the level is 200.
    const BYTE levels[] = {0, 60, 128, 200, 254};
    for (unsigned y = 0; y < pageHeight; ++y)
        for (unsigned x = 0; x < pageWidth; ++x)
            setIndex(image, x, y,
                     isStroke(x, y) ? levels[(x / 31 + y / 13) % 5] : 255);
    return image;
}

// White is entry 0; the first three entries are gray.
FIBITMAP *palettePage(unsigned bitsPerPixel)
{
    // Seven entries fit into the 16 that a 4-bit image can address, so one list serves both
    // depths.
    const PaletteColor colors[] = {
        {255, 255, 255}, {128, 128, 128}, {0, 0, 0},    {255, 0, 0},
        {0, 90, 255},    {250, 250, 0},   {10, 200, 90}};
    const unsigned count = sizeof colors / sizeof colors[0];
    FIBITMAP *image =
        newPaletted(pageWidth, pageHeight, bitsPerPixel, colors, count);
    // Only strokes are written, so the blank paper relies on new pixels having index 0, the white
    // entry. The stroke index is 1 plus a remainder of 0 to 5 and so cannot be 0: at x 80, y 25 it
    // is 1 + 3, the entry 0, 90, 255.
    for (unsigned y = 0; y < pageHeight; ++y)
        for (unsigned x = 0; x < pageWidth; ++x)
            if (isStroke(x, y))
                setIndex(
                    image, x, y,
                    static_cast<BYTE>(1 + (x / 40 + y / 25) % (count - 1)));
    return image;
}

FIBITMAP *eightBitPalettePage()
{
    return palettePage(8);
}

FIBITMAP *fourBitPalettePage()
{
    return palettePage(4);
}

FIBITMAP *whiteColorPage()
{
    FIBITMAP *image = newColor(pageWidth, pageHeight);
    fillColor(image, 255, 255, 255);
    return image;
}

FIBITMAP *whiteGrayPage()
{
    FIBITMAP *image = newGray(pageWidth, pageHeight);
    // The bytes stored are palette indices, and 255 is the white end of the gray ramp.
    fillStoredRows(image, 255);
    return image;
}

TEST(EndToEnd, DemoDecodesToTheForegroundsPixels)
{
    if (missingProgram({"csepdjvu", "ddjvu"}))
        GTEST_SKIP() << "csepdjvu or ddjvu is not installed";
    struct Case {
        const char *what;
        // A function rather than an image, so each page is drawn inside the loop, where an Image
        // takes ownership of it at once.
        FIBITMAP *(*draw)();
        const char *name;
        FREE_IMAGE_FORMAT format;
        const char *factor; // nullptr: none given
    };
    const Case cases[] = {
        {"1-bit, min is white", minIsWhitePage, "page.png", FIF_PNG, "3"},
        {"1-bit, min is black", minIsBlackPage, "page.bmp", FIF_BMP, nullptr},
        {"24-bit colour", colorPage, "page.png", FIF_PNG, nullptr},
        {"8-bit gray", grayPage, "page.png", FIF_PNG, "2"},
        {"8-bit colour palette", eightBitPalettePage, "page.bmp", FIF_BMP, "4"},
        {"4-bit colour palette", fourBitPalettePage, "page.bmp", FIF_BMP, "12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, so a demo.djvu from the case before cannot stand in for
        // one that was not written.
        WorkDir dir;
        Image drawn(c.draw());
        const std::string path =
            saveImage(drawn.get(), dir.path, c.name, c.format);
        ASSERT_FALSE(path.empty());
        // The expected pixels come from the saved file, which is what the tool reads, so anything
        // the file format changes on saving does not count as an error.
        Image page(FreeImage_Load(c.format, path.c_str(), 0));
        ASSERT_TRUE(page);
        // The red value wraps at x 256, so column 299 holds 43. Neither that edge nor the JPEG
        // loss matters, because only the mask and the foreground are compared.
        Image back(newColor(pageWidth, pageHeight));
        for (unsigned y = 0; y < pageHeight; ++y)
            for (unsigned x = 0; x < pageWidth; ++x)
                setColor(back.get(), x, y, static_cast<BYTE>(x),
                         static_cast<BYTE>(y), 160);
        ASSERT_FALSE(
            saveImage(back.get(), dir.path, "back.jpg", FIF_JPEG).empty());
        std::vector<std::string> args = {c.name, "back.jpg"};
        // The null test is needed because a std::string cannot be built from a null pointer.
        if (c.factor != nullptr)
            args.push_back(c.factor);
        expectDecodedPage(dir, page.get(), args);
    }
}

// A gray or color page with nothing painted (a blank page of a book) must
// still be a page the encoder takes, with an empty mask.
TEST(EndToEnd, NothingPaintedStillEncodes)
{
    if (missingProgram({"csepdjvu", "ddjvu"}))
        GTEST_SKIP() << "csepdjvu or ddjvu is not installed";
    const struct {
        const char *what;
        FIBITMAP *(*draw)();
    } cases[] = {{"24-bit", whiteColorPage}, {"8-bit gray", whiteGrayPage}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        Image page(c.draw());
        ASSERT_FALSE(
            saveImage(page.get(), dir.path, "page.png", FIF_PNG).empty());
        // A background at a third of the page's size, rounded up: 100 by 67 for a page of 300 by
        // 200.
        Image back(newColor(pageWidth / 3, pageHeight / 3 + 1));
        fillColor(back.get(), 90, 140, 200);
        ASSERT_FALSE(
            saveImage(back.get(), dir.path, "back.png", FIF_PNG).empty());
        ASSERT_TRUE(linkRealEncoder(dir));
        const ToolRun run = runTool(dir, {"page.png", "back.png"});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        // Stricter than the exit status: a warning printed about the empty page fails the test as
        // well.
        EXPECT_EQ(run.err, "");
        const Netpbm mask = decodeDemo(dir, "pbm", "mask");
        ASSERT_TRUE(mask.ok);
        ASSERT_EQ(mask.width, pageWidth);
        ASSERT_EQ(mask.height, pageHeight);
        size_t painted = 0;
        for (unsigned y = 0; y < pageHeight; ++y)
            for (unsigned x = 0; x < pageWidth; ++x)
                painted += maskBit(mask, x, y);
        EXPECT_EQ(painted, 0u);
    }
}

// A palette page whose border is a fully transparent entry (black, as
// GIFs often have it) around a block of ink: the border shows the
// background, and only the block is painted.
TEST(EndToEnd, TransparentPaletteEntriesShowTheBackground)
{
    if (missingProgram({"csepdjvu", "ddjvu"}))
        GTEST_SKIP() << "csepdjvu or ddjvu is not installed";
    const struct {
        const char *what;
        const char *name;
        FREE_IMAGE_FORMAT format;
        RGBQUAD ink;
    } cases[] = {
        {"colour GIF", "page.gif", FIF_GIF, RGBQUAD{0, 0, 200, 0}},
        {"colour PNG", "page.png", FIF_PNG, RGBQUAD{0, 0, 200, 0}},
        {"gray PNG", "page.png", FIF_PNG, RGBQUAD{90, 90, 90, 0}},
    };
    constexpr unsigned width = 80, height = 40;
    // The block is centred, 20 columns from each side and 10 rows from top and bottom. FreeImage
    // counts rows from the bottom and the mask from the top, but the flip maps rows 10 to 29 onto
    // themselves, so one test serves both.
    const auto inBlock = [](unsigned x, unsigned y) {
        return x >= 20 && x < 60 && y >= 10 && y < 30;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        Image page(FreeImage_Allocate(width, height, 8));
        ASSERT_TRUE(page);
        RGBQUAD *palette = FreeImage_GetPalette(page.get());
        // Every entry starts out black, so the border differs from ordinary black ink only by its
        // alpha. If the transparency were ignored, all 2400 pixels outside the 800 of the block
        // would be counted as wrong.
        for (unsigned i = 0; i < 256; ++i)
            palette[i] = RGBQUAD{0, 0, 0, 0};
        palette[1] = c.ink;
        // Entry 0 is fully transparent and entry 1, the ink, fully opaque.
        BYTE alpha[2] = {0, 255};
        FreeImage_SetTransparencyTable(page.get(), alpha, 2);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                BYTE index = inBlock(x, y) ? 1 : 0;
                FreeImage_SetPixelIndex(page.get(), x, y, &index);
            }
        ASSERT_FALSE(saveImage(page.get(), dir.path, c.name, c.format).empty());
        Image back(newColor(width, height));
        fillColor(back.get(), 128, 192, 255);
        ASSERT_FALSE(
            saveImage(back.get(), dir.path, "back.png", FIF_PNG).empty());
        ASSERT_TRUE(linkRealEncoder(dir));
        const ToolRun run = runTool(dir, {c.name, "back.png"});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const Netpbm mask = decodeDemo(dir, "pbm", "mask");
        ASSERT_TRUE(mask.ok);
        ASSERT_EQ(mask.width, width);
        ASSERT_EQ(mask.height, height);
        size_t wrong = 0;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                wrong += maskBit(mask, x, y) != inBlock(x, y);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(EndToEnd, ShippedSamplePageDecodes)
{
    if (missingProgram({"csepdjvu", "ddjvu"}))
        GTEST_SKIP() << "csepdjvu or ddjvu is not installed";
    WorkDir dir;
    // The sample program gets the work directory as its target and has to leave page.png and
    // background.jpg there, which the run below takes as input.
    const ToolRun drawn = runCommand(dir, TWOPLY_SAMPLE, {"."});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const std::string path = dir.file("page.png");
    Image page(FreeImage_Load(FIF_PNG, path.c_str(), 0));
    ASSERT_TRUE(page);
    expectDecodedPage(dir, page.get(), {"page.png", "background.jpg", "3"});
}

// The chunks string is there to steer the encoder, so its options must
// reach the page: the resolution lands in the INFO chunk and the quality in
// the number of slices of the first background chunk.
TEST(EndToEnd, ChunksStringOptionsApplyToThePage)
{
    if (missingProgram({"csepdjvu", "ddjvu", "djvudump"}))
        GTEST_SKIP() << "csepdjvu, ddjvu or djvudump is not installed";
    struct Case {
        std::vector<std::string> options;
        const char *expected; // in djvudump's listing of demo.djvu
    };
    // The case without options pins the default of 300 dpi, so the 600 and 150 cases can pass only
    // if the option took effect. The last case gives an option with no factor before it.
    const Case cases[] = {
        {{}, "300 dpi"},
        {{"1", "-d", "600"}, "600 dpi"},
        {{"3", "-d", "150"}, "150 dpi"},
        {{"-q", "20"}, "20 slices"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        WorkDir dir;
        const ToolRun drawn = runCommand(dir, TWOPLY_SAMPLE, {"."});
        ASSERT_EQ(drawn.status, 0) << drawn.err;
        ASSERT_TRUE(linkRealEncoder(dir));
        std::vector<std::string> args = {"page.png", "background.jpg"};
        // The options go after the two image names, in the order listed, so a factor comes before
        // the switches.
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(dir, args);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const ToolRun dump = runCommand(dir, "djvudump", {"demo.djvu"});
        ASSERT_EQ(dump.status, 0) << dump.err;
        EXPECT_NE(dump.out.find(c.expected), std::string::npos) << dump.out;
    }
}

} // namespace
