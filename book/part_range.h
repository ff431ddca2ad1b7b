// A book cut into N parts for a batch system: contiguous ranges of pages in
// book order whose sizes differ by one page at most, the larger first.
#ifndef TWOPLY_BOOK_PART_RANGE_H
#define TWOPLY_BOOK_PART_RANGE_H

#include <cstddef>

// Pages [first, end) of the book, counted from 0; empty when first == end.
struct PartRange {
    size_t first;
    size_t end;
};

// The range of part index (1 <= index <= count) of a book of pages pages.
// With more parts than pages, the parts past the last page are empty.
PartRange partRange(size_t pages, size_t index, size_t count);

#endif
