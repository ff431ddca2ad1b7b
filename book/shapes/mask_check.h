// A page's mask decoded back through DjVuLibre's own decoding library, as
// a reader would draw it: what --lossy checks every page it re-encodes
// against before the page may replace its exact form.
#ifndef TWOPLY_BOOK_SHAPES_MASK_CHECK_H
#define TWOPLY_BOOK_SHAPES_MASK_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

// One bit a pixel, rows from the top, each row padded to whole bytes, the
// first pixel in the high bit; a set bit is ink.
struct DecodedMask {
    int width = 0;
    int height = 0;
    size_t rowBytes = 0;
    std::string bits;
};

// Decodes the mask of a one-page DjVu file, which includes no other file
// (a page that draws shapes of a shared dictionary is checked with the
// dictionary's chunk in its own FORM, which the decoder reads the same
// way).  False with why set when the library cannot decode the page.
bool decodeMask(const std::string &page, DecodedMask *mask, std::string *why);

// The ink pixels of a mask.
uint64_t inkPixels(const DecodedMask &mask);
// The pixels that differ between two masks of one size.
uint64_t changedPixels(const DecodedMask &a, const DecodedMask &b);

#endif
