/*
 * Typesets text on an A4 page with FreeType, stores the page in one of four image forms, and
 * scores what an engine read from it. drawTextPage splits the text into words, draws each on a
 * canvas of ink coverage and keeps its ink box, and only then turns the canvas into an image, so
 * the word boxes are the same for every form. scoreReading aligns the drawn words with the read
 * ones by their text and compares the boxes of the matched pairs. The page and its word list must
 * stay in step, since the list is the truth the score is measured against.
 */
#include "support/text_page.h"

#include "support/test_images.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

// The blank lines matter: paragraphsOf splits there. The literals are joined without a separator,
// so a line that does not end a paragraph needs its closing blank to keep two words apart.
const char sampleProse[] =
    "The old printing house stood at the corner of the market square, and "
    "for more than a hundred years its presses had turned out newspapers, "
    "school books, railway timetables and the small cards that announced "
    "weddings and funerals. When the last printer retired, his daughter "
    "found the cellar full of paper: thousands of pages that nobody had "
    "read for decades, stacked in wooden boxes and tied with string.\n\n"
    "She decided to keep them, but not in the cellar. A friend lent her a "
    "scanner, and every evening she fed it another box. The machine was "
    "slow and the pages were fragile, so she learned to work with patience. "
    "Each sheet became two pictures: one of the printed letters, sharp and "
    "black on white, and one of the paper itself, with its yellow stains, "
    "its folds and the faint marks of a coffee cup.\n\n"
    "The letters were easy to store. A page of text compresses very well "
    "when the program knows that it is looking at shapes that repeat, and "
    "the same small letter appears hundreds of times on every sheet. The "
    "paper was harder, but nobody needs to see each fibre of it, so a "
    "coarse copy of the background was enough to make the pages look real "
    "on the screen.\n\n"
    "After a winter of work she had a book of four thousand pages that "
    "fitted on a memory stick. Her neighbours asked whether they could "
    "search it for their grandparents, for the names of streets that no "
    "longer existed, or for the price of bread in a year of war. That was "
    "the last step: the computer had to read every page and remember where "
    "each word was printed, so that a reader could find it, select it and "
    "copy it, as if the old paper had never been anything but text.";

namespace
{

// Ink: coverage at or above half, as the 1-bit form draws it and as an
// engine that thresholds the page sees it.
constexpr unsigned char inkCoverage = 128;

// Rows follow each other without padding, so pixel (x, y) is at y * width + x.
struct Canvas {
    int width;
    int height;
    std::vector<unsigned char> coverage; // rows from the top, 0 = paper
};

// The open face with its measures in whole pixels. Copies share the one face, which drawTextPage
// releases once.
struct Pen {
    FT_Face face;
    int spaceAdvance;
    int lineHeight;
    int ascender;
};

Pen openFont(FT_Library library, int dpi, double points)
{
    Pen pen{};
    if (FT_New_Face(library, TWOPLY_TEST_FONT, 0, &pen.face) != 0) {
        fprintf(stderr, "cannot open the font %s\n", TWOPLY_TEST_FONT);
        abort();
    }
    // FreeType takes sizes in 1/64 point, and a width of 0 means the same as the height. 12 points
    // become 768, which at 300 dpi is 50 pixels.
    FT_Set_Char_Size(pen.face, 0, static_cast<FT_F26Dot6>(points * 64), dpi,
                     dpi);
    FT_Load_Char(pen.face, ' ', FT_LOAD_DEFAULT);
    // Metrics come in 1/64 pixel; the shift drops the fraction so that layout stays on whole
    // pixels.
    pen.spaceAdvance = static_cast<int>(pen.face->glyph->advance.x >> 6);
    pen.lineHeight = static_cast<int>(pen.face->size->metrics.height >> 6);
    pen.ascender = static_cast<int>(pen.face->size->metrics.ascender >> 6);
    return pen;
}

// Adds up the same whole-pixel advances by which drawWord moves, without kerning, so the width
// used for line breaks is the width drawn. Each byte is taken as one character code, which suits
// plain ASCII text.
int wordAdvance(const Pen &pen, const std::string &word)
{
    int advance = 0;
    for (unsigned char c : word) {
        FT_Load_Char(pen.face, c, FT_LOAD_DEFAULT);
        advance += static_cast<int>(pen.face->glyph->advance.x >> 6);
    }
    return advance;
}

// Draws word with its origin at (x, baseline); returns the box of its ink.
PixelBox drawWord(const Pen &pen, const std::string &word, int x, int baseline,
                  Canvas *canvas)
{
    // Starts inside out, so the first ink pixel sets all four sides through min and max. A word
    // without ink keeps this shape, which boxOverlap counts as an area of 0.
    PixelBox ink{canvas->width, canvas->height, 0, 0};
    for (unsigned char c : word) {
        FT_Load_Char(pen.face, c, FT_LOAD_RENDER);
        const FT_GlyphSlot glyph = pen.face->glyph;
        const FT_Bitmap &bitmap = glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            // bitmap_top is the height of the glyph's top row above the baseline: with baseline
            // 100 and bitmap_top 20, row 0 lands on y = 80.
            const int y = baseline - glyph->bitmap_top + static_cast<int>(row);
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int px =
                    x + glyph->bitmap_left + static_cast<int>(column);
                // Rows are pitch bytes apart in the glyph's buffer, which can be more than its
                // width.
                const unsigned char value =
                    bitmap.buffer[row * bitmap.pitch + column];
                // Pixels off the canvas are skipped, so a word that sticks out is clipped, and its
                // box covers only the part on the page.
                if (value == 0 || px < 0 || y < 0 || px >= canvas->width ||
                    y >= canvas->height)
                    continue;
                unsigned char &cell =
                    canvas
                        ->coverage[static_cast<size_t>(y) * canvas->width + px];
                // Neighbouring glyphs may overlap; the stronger coverage wins, so a faint edge
                // cannot erase a letter already drawn.
                cell = std::max(cell, value);
                // Fainter edge pixels are drawn but do not widen the box. right and bottom lie one
                // past the last ink pixel, so right - left is the width.
                if (value >= inkCoverage) {
                    ink.left = std::min(ink.left, px);
                    ink.top = std::min(ink.top, y);
                    ink.right = std::max(ink.right, px + 1);
                    ink.bottom = std::max(ink.bottom, y + 1);
                }
            }
        }
        x += static_cast<int>(glyph->advance.x >> 6);
    }
    return ink;
}

// Splits text into paragraphs of words. Single line ends only part words, and several blank lines
// in a row count as one: "a b", "c", two blank lines and "d" give {a, b, c} and {d}. Text without
// words gives no paragraph.
std::vector<std::vector<std::string>> paragraphsOf(const std::string &text)
{
    std::vector<std::vector<std::string>> paragraphs(1);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        bool any = false;
        // any is set in the loop's step, which runs only after a word was read, so a line of
        // blanks counts as empty.
        for (std::string word; words >> word; any = true)
            paragraphs.back().push_back(word);
        if (!any && !paragraphs.back().empty())
            paragraphs.emplace_back();
    }
    // Blank lines at the end of the text, or a text without words, leave an empty paragraph open.
    if (paragraphs.back().empty())
        paragraphs.pop_back();
    return paragraphs;
}

unsigned char coverageAt(const Canvas &canvas, int x, int y)
{
    return canvas.coverage[static_cast<size_t>(y) * canvas.width + x];
}

// The ink's bit set, every other bit white, the padding of each row
// included.
FIBITMAP *storeBitonal(const Canvas &canvas, bool minIsWhite)
{
    FIBITMAP *image = newBitonal(canvas.width, canvas.height, minIsWhite);
    // Entry 1 of the palette is black exactly when entry 0 is white, so the ink's bit has the same
    // value as minIsWhite.
    const bool inkBit = minIsWhite;
    fillStoredRows(image, inkBit ? 0x00 : 0xFF);
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            if (coverageAt(canvas, x, y) >= inkCoverage)
                setBit(image, x, y, inkBit);
    return image;
}

FIBITMAP *storeGray(const Canvas &canvas)
{
    // The palette is the gray ramp, so the inverted coverage serves directly as index: bare paper
    // gives 255 and full ink 0.
    FIBITMAP *image = newGray(canvas.width, canvas.height);
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            setIndex(image, x, y,
                     static_cast<BYTE>(255 - coverageAt(canvas, x, y)));
    return image;
}

// Dark blue ink blended over white paper by coverage.
FIBITMAP *storeColor(const Canvas &canvas)
{
    static const int ink[3] = {20, 40, 120}; // red, green, blue
    FIBITMAP *image = newColor(canvas.width, canvas.height);
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            // Held as an int because the products below reach 235 * 255 = 59925. Coverage 0 leaves
            // white and 255 gives the ink colour itself; 128 gives red 255 - 235 * 128 / 255 =
            // 138, green 148 and blue 188.
            const int c = coverageAt(canvas, x, y);
            setColor(image, x, y,
                     static_cast<BYTE>(255 - (255 - ink[0]) * c / 255),
                     static_cast<BYTE>(255 - (255 - ink[1]) * c / 255),
                     static_cast<BYTE>(255 - (255 - ink[2]) * c / 255));
        }
    return image;
}

} // namespace

ProsePage drawTextPage(const std::string &text, PageForm form, int dpi,
                       double points)
{
    Canvas canvas;
    // A4 in inches: at 300 dpi the page is 2481 by 3507 pixels.
    canvas.width = static_cast<int>(std::lround(8.27 * dpi));
    canvas.height = static_cast<int>(std::lround(11.69 * dpi));
    canvas.coverage.assign(static_cast<size_t>(canvas.width) * canvas.height,
                           0);
    FT_Library library;
    FT_Init_FreeType(&library);
    const Pen pen = openFont(library, dpi, points);

    ProsePage page;
    // One inch on every side.
    const int margin = dpi;
    const int right = canvas.width - margin;
    // The first baseline lies one ascender below the margin, so the letters' tops and not their
    // feet meet it.
    int baseline = margin + pen.ascender;
    for (const auto &paragraph : paragraphsOf(text)) {
        int x = margin;
        for (const std::string &word : paragraph) {
            const int advance = wordAdvance(pen, word);
            // A word that does not fit moves to the next line, unless it already stands at the
            // margin: one wider than the line would fit nowhere, and moving it would only leave an
            // empty line.
            if (x > margin && x + advance > right) {
                x = margin;
                baseline += pen.lineHeight;
            }
            // Leaves only this paragraph, but the baseline never moves back up, so later
            // paragraphs stop at their first word as well. Words that found no room are not
            // listed, and the score does not expect them.
            if (baseline + pen.lineHeight > canvas.height - margin)
                break;
            page.words.push_back(
                {word, drawWord(pen, word, x, baseline, &canvas)});
            x += advance + pen.spaceAdvance;
        }
        // The last line's own height and half a line more set the paragraphs apart.
        baseline += pen.lineHeight * 3 / 2;
    }
    // The face belongs to the library object, so it is released first. The canvas holds its own
    // copy of the coverage and needs neither from here on.
    FT_Done_Face(pen.face);
    FT_Done_FreeType(library);

    switch (form) {
    case PageForm::bitonalMinIsWhite:
        page.image = storeBitonal(canvas, true);
        break;
    case PageForm::bitonalMinIsBlack:
        page.image = storeBitonal(canvas, false);
        break;
    case PageForm::gray:
        page.image = storeGray(canvas);
        break;
    case PageForm::color:
        page.image = storeColor(canvas);
        break;
    }
    // The library keeps resolution in dots per metre, and an inch is 0.0254 m: 300 dpi become
    // 11811. A reader of the image can tell the size of the letters from it.
    FreeImage_SetDotsPerMeterX(
        page.image, static_cast<unsigned>(std::lround(dpi / 0.0254)));
    FreeImage_SetDotsPerMeterY(
        page.image, static_cast<unsigned>(std::lround(dpi / 0.0254)));
    return page;
}

// Intersection over union, from 0 to 1. Boxes of 10 by 10 shifted by 5 share 50 of 150 pixels and
// give 1/3.
double boxOverlap(const PixelBox &a, const PixelBox &b)
{
    auto area = [](const PixelBox &box) {
        return box.right <= box.left || box.bottom <= box.top
                   ? 0.0
                   : static_cast<double>(box.right - box.left) *
                         (box.bottom - box.top);
    };
    // Boxes that do not meet give a common box with its sides crossed, which area counts as 0.
    const PixelBox common{std::max(a.left, b.left), std::max(a.top, b.top),
                          std::min(a.right, b.right),
                          std::min(a.bottom, b.bottom)};
    const double shared = area(common);
    const double joined = area(a) + area(b) - shared;
    // Two empty boxes have no union; the test avoids dividing 0 by 0.
    return joined <= 0 ? 0 : shared / joined;
}

// Finds the largest set of words that appear in both lists in the same order, so one missed or
// invented word does not put the rest out of step. Drawn a, b, c against read a, x, c matches 2
// words.
ReadingScore scoreReading(const std::vector<PlacedWord> &drawn,
                          const std::vector<PlacedWord> &read)
{
    const size_t n = drawn.size(), m = read.size();
    // common[i][j]: the longest common subsequence of drawn[i..] and
    // read[j..].
    std::vector<std::vector<unsigned>> common(n + 1,
                                              std::vector<unsigned>(m + 1));
    // Filled from the ends, because each cell needs its neighbours at i + 1 and j + 1. The extra
    // row and column stay 0 and stand for an exhausted list.
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            common[i][j] = drawn[i].text == read[j].text
                               ? common[i + 1][j + 1] + 1
                               : std::max(common[i + 1][j], common[i][j + 1]);
    ReadingScore score;
    score.drawn = n;
    score.read = m;
    for (size_t i = 0, j = 0; i < n && j < m;) {
        // Follows the table from the front. Equal words are always paired, just as the table
        // counts them.
        if (drawn[i].text == read[j].text) {
            const double overlap = boxOverlap(drawn[i].box, read[j].box);
            // Only matched pairs count towards the overlaps; without any match the field keeps its
            // initial value.
            score.smallestOverlap = std::min(score.smallestOverlap, overlap);
            score.overlapsBelowHalf += overlap < 0.5;
            ++score.matched;
            ++i;
            ++j;
        } else if (common[i + 1][j] >= common[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return score;
}
