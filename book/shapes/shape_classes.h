// Shapes shared across the masks of a block of pages.  Each page's mask is
// taken as the encoder cut it (its shapes, their order and places: the cut
// and the reading order the JB2 coder's positions are cheapest in), shapes
// alike to the pixel or close enough are put in one class, the classes
// found on more than one page are kept once in a shared dictionary, and
// every page is written again against it through libminidjvu.
#ifndef TWOPLY_BOOK_SHAPES_SHAPE_CLASSES_H
#define TWOPLY_BOOK_SHAPES_SHAPE_CLASSES_H

#include <cstddef>
#include <string>
#include <vector>

// A page's mask as it is stored: its JB2 data (an Sjbz chunk's) and its
// resolution.
struct StoredMask {
    std::string jb2;
    int dpi;
};

// What became of one mask of the block.
struct SharedMask {
    // The page's mask as a one-page DjVu file (INFO, INCL naming the
    // dictionary when the block has one, and Sjbz); empty when the page is
    // left as it was.
    std::string file;
    // Why the page was left as it was, when it was ("" for a page without
    // shapes, which has nothing to share).
    std::string leftAlone;
};

// Classification stops short of pages whose shapes would take it past a
// bound on its work: a page of more distinct shapes than this (noise,
// dithered pictures, text at a tiny size) is left as it was unclassified.
// Rendered text has a few hundred distinct shapes a page, a page of dense
// small print two thousand; the matcher compares each shape with the
// classes found so far, so its time grows with the square of this.
constexpr size_t maxShapesToClassify = 6000;
// A shape larger than this many pixels (a picture, a rule, a box) is no
// letter: it keeps a class of its own, which spares the matcher its area.
constexpr long maxClassifiedShapePixels = 200L * 200L;

// Re-encodes the masks of a block, shapes put in one class as closely as
// aggression says (minAggression to maxAggression, book/book_limits.h).
// shared[i] is what became of mask i; dictionary becomes the dictionary's
// DjVu file (a DJVI with a Djbz), or empty when no shape is on two pages.
// False with why set when a mask cannot be read or the result cannot be
// written.
bool shareShapes(const std::vector<StoredMask> &masks, int aggression,
                 const std::string &dictionaryName,
                 std::vector<SharedMask> *shared, std::string *dictionary,
                 std::string *why);

#endif
