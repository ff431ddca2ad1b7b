// Shapes shared across the masks of a block of pages, through libminidjvu:
// each mask split into its shapes, shapes alike enough put in one class,
// the classes found on more than one page kept once in a shared dictionary,
// and every page re-encoded against it.
#ifndef TWOPLY_BOOK_SHAPE_CLASSES_H
#define TWOPLY_BOOK_SHAPE_CLASSES_H

#include <cstddef>
#include <string>
#include <vector>

// A page's mask as it is stored: its JB2 data (an Sjbz chunk's) and its
// resolution.
struct StoredMask {
    std::string jb2;
    int dpi;
};

// Re-encodes the masks of a block, shapes put in one class as closely as
// aggression says (minAggression to maxAggression, book/book_limits.h).
// encoded[i] becomes page i's mask as a
// whole one-page DjVu file (INFO, INCL naming dictionaryName when the block
// has a dictionary, and Sjbz); dictionary becomes the dictionary's DjVu
// file (a DJVI with a Djbz), or empty for a block of one page, whose shapes
// are shared within the page only.  A page without shapes (blank) is left
// as it is: its encoded file is empty.  False with why set when a mask cannot
// be read or the result cannot be written.
bool shareShapes(const std::vector<StoredMask> &masks, int aggression,
                 const std::string &dictionaryName,
                 std::vector<std::string> *encoded, std::string *dictionary,
                 char *why, size_t whySize);

#endif
