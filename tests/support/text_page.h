// Pages of real text drawn with a real font (DejaVu Sans, through
// FreeType), with the box of every word kept, and the measure that compares
// what an OCR engine read with what was drawn.
#ifndef TWOPLY_TESTS_SUPPORT_TEXT_PAGE_H
#define TWOPLY_TESTS_SUPPORT_TEXT_PAGE_H

#include "support/hidden_text.h"

#include <FreeImage.h>

#include <string>
#include <vector>

// How the page is stored: 1-bit (palette entry 0 white or black), 8-bit
// gray, 24-bit colour (dark blue text, anti-aliased).
enum class PageForm { bitonalMinIsWhite, bitonalMinIsBlack, gray, color };

struct ProsePage {
    FIBITMAP *image = nullptr; // owned by the caller
    std::vector<PlacedWord> words;
};

// About 300 words of plain English prose in four paragraphs.
extern const char sampleProse[];

// Draws text (paragraphs separated by blank lines, words by blanks) at
// points size on an A4 page at dpi, with margins of an inch, each word's box
// being the bounding box of its inked pixels.  A text that does not fit
// ends where the page does.
ProsePage drawTextPage(const std::string &text, PageForm form, int dpi = 300,
                       double points = 11);

// Intersection over union of two boxes, 0 when either is empty.
double boxOverlap(const PixelBox &a, const PixelBox &b);

// How the words read compare with the words drawn: matched counts the
// words of the longest common subsequence of the two texts (words back
// exactly and in order); the boxes of matched words are compared.
struct ReadingScore {
    size_t drawn = 0;
    size_t read = 0;
    size_t matched = 0;
    double smallestOverlap = 1;   // over the matched words
    size_t overlapsBelowHalf = 0; // matched words whose IoU is below 0.5
    double accuracy() const
    {
        return drawn == 0 ? 0 : static_cast<double>(matched) / drawn;
    }
};
ReadingScore scoreReading(const std::vector<PlacedWord> &drawn,
                          const std::vector<PlacedWord> &read);

#endif
