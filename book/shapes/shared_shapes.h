// twoply-book --lossy: once every page is encoded, the 1-bit masks of the
// book are encoded again with shapes shared across pages, a block of pages
// at a time, each block in a worker process of its own.  A block's shapes
// that occur on more than one of its pages go into a shared dictionary (a
// DJVI file with a Djbz chunk) that each of its pages includes (INCL), and
// shapes alike enough are drawn with one shape.  A page keeps its other
// chunks (background, foreground colour, text) as they are.  Pages whose
// foreground colours refer to their shapes one by one (gray and colour
// foregrounds) are left exact.
#ifndef TWOPLY_BOOK_SHAPES_SHARED_SHAPES_H
#define TWOPLY_BOOK_SHAPES_SHARED_SHAPES_H

#include "book/book_records.h"
#include "book/run/progress.h"

#include <cstddef>
#include <string>
#include <vector>

// False in a build without the library (TWOPLY_LOSSY off).
bool sharedShapesBuilt();

// A finished page of the book: its folder and file name there.
struct ShapePage {
    std::string folder;
    std::string file;
    std::string name;  // the page's name in the book
    std::string label; // how messages name it
    size_t bookIndex;  // its place in the whole book, from 0
    double seconds;    // what its conversion took
};

struct ShapesReport {
    size_t pages;          // pages encoded with shared shapes
    long long bytesBefore; // those pages as the encoder wrote them
    long long bytesAfter;  // the same pages and their dictionaries
    size_t keptExact;      // pages whose shared form failed its check
};

// Encodes the pages' masks again in blocks of sharing.shapeBlock pages of
// the book that can take shared shapes, up to schedule.jobs blocks at once.
// A page keeps its new form only when it decodes back within the promise
// of ink change and is smaller; a block that fails leaves its pages as
// they were and prints why on a line of its own.  With -v, a line for every
// page.  False when a stop signal came.
bool shareShapesAcrossPages(const ShapeSharing &sharing,
                            const Schedule &schedule,
                            const std::vector<ShapePage> &pages,
                            Progress *progress, ShapesReport *report);

// The line of the summary: pages, bytes a page before and after.
void printShapesSummary(Progress *progress, const ShapesReport &report);

#endif
