// The separation of plain scans: the rules on small drawn pages (a red word
// on cream paper, a photo, a 1-bit scan, a faint pencil line, a dark scan
// border, pages with nothing to separate), two real scans, the same bytes
// on every run, and the layers through twoply-book, csepdjvu and ddjvu.
#include "book/separate/separate.h"
#include "support/djvu_tools.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// One 24-bit colour in red, green, blue order, whatever order the platform's bitmaps store.
// setPixel and pixelAt translate between the two through the FI_RGBA indexes.
struct Rgb {
    BYTE red, green, blue;
};

constexpr Rgb white{255, 255, 255};
constexpr Rgb black{0, 0, 0};
constexpr Rgb cream{245, 234, 200};
constexpr Rgb red{196, 28, 30};
// drawPaper writes this into the pages it draws, and the stroke sizes in drawWord are meant for
// it, so the two have to change together.
constexpr int testDpi = 300;

// Drawing keeps FreeImage's rows bottom up out of sight: y counts from the
// top, as on the page.
void setPixel(FIBITMAP *image, int x, int y, Rgb color)
{
    BYTE *p = FreeImage_GetScanLine(image, FreeImage_GetHeight(image) - 1 - y) +
              3 * x;
    p[FI_RGBA_RED] = color.red;
    p[FI_RGBA_GREEN] = color.green;
    p[FI_RGBA_BLUE] = color.blue;
}

// The counterpart of setPixel, with the same flip of rows and the same need for a 24-bit image and
// a point on the page. The foreground layers have a palette and are read with inkAt and inkColorAt
// instead.
Rgb pixelAt(FIBITMAP *image, int x, int y)
{
    const BYTE *p =
        FreeImage_GetScanLine(image, FreeImage_GetHeight(image) - 1 - y) +
        3 * x;
    return Rgb{p[FI_RGBA_RED], p[FI_RGBA_GREEN], p[FI_RGBA_BLUE]};
}

void fillBox(FIBITMAP *image, int x0, int y0, int w, int h, Rgb color)
{
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            setPixel(image, x, y, color);
}

// Gives a 24-bit page that the caller owns; the tests hand it to an Image, which unloads it.
FIBITMAP *drawPaper(int width, int height, Rgb paper)
{
    FIBITMAP *page = FreeImage_Allocate(width, height, 24);
    fillBox(page, 0, 0, width, height, paper);
    // FreeImage keeps resolution in whole dots per metre: 300 / 0.0254 is 11811.02, stored as
    // 11811. Turned back, that is a hair under 300, so scanDpi has to round to give testDpi again.
    const unsigned perMeter = static_cast<unsigned>(testDpi / 0.0254 + 0.5);
    FreeImage_SetDotsPerMeterX(page, perMeter);
    FreeImage_SetDotsPerMeterY(page, perMeter);
    return page;
}

// Letter-like marks of body text at 300 dpi: an H of 6-pixel strokes, 48
// pixels tall, every 40 pixels along a line.
void drawWord(FIBITMAP *page, int x0, int y0, int letters, Rgb ink)
{
    for (int i = 0; i < letters; ++i) {
        // An H is 28 pixels wide, which leaves 12 pixels of paper before the next. Six letters
        // from x = 100 therefore cover 100 to 327, and the boxes the tests measure are chosen from
        // such sums.
        const int x = x0 + 40 * i;
        fillBox(page, x, y0, 6, 48, ink);
        fillBox(page, x + 22, y0, 6, 48, ink);
        // The bar fills rows 21 to 26 of the 48, the middle of the letter. Points 10 rows below
        // the top, which the tests probe, lie above it: on a stroke at x0 + 2, on bare paper at x0
        // + 10.
        fillBox(page, x, y0 + 21, 28, 6, ink);
    }
}

// Whether the foreground paints the pixel (either of the forms it takes).
bool inkAt(FIBITMAP *foreground, int x, int y)
{
    const int row = static_cast<int>(FreeImage_GetHeight(foreground)) - 1 - y;
    // Stays 0 if FreeImage_GetPixelIndex fails, as it does outside the bitmap, and palette entry 0
    // would then be judged. Callers must keep to the page and pass a 1-bit or 8-bit palette image.
    BYTE index = 0;
    FreeImage_GetPixelIndex(foreground, x, row, &index);
    const RGBQUAD color = FreeImage_GetPalette(foreground)[index];
    // Pure white in the palette means no ink. Going by colour and not by index lets one test serve
    // both forms, wherever the white entry sits.
    return !(color.rgbRed == 255 && color.rgbGreen == 255 &&
             color.rgbBlue == 255);
}

// Gives the palette entry as it is, so for a pixel without ink the answer is white. Callers that
// need ink alone ask inkAt first.
RGBQUAD inkColorAt(FIBITMAP *foreground, int x, int y)
{
    const int row = static_cast<int>(FreeImage_GetHeight(foreground)) - 1 - y;
    BYTE index = 0;
    FreeImage_GetPixelIndex(foreground, x, row, &index);
    return FreeImage_GetPalette(foreground)[index];
}

// Counts inked pixels one by one, each true from inkAt adding 1. The box must lie wholly on the
// page.
int inkInBox(FIBITMAP *foreground, int x0, int y0, int w, int h)
{
    int count = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            count += inkAt(foreground, x, y);
    return count;
}

int largestDifference(Rgb a, Rgb b)
{
    // Bytes are promoted to int before the subtraction, so a negative step survives until abs. The
    // result is the worst channel, not a sum: cream against white differs by 10, 21 and 55, which
    // gives 55.
    return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green),
                     std::abs(a.blue - b.blue)});
}

bool samePixels(FIBITMAP *a, FIBITMAP *b)
{
    if (FreeImage_GetWidth(a) != FreeImage_GetWidth(b) ||
        FreeImage_GetHeight(a) != FreeImage_GetHeight(b) ||
        FreeImage_GetBPP(a) != FreeImage_GetBPP(b))
        return false;
    // Bytes of a row that hold pixels, without the padding up to a four-byte boundary. At 1 bit
    // and 203 pixels this is (203 + 7) / 8 = 26 bytes, so the 5 spare bits of the last byte are
    // compared as well.
    const size_t bytes =
        (static_cast<size_t>(FreeImage_GetWidth(a)) * FreeImage_GetBPP(a) + 7) /
        8;
    for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y)
        if (memcmp(FreeImage_GetScanLine(a, y), FreeImage_GetScanLine(b, y),
                   bytes) != 0)
            return false;
    // Equal indexes mean equal pixels only under equal palettes. A 24-bit image reports 0 colours
    // and has no palette to compare. Resolution is not looked at.
    const unsigned colors = FreeImage_GetColorsUsed(a);
    return colors == FreeImage_GetColorsUsed(b) &&
           (colors == 0 ||
            memcmp(FreeImage_GetPalette(a), FreeImage_GetPalette(b),
                   colors * sizeof(RGBQUAD)) == 0);
}

// A separated page, released at the end of the test.
struct Separated {
    SeparatedPage page;
    bool ok = false;
    SeparationFault why = SeparationFault::none;
    Separated(FIBITMAP *scan, SeparationSettings settings = {})
    {
        quietSeparationLibrary();
        // Replaces whatever dpi the caller set by the scan's own; the other settings pass through.
        // A test of the dpi setting itself would have to call separatePage directly.
        settings.dpi = scanDpi(scan);
        why = separatePage(scan, settings, &page);
        ok = why == SeparationFault::none;
    }
    ~Separated()
    {
        releaseSeparatedPage(&page);
    }
};

// Owns one bitmap and unloads it on leaving scope. It must not be copied, or the bitmap would be
// unloaded twice. A null from a failed load is harmless here, as FreeImage_Unload ignores it.
struct Image {
    FIBITMAP *image;
    explicit Image(FIBITMAP *i) : image(i)
    {
    }
    ~Image()
    {
        FreeImage_Unload(image);
    }
};

// A small generator of the tests' own: the same texture everywhere.
uint32_t nextRandom(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly: bit 0 merely alternates, and drawBadPage,
    // which tests the lowest bit of the result, would draw regular stripes. Dropping eight bits
    // makes that lowest bit repeat after 512 steps instead of 2.
    return *state >> 8;
}

// ---- the rules on drawn pages
// ---------------------------------------------------

TEST(Separate, RedWordOnCreamGivesRedInkAndCleanCreamBehindIt)
{
    Image scan(drawPaper(600, 300, cream));
    drawWord(scan.image, 100, 60, 6, red);
    drawWord(scan.image, 100, 180, 6, black);
    Separated out(scan.image);
    ASSERT_TRUE(out.ok) << static_cast<int>(out.why);
    EXPECT_EQ(out.page.keptWhole, KeptWhole::no);
    ASSERT_EQ(FreeImage_GetBPP(out.page.foreground), 8u)
        << "coloured ink takes the palette form";
    EXPECT_EQ(out.page.inkColors, 2) << "red and black";
    const RGBQUAD redInk = inkColorAt(out.page.foreground, 102, 70);
    EXPECT_GT(redInk.rgbRed, 150);
    EXPECT_LT(redInk.rgbGreen, 80);
    EXPECT_LT(redInk.rgbBlue, 80);
    const RGBQUAD blackInk = inkColorAt(out.page.foreground, 102, 190);
    EXPECT_EQ(blackInk.rgbRed + blackInk.rgbGreen + blackInk.rgbBlue, 0);
    // The word is painted out of the background: the paper's colour shows
    // where it was, with no shadow of its strokes.
    int worst = 0;
    // The box is the word, 100 to 327 by 60 to 107, with at least 10 pixels of paper around it, so
    // a halo beside the strokes would count as well as a remnant under them.
    for (int y = 50; y < 120; ++y)
        for (int x = 90; x < 350; ++x)
            worst = std::max(
                worst,
                largestDifference(pixelAt(out.page.background, x, y), cream));
    EXPECT_LE(worst, 6) << "the largest step from the cream, in levels";
    EXPECT_EQ(FreeImage_GetWidth(out.page.background), 600u);
    EXPECT_EQ(FreeImage_GetHeight(out.page.background), 300u);
    EXPECT_EQ(FreeImage_GetBPP(out.page.background), 24u);
}

TEST(Separate, BlackInkAloneIsBitonal)
{
    Image scan(drawPaper(600, 300, cream));
    // Not quite neutral: the channels lie up to 7 levels apart. So small a tint must still count
    // as black and not call for the palette form.
    drawWord(scan.image, 100, 60, 6, Rgb{30, 28, 35});
    Separated out(scan.image);
    ASSERT_TRUE(out.ok) << static_cast<int>(out.why);
    ASSERT_EQ(FreeImage_GetBPP(out.page.foreground), 1u);
    EXPECT_EQ(out.page.inkColors, 1);
    EXPECT_TRUE(inkAt(out.page.foreground, 102, 70));
    EXPECT_FALSE(inkAt(out.page.foreground, 110, 70)) << "inside the H";
}

// A page whose only ink is a colour keeps it: the bitonal form would paint
// it black.
TEST(Separate, ColouredInkAloneKeepsItsColour)
{
    const Rgb brown{120, 60, 20};
    struct Case {
        Rgb ink;
        const char *what;
    };
    for (const Case &c : {Case{red, "red"}, Case{brown, "brown"}}) {
        Image scan(drawPaper(600, 300, cream));
        drawWord(scan.image, 100, 60, 6, c.ink);
        Separated out(scan.image);
        ASSERT_TRUE(out.ok) << static_cast<int>(out.why);
        ASSERT_EQ(FreeImage_GetBPP(out.page.foreground), 8u) << c.what;
        // One colour and yet 8 bits: the form depends on whether the ink is coloured, not on how
        // many inks there are. BlackInkAloneIsBitonal has the same count with 1 bit.
        EXPECT_EQ(out.page.inkColors, 1) << c.what;
        const RGBQUAD ink = inkColorAt(out.page.foreground, 102, 70);
        EXPECT_LE(std::abs(ink.rgbRed - c.ink.red), 16) << c.what;
        EXPECT_LE(std::abs(ink.rgbGreen - c.ink.green), 16) << c.what;
        EXPECT_LE(std::abs(ink.rgbBlue - c.ink.blue), 16) << c.what;
    }
}

TEST(Separate, OneInkColorMakesColouredInkBlack)
{
    Image scan(drawPaper(600, 300, cream));
    drawWord(scan.image, 100, 60, 6, red);
    SeparationSettings settings;
    // The lowest value allowed. With a single ink the red word must still be found as ink, but the
    // foreground falls back to 1 bit, where ColouredInkAloneKeepsItsColour gets 8 for the same
    // page.
    settings.inkColors = 1;
    Separated out(scan.image, settings);
    ASSERT_TRUE(out.ok) << static_cast<int>(out.why);
    EXPECT_EQ(FreeImage_GetBPP(out.page.foreground), 1u);
    EXPECT_TRUE(inkAt(out.page.foreground, 102, 70));
}

// A photo-like picture: a gradient with a grain of its own, dark and light
// spots and edges inside, beside a line of text.
void drawPhoto(FIBITMAP *page, int x0, int y0, int w, int h)
{
    // A fixed seed, so the picture is the same on each run and a failure can be repeated.
    uint32_t state = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int grain = static_cast<int>(nextRandom(&state) % 40);
            // At most 50 + 109 + 39 + 39 = 237 for any size of box, so the level fits a BYTE
            // without a clamp. The darkest spot is 50 / 3 = 16, as dark as real ink, which is what
            // tempts a separation to take it.
            const int base = 50 + (x * 110) / w + (y * 40) / h + grain;
            // Cells of 17 by 23 pixels, of which those on every fifth diagonal are dark. Their
            // hard edges resemble the edges of letters.
            const bool spot = ((x / 17) + (y / 23)) % 5 == 0;
            const int level = spot ? base / 3 : base;
            setPixel(page, x0 + x, y0 + y,
                     Rgb{static_cast<BYTE>(level),
                         static_cast<BYTE>(level * 3 / 4),
                         static_cast<BYTE>(level / 2)});
        }
}

TEST(Separate, PhotoStaysWholeInTheBackground)
{
    Image scan(drawPaper(800, 700, white));
    drawPhoto(scan.image, 150, 100, 420, 330);
    drawWord(scan.image, 100, 560, 10, black);
    Separated out(scan.image);
    ASSERT_TRUE(out.ok) << static_cast<int>(out.why);
    EXPECT_EQ(inkInBox(out.page.foreground, 150, 100, 420, 330), 0)
        << "no foreground dots over the photo";
    EXPECT_GT(inkInBox(out.page.foreground, 100, 560, 400, 48), 0)
        << "the text beside it is ink";
    // Both loops stop at the first difference. Equality is exact, because a photo merely close to
    // the scan would mean that the separation had repainted part of it.
    bool whole = true;
    for (int y = 100; y < 430 && whole; ++y)
        for (int x = 150; x < 570 && whole; ++x)
            whole = largestDifference(pixelAt(out.page.background, x, y),
                                      pixelAt(scan.image, x, y)) == 0;
    EXPECT_TRUE(whole) << "the photo is in the background as scanned";
}

TEST(Separate, BitonalScanIsItsOwnMaskOnWhite)
{
    // 203 is no multiple of 8 on purpose: the last byte of each row holds 3 pixels and 5 spare
    // bits, so a copy that mishandles the row's end shows up.
    Image scan(FreeImage_Allocate(203, 97, 1));
    RGBQUAD *palette = FreeImage_GetPalette(scan.image);
    palette[0] = RGBQUAD{0, 0, 0, 0};
    palette[1] = RGBQUAD{255, 255, 255, 0};
    for (unsigned y = 0; y < 97; ++y) {
        BYTE *row = FreeImage_GetScanLine(scan.image, y);
        // Fills the whole row, padding included. The condition holds where i and y leave the same
        // remainder by 5, so every fifth byte becomes 0xc3, four black pixels between white ones,
        // and the pattern moves on a byte per row.
        for (unsigned i = 0; i < FreeImage_GetPitch(scan.image); ++i)
            row[i] = static_cast<BYTE>(0xff ^
                                       ((y * 7 + i * 13) % 5 == 0 ? 0x3c : 0));
    }
    Separated out(scan.image);
    ASSERT_TRUE(out.ok) << static_cast<int>(out.why);
    EXPECT_TRUE(samePixels(out.page.foreground, scan.image));
    Image white24(drawPaper(203, 97, white));
    EXPECT_TRUE(samePixels(out.page.background, white24.image));
}

// A pencil line a little darker than the paper is not ink; a line clearly
// darker is: a mark is ink where it is darker than about two thirds of the
// paper's level around it.
struct PencilCase {
    double share; // of the paper's level
    bool kept;
};

class PencilLine : public testing::TestWithParam<PencilCase>
{
};

TEST_P(PencilLine, IsKeptOrDroppedByItsDarkness)
{
    const Rgb paper{240, 240, 240};
    Image scan(drawPaper(700, 400, paper));
    // Gives the page ink that is beyond doubt, so that a faint line is dropped by its own darkness
    // and not because the page has nothing to separate.
    drawWord(scan.image, 100, 60, 8, black);
    const BYTE level = static_cast<BYTE>(240 * GetParam().share);
    fillBox(scan.image, 80, 250, 500, 3, Rgb{level, level, level});
    Separated out(scan.image);
    ASSERT_TRUE(out.ok) << static_cast<int>(out.why);
    const int ink = inkInBox(out.page.foreground, 80, 250, 500, 3);
    if (GetParam().kept)
        EXPECT_GT(ink, 1200) << "most of the line's 1500 pixels";
    else
        EXPECT_EQ(ink, 0);
}

INSTANTIATE_TEST_SUITE_P(Separate, PencilLine,
                         testing::Values(PencilCase{0.92, false},
                                         PencilCase{0.85, false},
                                         PencilCase{0.55, true},
                                         PencilCase{0.30, true}));

TEST(Separate, DarkScanBorderIsNotInk)
{
    Image scan(drawPaper(700, 400, white));
    fillBox(scan.image, 0, 0, 60, 400, Rgb{20, 20, 20});
    fillBox(scan.image, 0, 370, 700, 30, Rgb{25, 25, 25});
    drawWord(scan.image, 120, 150, 10, black);
    Separated out(scan.image);
    ASSERT_TRUE(out.ok) << static_cast<int>(out.why);
    // Both boxes reach 10 pixels past the dark strips, 60 to 70 across and 370 back to 360 down,
    // so ink left along the inner edge of the border fails too.
    EXPECT_EQ(inkInBox(out.page.foreground, 0, 0, 70, 400), 0);
    EXPECT_EQ(inkInBox(out.page.foreground, 0, 360, 700, 40), 0);
    EXPECT_GT(inkInBox(out.page.foreground, 120, 150, 400, 48), 0);
}

// Pages with nothing to separate are still pages: the scan whole as the
// background, no ink, and the page tells why.
enum class Bad { allBlack, blank, noise, tiny };
struct BadCase {
    Bad kind;
    KeptWhole why;
};

class NothingToSeparate : public testing::TestWithParam<BadCase>
{
};

FIBITMAP *drawBadPage(Bad kind)
{
    // Black as well as tiny, and the case expects tooSmall, not nearlyAllDark: size has to be
    // judged before darkness.
    if (kind == Bad::tiny)
        return drawPaper(20, 12, black);
    FIBITMAP *page = drawPaper(400, 300, kind == Bad::allBlack ? black : white);
    if (kind == Bad::noise) {
        uint32_t state = 3;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                if (nextRandom(&state) & 1)
                    setPixel(page, x, y, black);
    }
    return page;
}

TEST_P(NothingToSeparate, GivesTheWholePageWithANote)
{
    Image scan(drawBadPage(GetParam().kind));
    Separated out(scan.image);
    ASSERT_TRUE(out.ok) << static_cast<int>(out.why);
    // A page kept whole is a success: the fault stays none and the reason is told in keptWhole
    // alone.
    EXPECT_EQ(out.page.keptWhole, GetParam().why);
    const int width = static_cast<int>(FreeImage_GetWidth(scan.image));
    const int height = static_cast<int>(FreeImage_GetHeight(scan.image));
    EXPECT_EQ(inkInBox(out.page.foreground, 0, 0, width, height), 0);
    EXPECT_TRUE(samePixels(out.page.background, scan.image));
}

INSTANTIATE_TEST_SUITE_P(
    Separate, NothingToSeparate,
    testing::Values(BadCase{Bad::allBlack, KeptWhole::nearlyAllDark},
                    BadCase{Bad::blank, KeptWhole::noInk},
                    BadCase{Bad::noise, KeptWhole::noise},
                    BadCase{Bad::tiny, KeptWhole::tooSmall}));

struct SettingsCase {
    int inkColors;
    bool valid;
};

// The range is 1 to 64 with both ends included; the cases sit on each end, one step outside it,
// and below zero.
class InkColorRange : public testing::TestWithParam<SettingsCase>
{
};

TEST_P(InkColorRange, IsCheckedBeforeAnyWork)
{
    Image scan(drawPaper(100, 100, white));
    SeparationSettings settings;
    settings.inkColors = GetParam().inkColors;
    SeparatedPage page;
    // Called directly and not through Separated, because the test needs the page exactly as a
    // refused call leaves it. The blank paper is no obstacle for the valid cases, since a page
    // without ink is no fault.
    const SeparationFault why = separatePage(scan.image, settings, &page);
    EXPECT_EQ(why == SeparationFault::none, GetParam().valid);
    if (!GetParam().valid) {
        EXPECT_EQ(why, SeparationFault::inkColorsOutOfRange);
        EXPECT_EQ(page.foreground, nullptr);
    }
    // Runs after a refusal too, so releasing has to cope with a page that never received its
    // layers.
    releaseSeparatedPage(&page);
}

INSTANTIATE_TEST_SUITE_P(Separate, InkColorRange,
                         testing::Values(SettingsCase{0, false},
                                         SettingsCase{1, true},
                                         SettingsCase{64, true},
                                         SettingsCase{65, false},
                                         SettingsCase{-3, false}));

TEST(Separate, ResolutionIsTheFilesOrAPagesHeight)
{
    Image stated(drawPaper(100, 100, white));
    EXPECT_EQ(scanDpi(stated.image), testDpi);
    Image unstated(FreeImage_Allocate(850, 1650, 24));
    // 2835 dots per metre is 72 dpi, which scanDpi must take as no statement at all. The height
    // then decides: 1650 / 11 = 150. The width of 850 over 8.5 inches would give 100, so the
    // expected value tells the two apart.
    FreeImage_SetDotsPerMeterX(unstated.image, 2835);
    EXPECT_EQ(scanDpi(unstated.image), 150) << "1650 pixels over 11 inches";
}

// ---- real scans
// ------------------------------------------------------------------

FIBITMAP *loadFixture(const std::string &name)
{
    const std::string path =
        std::string(TWOPLY_TEST_DATA) + "/separate/" + name;
    // The format is read from the file's content. A missing or unreadable file gives null, which
    // each caller checks before use; the caller owns the bitmap.
    return FreeImage_Load(FreeImage_GetFileType(path.c_str(), 0), path.c_str(),
                          0);
}

TEST(SeparateRealScans, RubricsOnStainedPaperAreRedAndBlackInk)
{
    Image scan(loadFixture("rubric-on-stained-paper.png"));
    ASSERT_NE(scan.image, nullptr);
    Separated out(scan.image);
    ASSERT_TRUE(out.ok) << static_cast<int>(out.why);
    ASSERT_EQ(FreeImage_GetBPP(out.page.foreground), 8u);
    const int width = static_cast<int>(FreeImage_GetWidth(scan.image));
    const int height = static_cast<int>(FreeImage_GetHeight(scan.image));
    int redInk = 0, blackInk = 0, ink = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!inkAt(out.page.foreground, x, y))
                continue;
            ++ink;
            const RGBQUAD c = inkColorAt(out.page.foreground, x, y);
            // Red must lead both other channels by more than 60. The drawn red (196, 28, 30) would
            // pass, while a brown of (120, 60, 20) would not, so brownish stains taken for ink do
            // not count as rubrics.
            redInk += c.rgbRed > c.rgbGreen + 60 && c.rgbRed > c.rgbBlue + 60;
            // Only exact black counts, so dark ink has to be given a palette entry of 0, 0, 0 and
            // not its scanned shade.
            blackInk += c.rgbRed + c.rgbGreen + c.rgbBlue == 0;
        }
    EXPECT_GT(redInk, 300) << "the paragraph marks";
    EXPECT_GT(blackInk, 5 * redInk) << "the text";
    EXPECT_LT(ink, width * height / 4) << "the stains are not ink";
    // The lower part of the crop is stained paper alone.
    EXPECT_LT(inkInBox(out.page.foreground, 0, 150, width, height - 150), 40);
}

TEST(SeparateRealScans, GrayBookPageIsBitonalText)
{
    Image scan(loadFixture("gray-book-page.png"));
    ASSERT_NE(scan.image, nullptr);
    Separated out(scan.image);
    ASSERT_TRUE(out.ok) << static_cast<int>(out.why);
    ASSERT_EQ(FreeImage_GetBPP(out.page.foreground), 1u)
        << "black text on white";
    const int width = static_cast<int>(FreeImage_GetWidth(scan.image));
    const int height = static_cast<int>(FreeImage_GetHeight(scan.image));
    const int ink = inkInBox(out.page.foreground, 0, 0, width, height);
    // The lower bound, about 3 percent of the page, catches lost text; the upper one catches gray
    // paper taken for ink.
    EXPECT_GT(ink, width * height / 30);
    EXPECT_LT(ink, width * height / 4);
}

TEST(SeparateRealScans, SameBytesOnEveryRun)
{
    Image scan(loadFixture("rubric-on-stained-paper.png"));
    ASSERT_NE(scan.image, nullptr);
    Separated first(scan.image);
    // The same bitmap goes in again, so a first run that altered the scan could also show up as a
    // difference here.
    Separated second(scan.image);
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_TRUE(samePixels(first.page.foreground, second.page.foreground));
    EXPECT_TRUE(samePixels(first.page.background, second.page.background));
}

// ---- through the encoder
// -----------------------------------------------------------

TEST(SeparateEndToEnd, LayersMakeABookThatDecodesToTheScan)
{
    REQUIRE_DJVU_TOOLS();
    Image scan(loadFixture("rubric-on-stained-paper.png"));
    ASSERT_NE(scan.image, nullptr);
    Separated out(scan.image);
    ASSERT_TRUE(out.ok) << static_cast<int>(out.why);
    WorkDir dir;
    // FreeImage_Save does not create directories, so both must exist before the layers are
    // written.
    mkdir(dir.file("fg").c_str(), 0755);
    mkdir(dir.file("bg").c_str(), 0755);
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, out.page.foreground,
                               dir.file("fg/p1.png").c_str(), 0));
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, out.page.background,
                               dir.file("bg/p1.png").c_str(), 0));
    const ToolRun run = runBook(dir, {"-o", "book.djvu", "fg", "bg"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Netpbm page = decodeWithDdjvu(dir, "book.djvu", {"-format=ppm"});
    ASSERT_TRUE(page.ok);
    const int width = static_cast<int>(FreeImage_GetWidth(scan.image));
    const int height = static_cast<int>(FreeImage_GetHeight(scan.image));
    ASSERT_EQ(page.width, static_cast<unsigned>(width));
    ASSERT_EQ(page.height, static_cast<unsigned>(height));
    // Every inked pixel decodes to its ink's colour, the paper to the
    // scan's paper.
    int redSeen = 0, redWrong = 0, paperWrong = 0, paper = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto decoded = pixelOf(page, x, y);
            if (!inkAt(out.page.foreground, x, y)) {
                // Samples one paper pixel in 49. The background is compressed with loss, so a
                // sample may be off by 48 levels in its worst channel, and fewer than one in
                // twenty may be further off. pixelAt needs the fixture to be a 24-bit image.
                if (x % 7 == 0 && y % 7 == 0) {
                    ++paper;
                    paperWrong += largestDifference(
                                      Rgb{decoded[0], decoded[1], decoded[2]},
                                      pixelAt(scan.image, x, y)) > 48;
                }
                continue;
            }
            const RGBQUAD c = inkColorAt(out.page.foreground, x, y);
            if (c.rgbRed > c.rgbGreen + 60) {
                ++redSeen;
                // The lead asked for is 40 where the ink itself had more than 60, which leaves
                // room for a shift in the encoded colour. Black ink takes no part in this count.
                redWrong += !(decoded[0] > decoded[1] + 40);
            }
        }
    // Makes the next check meaningful: with at least 301 red pixels the limit redSeen / 20 is 15
    // or more.
    EXPECT_GT(redSeen, 300);
    EXPECT_LT(redWrong, redSeen / 20);
    EXPECT_LT(paperWrong, paper / 20);
}

} // namespace
