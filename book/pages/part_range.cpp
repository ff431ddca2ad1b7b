/*
 * Computes which pages a part holds, either page by page or in whole blocks. The block version
 * counts the blocks the pages touch, lets partRange share those out, and turns the block bounds
 * back into page bounds.
 */
#include "book/pages/part_range.h"

#include <algorithm>

PartRange partRange(size_t pages, size_t index, size_t count)
{
    const size_t size = pages / count;
    const size_t larger = pages % count; // the first parts get one page more
    const size_t before = index - 1;
    // Each larger part before this one shifts the start by one. For 10 pages in 3 parts, size is 3
    // and larger is 1, giving [0,4), [4,7) and [7,10). count must not be 0.
    const size_t first = before * size + std::min(before, larger);
    return {first, first + size + (before < larger ? 1 : 0)};
}

size_t blocksMet(size_t pages, size_t blockSize, size_t offset)
{
    // Without this, pages - 1 below would wrap around when offset is 0.
    if (pages == 0)
        return 0;
    return (offset + pages - 1) / blockSize - offset / blockSize + 1;
}

// Where block met (from 0) starts among the pages.
static size_t blockStart(size_t met, size_t blockSize, size_t offset,
                         size_t pages)
{
    if (met == 0)
        return 0;
    // With blocks of 4 and offset 3, block met 1 starts at 4 - 3 = 1. The end bound of the last
    // part can fall past the pages, hence the cap.
    const size_t start = (offset / blockSize + met) * blockSize - offset;
    return start < pages ? start : pages;
}

PartRange partRangeInBlocks(size_t pages, size_t blockSize, size_t offset,
                            size_t index, size_t count)
{
    const PartRange inBlocks =
        partRange(blocksMet(pages, blockSize, offset), index, count);
    return {blockStart(inBlocks.first, blockSize, offset, pages),
            blockStart(inBlocks.end, blockSize, offset, pages)};
}
