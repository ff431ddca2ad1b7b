// A book cut into N parts for a batch system: contiguous ranges of pages in
// book order whose sizes differ by one page at most, the larger first.
#ifndef TWOPLY_BOOK_PAGES_PART_RANGE_H
#define TWOPLY_BOOK_PAGES_PART_RANGE_H

#include <cstddef>

// Pages [first, end) of the book, counted from 0; empty when first == end.
struct PartRange {
    size_t first;
    size_t end;
};

// The range of part index (1 <= index <= count) of a book of pages pages.
// With more parts than pages, the parts past the last page are empty.
PartRange partRange(size_t pages, size_t index, size_t count);

// The blocks of blockSize pages counted from a book's first page (--lossy)
// that pages [0, pages) meet when the first of them is the book's page
// offset (from 0; --pages cuts the book before --part does).
size_t blocksMet(size_t pages, size_t blockSize, size_t offset);
// The range of a part of those pages whose pages go in whole blocks: the
// blocks are cut into parts as partRange cuts pages, so that no block lies
// in two parts and every part's blocks are the whole book's.  With more
// parts than blocks, the parts past the last block are empty.
PartRange partRangeInBlocks(size_t pages, size_t blockSize, size_t offset,
                            size_t index, size_t count);

#endif
