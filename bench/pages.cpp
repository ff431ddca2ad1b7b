/*
 * Draws synthetic page images for the benchmarks, in 1-bit, gray and 24-bit form, into FreeImage
 * bitmaps. The text pages share one layout routine: it picks random words from a made-up font and
 * hands horizontal spans of ink to a callback, which clips them and writes them in its own pixel
 * format. Coordinates count from the top, and one helper maps them to FreeImage's bottom-up rows.
 * The random generators have constant seeds, so the number and order of draws decide the pixels:
 * adding, dropping or moving a draw changes what follows it. A table at the end links names to
 * drawing functions without arguments.
 */
#include "bench/pages.h"
#include "support/test_images.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

// ---- text layout -----------------------------------------------------------

// Sizes of 12 pt text at 600 dpi.
constexpr int linePitch = 100;
// Height of the band above the baseline that holds the bars, bowls and diagonals; only stems leave
// it.
constexpr int xHeight = 48;
constexpr int ascender = 72;
constexpr int descender = 22;
constexpr int stroke = 7;
constexpr int letterGap = 6;
constexpr int wordGap = 34;

// Bit flags, so that one glyph can combine several strokes. They fill the low 7 bits, which is the
// 0x7F mask in makeFont; another part needs a wider mask there.
enum GlyphPart : unsigned {
    leftStem = 1,
    rightStem = 2,
    topBar = 4,
    middleBar = 8,
    bottomBar = 16,
    bowl = 32,
    diagonal = 64,
};

// The width is that of the ink box alone; drawText adds letterGap after it.
struct Glyph {
    int width;
    unsigned parts;
    bool tall;     // the left stem rises to the ascender
    bool descends; // the right stem goes below the baseline
};

struct Font {
    Glyph glyphs[26];
};

// The same seed gives the same 26 shapes. Widths run from 34 to 59 pixels.
Font makeFont(uint64_t seed)
{
    Random random{seed};
    Font font{};
    for (Glyph &glyph : font.glyphs) {
        glyph.width = 34 + static_cast<int>(random.below(26));
        unsigned parts = 0;
        // ANDing two draws sets each part with a chance of 1 in 4, which keeps glyphs sparse. The
        // loop repeats until there is a left stem, bowl or diagonal, so no glyph consists of bars
        // or a right stem alone.
        while (parts == 0 || (parts & (leftStem | bowl | diagonal)) == 0)
            parts = static_cast<unsigned>(random.next() & 0x7F) &
                    static_cast<unsigned>(random.next() & 0x7F);
        glyph.parts = parts;
        glyph.tall = random.below(3) == 0;
        glyph.descends = random.below(6) == 0;
    }
    return font;
}

// Calls paint(y, x0, x1) for every horizontal span of ink of one glyph
// whose box starts at x and whose baseline is y = baseline (y from the top).
template <class Paint>
void drawGlyph(const Glyph &glyph, int x, int baseline, Paint &&paint)
{
    const int w = glyph.width;
    // Rows start 72 above the baseline for a tall glyph, otherwise 48, so dy below starts at -24
    // or 0.
    const int top = baseline - (glyph.tall ? ascender : xHeight);
    const int bottom = baseline + (glyph.descends ? descender : 0);
    for (int y = top; y < bottom; ++y) {
        const int dy = y - (baseline - xHeight); // 0 at the x-height line
        const bool inXBand = dy >= 0 && y < baseline;
        if (glyph.parts & leftStem)
            paint(y, x, x + stroke);
        // Without a descender the right stem stays in the x-height band even on a tall glyph; with
        // one it takes the same rows as the left stem.
        if ((glyph.parts & rightStem) && (dy >= 0 || glyph.descends))
            paint(y, x + w - stroke, x + w);
        if (!inXBand)
            continue;
        // Each bar is 7 rows thick: dy 0 to 6, 21 to 27 and 41 to 47. Spans of different parts may
        // overlap, so paint must tolerate getting a pixel twice.
        if (((glyph.parts & topBar) && dy < stroke) ||
            ((glyph.parts & middleBar) && dy >= xHeight / 2 - stroke / 2 &&
             dy < xHeight / 2 + stroke - stroke / 2) ||
            ((glyph.parts & bottomBar) && dy >= xHeight - stroke))
            paint(y, x, x + w);
        if (glyph.parts & bowl) {
            // An elliptic ring filling the x-height band.
            const double ry = xHeight / 2.0, rx = w / 2.0;
            // The row's centre, dy + 0.5, is scaled to -1 to 1 over the ellipse's height; the
            // square root then gives the half width of the ring at that row.
            const double t = (dy + 0.5 - ry) / ry;
            const double outer = rx * std::sqrt(std::max(0.0, 1 - t * t));
            // The inner ellipse is smaller by one stroke. Rows with dy below 7 or above 40 lie
            // outside it and give 0.
            const double ti = (dy + 0.5 - ry) / (ry - stroke);
            const double inner =
                std::fabs(ti) < 1
                    ? (rx - stroke) * std::sqrt(std::max(0.0, 1 - ti * ti))
                    : 0;
            const int cx = x + w / 2;
            const int o = static_cast<int>(outer), i = static_cast<int>(inner);
            // With no hole the row is one solid span, which closes the ring at top and bottom.
            // Otherwise it is two: for w = 40 and dy = 24, o is 19 and i is 12, so each side is 7
            // pixels wide.
            if (i <= 0) {
                paint(y, cx - o, cx + o);
            } else {
                paint(y, cx - o, cx - i);
                paint(y, cx + i, cx + o);
            }
        }
        if (glyph.parts & diagonal) {
            // The stroke moves from the left edge at dy = 0 towards the right edge at the
            // baseline. It is 9 pixels wide, so its last row ends one pixel past the box: for w =
            // 40, at is x + 32 and the span ends at x + 41, still inside the letter gap.
            const int at = x + (w - stroke) * dy / xHeight;
            paint(y, at, at + stroke + 2);
        }
    }
}

// Lays out paragraphs of text over the rectangle [left, right) x [top,
// bottom) and paints every span with paint(y, x0, x1, ink), ink being the
// number (0 to 255) drawn for the span's word.
template <class Paint>
void drawText(int left, int right, int top, int bottom, uint64_t seed,
              Paint &&paint)
{
    // One font serves every page, whatever the text seed, and is built on first use.
    static const Font font = makeFont(7);
    Random random{seed};
    int linesLeftInParagraph = 4 + static_cast<int>(random.below(10));
    for (int baseline = top + ascender; baseline + descender <= bottom;
         baseline += linePitch) {
        // The counter is tested before it is decremented: a start of 4 gives four lines of text,
        // then finds 0 and leaves one line blank.
        if (linesLeftInParagraph-- == 0) {
            linesLeftInParagraph = 4 + static_cast<int>(random.below(10));
            continue; // a blank line between paragraphs
        }
        // After the decrement, 0 marks the paragraph's last line, which ends at 20 to 89 percent
        // of the column's width.
        const int lineEnd =
            linesLeftInParagraph == 0
                ? left + (right - left) *
                             (20 + static_cast<int>(random.below(70))) / 100
                : right;
        int x = left;
        while (true) {
            const int letters = 1 + static_cast<int>(random.below(9));
            const unsigned ink = random.below(256);
            // The whole word is chosen and measured before any of it is painted, so no word is
            // cut. At most 9 letters are drawn, within the 10 places of chosen.
            int wordWidth = 0;
            int chosen[10];
            for (int i = 0; i < letters; ++i) {
                chosen[i] = static_cast<int>(random.below(26));
                wordWidth += font.glyphs[chosen[i]].width + letterGap;
            }
            // A word that does not fit ends the line and is discarded; the next line draws a new
            // one. Each word that fits moves x by at least 40 pixels, so the loop ends.
            if (x + wordWidth > lineEnd)
                break;
            for (int i = 0; i < letters; ++i) {
                const Glyph &glyph = font.glyphs[chosen[i]];
                drawGlyph(glyph, x, baseline, [&](int y, int x0, int x1) {
                    paint(y, x0, x1, ink);
                });
                x += glyph.width + letterGap;
            }
            x += wordGap;
        }
    }
}

// Margins of a printed page, in proportion to the sheet so that every
// sheet size carries the same share of text.
struct Column {
    int left, right, top, bottom;
};

Column textColumn(PageSize size)
{
    const int w = static_cast<int>(size.width);
    const int h = static_cast<int>(size.height);
    // For the A4 sheet of 4960 x 7016 this gives columns 590 to 4370 and rows 584 to 6432.
    return Column{w * 10 / 84, w - w * 10 / 84, h / 12, h - h / 12};
}

// ---- pixel access (y from the top) -----------------------------------------

BYTE *rowFromTop(FIBITMAP *image, unsigned y)
{
    return FreeImage_GetScanLine(
        image, static_cast<int>(FreeImage_GetHeight(image) - 1 - y));
}

struct Clip {
    int width, height;
    // Narrows the span in place to the image and returns false if nothing is left, in which case
    // the caller must not paint.
    bool apply(int y, int &x0, int &x1) const
    {
        if (y < 0 || y >= height)
            return false;
        x0 = std::max(x0, 0);
        x1 = std::min(x1, width);
        return x0 < x1;
    }
};

// Does no clipping: the caller must keep y and the span [x0, x1) inside the image.
void fillRgb(FIBITMAP *image, unsigned y, int x0, int x1, unsigned rgb)
{
    BYTE *row = rowFromTop(image, y);
    for (int x = x0; x < x1; ++x) {
        BYTE *pixel = row + 3 * static_cast<size_t>(x);
        // FreeImage's channel offsets depend on the platform's byte order, so the bytes are placed
        // by name rather than as a fixed RGB or BGR sequence.
        pixel[FI_RGBA_RED] = static_cast<BYTE>(rgb >> 16);
        pixel[FI_RGBA_GREEN] = static_cast<BYTE>(rgb >> 8);
        pixel[FI_RGBA_BLUE] = static_cast<BYTE>(rgb);
    }
}

FIBITMAP *newRgbPage(PageSize size)
{
    FIBITMAP *image = newColor(size.width, size.height);
    // White has 0xFF in all three channels, so filling bytes works for either channel order.
    fillStoredRows(image, 0xFF);
    return image;
}

} // namespace

// ---- the pages -------------------------------------------------------------

FIBITMAP *drawBitonalPage(PageSize size, bool minIsWhite)
{
    FIBITMAP *image = newBitonal(size.width, size.height, minIsWhite);
    // White everywhere, padding bits included.
    fillStoredRows(image, minIsWhite ? 0x00 : 0xFF);
    const Column c = textColumn(size);
    const Clip clip{static_cast<int>(size.width),
                    static_cast<int>(size.height)};
    // Both polarities use seed 11, so they get the same text. The ink number is ignored here.
    drawText(c.left, c.right, c.top, c.bottom, 11,
             [&](int y, int x0, int x1, unsigned) {
                 if (!clip.apply(y, x0, x1))
                     return;
                 BYTE *row = rowFromTop(image, static_cast<unsigned>(y));
                 for (int x = x0; x < x1; ++x) {
                     // The leftmost pixel is the highest bit: x = 10 is bit 0x20 of byte 1.
                     // Setting or clearing a bit twice changes nothing, so overlapping spans do no
                     // harm.
                     const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
                     if (minIsWhite)
                         row[x >> 3] |= bit;
                     else
                         row[x >> 3] &= static_cast<BYTE>(~bit);
                 }
             });
    return image;
}

FIBITMAP *drawGrayPage(PageSize size)
{
    FIBITMAP *image = newGray(size.width, size.height);
    fillStoredRows(image, 0xFF);
    const Column c = textColumn(size);
    // Text takes the upper 65 percent of the column and the figure the rest.
    const int figureTop = c.top + (c.bottom - c.top) * 65 / 100;
    const Clip clip{static_cast<int>(size.width),
                    static_cast<int>(size.height)};
    // Text in dark levels, each span with one lighter pixel at either end
    // as a scanner's anti-aliasing leaves it.
    drawText(c.left, c.right, c.top, figureTop, 12,
             [&](int y, int x0, int x1, unsigned ink) {
                 // Levels run from 0 to 60, and the edge lies halfway to white, from 127 to 157.
                 const BYTE level = static_cast<BYTE>(ink % 61);
                 const BYTE edge = static_cast<BYTE>((level + 255) / 2);
                 // The span is widened by the two edge pixels before clipping. The loop compares
                 // against the unclipped x0 and x1, so an edge cut off by the sheet is not moved
                 // inwards.
                 int a = x0 - 1, b = x1 + 1;
                 if (!clip.apply(y, a, b))
                     return;
                 BYTE *row = rowFromTop(image, static_cast<unsigned>(y));
                 // The minimum keeps an edge pixel from lightening ink that a neighbouring or
                 // overlapping stroke has already put there.
                 for (int x = a; x < b; ++x)
                     row[x] = (x == x0 - 1 || x == x1) ? std::min(row[x], edge)
                                                       : level;
             });
    // Figure: tiles of 1200 x 800 with a horizontal ramp above a vertical
    // one, framed in black.
    const int tileWidth = 1200, tileHeight = 800, gap = 60;
    // Only whole tiles are drawn. On the A4 sheet the first row starts at 4445, and two rows of
    // three tiles fit.
    for (int ty = figureTop + gap; ty + tileHeight <= c.bottom;
         ty += tileHeight + gap)
        for (int tx = c.left; tx + tileWidth <= c.right; tx += tileWidth + gap)
            for (int y = ty; y < ty + tileHeight; ++y) {
                BYTE *row = rowFromTop(image, static_cast<unsigned>(y));
                const int dy = y - ty;
                for (int x = tx; x < tx + tileWidth; ++x) {
                    const int dx = x - tx;
                    BYTE level;
                    // Inside the 6-pixel frame the upper half rises from 40 to 228 from left to
                    // right, and the lower half falls from 230 to 44 downwards.
                    if (dx < 6 || dx >= tileWidth - 6 || dy < 6 ||
                        dy >= tileHeight - 6)
                        level = 0;
                    else if (dy < tileHeight / 2)
                        level = static_cast<BYTE>(40 + dx * 190 / tileWidth);
                    else
                        level =
                            static_cast<BYTE>(230 - (dy - tileHeight / 2) *
                                                        190 / (tileHeight / 2));
                    row[x] = level;
                }
            }
    return image;
}

FIBITMAP *drawColorPage(PageSize size)
{
    FIBITMAP *image = newRgbPage(size);
    const Column c = textColumn(size);
    const int figureTop = c.top + (c.bottom - c.top) * 60 / 100;
    const Clip clip{static_cast<int>(size.width),
                    static_cast<int>(size.height)};
    // 8 inks, black most often.
    static const unsigned inks[8] = {0x000000, 0x000000, 0x000000, 0x1F3A93,
                                     0xB22222, 0x1E7B34, 0x6A1B9A, 0x444444};
    // The ink number belongs to a word, so all its letters share a colour; 3 of the 8 table
    // entries are black.
    drawText(c.left, c.right, c.top, figureTop, 13,
             [&](int y, int x0, int x1, unsigned ink) {
                 if (clip.apply(y, x0, x1))
                     fillRgb(image, static_cast<unsigned>(y), x0, x1,
                             inks[ink % 8]);
             });
    // Figure tiles of 1800 x 1100: a bar chart of 20 bars in 20 colours
    // over gray grid lines, and a row of 20 swatches in 20 more.
    Random random{14};
    unsigned barColors[20], swatchColors[20];
    // The colours are drawn once and shared by all tiles, while bar heights are drawn anew for
    // each tile. Each mask clears one bit in every channel, so no channel reaches 0xFF and none of
    // these colours is white.
    for (unsigned i = 0; i < 20; ++i) {
        barColors[i] =
            static_cast<unsigned>(random.next() & 0xFFFFFF) & 0xEFEFEF;
        swatchColors[i] =
            static_cast<unsigned>(random.next() & 0xFFFFFF) & 0xF7F7F7;
    }
    const int tileWidth = 1800, tileHeight = 1100, gap = 80;
    for (int ty = figureTop + gap; ty + tileHeight <= c.bottom;
         ty += tileHeight + gap)
        for (int tx = c.left; tx + tileWidth <= c.right;
             tx += tileWidth + gap) {
            const int chartBottom = ty + 800;
            // The order matters: the bars cover the grid lines painted first, and the axis goes
            // directly below the chart.
            for (int y = ty; y < chartBottom; y += 100) // grid
                for (int t = 0; t < 3; ++t)
                    fillRgb(image, static_cast<unsigned>(y + t), tx,
                            tx + tileWidth, 0xC8C8C8);
            for (int i = 0; i < 20; ++i) {
                // Heights of 100 to 779 stay within the chart's 800 rows. The last bar ends 1762
                // pixels into the tile, inside its 1800.
                const int barHeight = 100 + static_cast<int>(random.below(680));
                const int x0 = tx + 20 + i * 88, x1 = x0 + 70;
                for (int y = chartBottom - barHeight; y < chartBottom; ++y)
                    fillRgb(image, static_cast<unsigned>(y), x0, x1,
                            barColors[i]);
            }
            for (int y = chartBottom; y < chartBottom + 8; ++y) // axis
                fillRgb(image, static_cast<unsigned>(y), tx, tx + tileWidth,
                        0x000000);
            // The swatches fill the tile's last 200 rows, each 80 pixels wide with a 10-pixel gap.
            for (int y = chartBottom + 100; y < ty + tileHeight; ++y)
                for (int i = 0; i < 20; ++i)
                    fillRgb(image, static_cast<unsigned>(y), tx + i * 90,
                            tx + i * 90 + 80, swatchColors[i]);
        }
    return image;
}

// Using i + 1 keeps index 0 from giving black: it gives 0x3779B1. Unsigned overflow is harmless,
// since the low 24 bits of the product do not depend on the bits lost.
unsigned runsPageColor(unsigned i)
{
    // An odd multiplier permutes the 24-bit values, so the colours are all
    // different; none of the first 4096 is white (0xFFFFFF).
    return ((i + 1) * 2654435761u) & 0xFFFFFF;
}

FIBITMAP *drawRunsPage(PageSize size, unsigned colors)
{
    FIBITMAP *image = newRgbPage(size);
    // The upper limit is the size of cycle; the lower one ensures that cycle[1] exists for the
    // swap that keeps neighbours different.
    colors = std::max(2u, std::min(colors, 4096u));
    // Lengths and colour order have separate generators, so the run lengths do not depend on the
    // number of colours.
    Random lengths{21};
    Random order{22};
    unsigned cycle[4096];
    for (unsigned i = 0; i < colors; ++i)
        cycle[i] = i;
    unsigned at = colors; // start with a fresh shuffle
    // No index equals colors, so the first run cannot match a previous one.
    unsigned last = colors;
    for (unsigned y = 0; y < size.height; ++y) {
        BYTE *row = rowFromTop(image, y);
        for (unsigned x = 0; x < size.width;) {
            // A run is cut at the end of its row, but the colour cycle carries on into the next
            // row.
            const unsigned length =
                std::min(1 + lengths.below(4), size.width - x);
            if (at == colors) {
                // A Fisher-Yates shuffle, done each time the cycle is used up, so every colour
                // appears once per cycle.
                for (unsigned i = colors - 1; i > 0; --i)
                    std::swap(cycle[i], cycle[order.below(i + 1)]);
                // Within a cycle neighbours differ already; only the seam between two cycles can
                // repeat a colour. Swapping the first two entries cures that, so 2 colours simply
                // alternate.
                if (cycle[0] == last)
                    std::swap(cycle[0], cycle[1]);
                at = 0;
            }
            last = cycle[at++];
            const unsigned rgb = runsPageColor(last);
            for (unsigned i = 0; i < length; ++i, ++x) {
                BYTE *pixel = row + 3 * static_cast<size_t>(x);
                pixel[FI_RGBA_RED] = static_cast<BYTE>(rgb >> 16);
                pixel[FI_RGBA_GREEN] = static_cast<BYTE>(rgb >> 8);
                pixel[FI_RGBA_BLUE] = static_cast<BYTE>(rgb);
            }
        }
    }
    return image;
}

// The caller owns the returned image and releases it with FreeImage_Unload.
FIBITMAP *drawBackground(unsigned width, unsigned height)
{
    FIBITMAP *image = FreeImage_Allocate(static_cast<int>(width),
                                         static_cast<int>(height), 24);
    // Waves along each axis, from tables, plus grain from a cheap hash.
    static float wx[3][1 << 15], wy[3][1 << 15];
    const unsigned tableWidth = std::min(width, 1u << 15);
    const unsigned tableHeight = std::min(height, 1u << 15);
    for (unsigned x = 0; x < tableWidth; ++x) {
        wx[0][x] = static_cast<float>(50 * std::sin(x * 0.0021));
        wx[1][x] = static_cast<float>(40 * std::sin(x * 0.0047 + 1));
        wx[2][x] = static_cast<float>(35 * std::cos(x * 0.0013 + 2));
    }
    for (unsigned y = 0; y < tableHeight; ++y) {
        wy[0][y] = static_cast<float>(60 * std::cos(y * 0.0017));
        wy[1][y] = static_cast<float>(45 * std::sin(y * 0.0031 + 3));
        wy[2][y] = static_cast<float>(50 * std::sin(y * 0.0009 + 1));
    }
    Random grain{31};
    for (unsigned y = 0; y < height; ++y) {
        BYTE *row = rowFromTop(image, y);
        // Past 32768 rows or columns the last table entry is repeated.
        const unsigned ty = std::min(y, tableHeight - 1);
        for (unsigned x = 0; x < width; x += 8) {
            // One 64-bit draw serves 8 pixels, a byte each, of which the low 4 bits are used.
            uint64_t noise = grain.next();
            for (unsigned k = 0; k < 8 && x + k < width; ++k, noise >>= 8) {
                const unsigned tx = std::min(x + k, tableWidth - 1);
                // Shifts the values 0 to 15 to -7.5 to 7.5. All three channels get the same grain,
                // so it changes brightness rather than tint.
                const float n = static_cast<float>(noise & 15) - 7.5f;
                BYTE *pixel = row + 3 * static_cast<size_t>(x + k);
                const float rgb[3] = {128 + wx[0][tx] + wy[0][ty] + n,
                                      128 + wx[1][tx] + wy[1][ty] + n,
                                      128 + wx[2][tx] + wy[2][ty] + n};
                const int channel[3] = {FI_RGBA_RED, FI_RGBA_GREEN,
                                        FI_RGBA_BLUE};
                // Red swings furthest, by 50 + 60 + 7.5 around 128, so values stay between 10.5
                // and 245.5. The clamp matters once amplitudes are raised, because converting an
                // out-of-range float to a byte is undefined.
                for (int i = 0; i < 3; ++i)
                    pixel[channel[i]] = static_cast<BYTE>(
                        std::min(255.0f, std::max(0.0f, rgb[i])));
            }
        }
    }
    return image;
}

// ---- the pages by name -----------------------------------------------------

namespace
{

// These wrappers fix size and options, so that every page fits the argument-free function pointer
// in NamedPage.
FIBITMAP *textQuarter()
{
    return drawBitonalPage(quarterPage);
}
FIBITMAP *textA4()
{
    return drawBitonalPage(a4Page);
}
FIBITMAP *textA4MinIsWhite()
{
    return drawBitonalPage(a4Page, true);
}
FIBITMAP *text4x()
{
    return drawBitonalPage(quadruplePage);
}
FIBITMAP *grayA4()
{
    return drawGrayPage(a4Page);
}
FIBITMAP *colorQuarter()
{
    return drawColorPage(quarterPage);
}
FIBITMAP *colorA4()
{
    return drawColorPage(a4Page);
}
FIBITMAP *color4x()
{
    return drawColorPage(quadruplePage);
}
FIBITMAP *runs4079A4()
{
    return drawRunsPage(a4Page, 4079);
}
FIBITMAP *runs2A4()
{
    return drawRunsPage(a4Page, 2);
}
FIBITMAP *backgroundQuarter()
{
    return drawBackground(quarterPage.width, quarterPage.height);
}
FIBITMAP *backgroundA4()
{
    return drawBackground(a4Page.width, a4Page.height);
}
FIBITMAP *background4x()
{
    return drawBackground(quadruplePage.width, quadruplePage.height);
}

} // namespace

// The extern declaration in the header gives this const array external linkage; without it the
// array would be local to this file.
const NamedPage namedPages[] = {
    {"text-quarter", textQuarter},
    {"text-a4", textA4},
    {"text-a4-miniswhite", textA4MinIsWhite},
    {"text-4x", text4x},
    {"gray-a4", grayA4},
    {"colour-quarter", colorQuarter},
    {"colour-a4", colorA4},
    {"colour-4x", color4x},
    {"runs4079-a4", runs4079A4},
    {"runs2-a4", runs2A4},
    {"background-quarter", backgroundQuarter},
    {"background-a4", backgroundA4},
    {"background-4x", background4x},
};
// Users of the header see an array of unknown length and need this count to walk it; it follows
// the table by itself.
const unsigned namedPageCount = sizeof namedPages / sizeof namedPages[0];

// The match is exact, including case and the spelling "colour". Each call draws the page again;
// name must not be null.
FIBITMAP *drawNamedPage(const char *name)
{
    for (const NamedPage &page : namedPages)
        if (strcmp(page.name, name) == 0)
            return page.draw();
    return nullptr;
}
