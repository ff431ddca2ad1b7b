/*
 * Works out one part's pages by arithmetic alone, without walking the parts before it.
 */
#include "book/part_range.h"

#include <algorithm>

PartRange partRange(size_t pages, size_t index, size_t count)
{
    const size_t size = pages / count;
    const size_t larger = pages % count; // the first parts get one page more
    const size_t before = index - 1;
    // For 10 pages in 3 parts, index 2 starts at 1 * 3 + 1 = 4 and ends at 7.
    const size_t first = before * size + std::min(before, larger);
    return {first, first + size + (before < larger ? 1 : 0)};
}
