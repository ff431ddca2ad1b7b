// Making the book: every page in a worker process of its own, up to the
// jobs at once, then the pages joined in order into one bundled document
// that replaces the book only when it is complete.
#ifndef TWOPLY_BOOK_BOOK_CONVERSION_H
#define TWOPLY_BOOK_BOOK_CONVERSION_H

#include "book/book_records.h"
#include "book/book_tools.h"
#include "book/join/part_identity.h"
#include "book/pages/page_list.h"

#include <cstddef>
#include <vector>

// What the conversion works from: the book and each stage's record.
struct BookRun {
    const char *output;    // the book
    PageEncoding encoding; // each page's worker
    ShapeSharing shapes;   // --lossy, once the pages are made
    Schedule schedule;     // pages and blocks at once, and their bounds
    BookData data;         // the book's own data, which the join puts in
};

// Makes the book of pages (already cut to the range asked for), or with
// part the part of a book that carries its identity; firstIndex is where the
// first of them stands in the whole book (from 0), which --lossy counts its
// blocks from.  Nothing but the book is left behind on any ending.  Returns the
// exit status (book/contract.h).
int makeBook(const BookRun &run, const std::vector<BookPage> &pages,
             const BookTools &tools, const PartIdentity *part = nullptr,
             size_t firstIndex = 0);

#endif
