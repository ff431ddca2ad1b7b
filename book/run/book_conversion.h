// Making the book: every page in a worker process of its own, up to the
// jobs at once, then the pages joined in order into one bundled document
// that replaces the book only when it is complete.
#ifndef TWOPLY_BOOK_RUN_BOOK_CONVERSION_H
#define TWOPLY_BOOK_RUN_BOOK_CONVERSION_H

#include "book/book_options.h"
#include "book/contract.h"
#include "book/join/part_identity.h"
#include "book/pages/page_list.h"

#include <string>
#include <vector>

struct BookTools {
    std::string encoder; // csepdjvu
    std::string joiner;  // djvm
    std::string editor;  // djvused
};

// Makes the book of pages (already cut to the range asked for), or with
// part the part of a book that carries its identity; firstIndex is where
// the first of them stands in the whole book (from 0), which --lossy counts
// its blocks from.  Nothing but the book is left behind on any ending.
int makeBook(const BookOptions &options, const std::vector<BookPage> &pages,
             const BookTools &tools, const PartIdentity *part = nullptr,
             size_t firstIndex = 0);

#endif
