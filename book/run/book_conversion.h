// Making the book: every page in a worker process of its own, up to the
// jobs at once, then the pages joined in order into one bundled document
// that replaces the book only when it is complete.
#ifndef TWOPLY_BOOK_RUN_BOOK_CONVERSION_H
#define TWOPLY_BOOK_RUN_BOOK_CONVERSION_H

#include "book/book_options.h"
#include "book/book_records.h"
#include "book/book_tools.h"
#include "book/join/part_identity.h"
#include "book/pages/page_list.h"

#include <cstddef>
#include <vector>

// Makes the book of pages (already cut to the range asked for), with the
// book's own data, or with part the part of a book that carries its
// identity; firstIndex is where the first of them stands in the whole book
// (from 0), which --lossy counts its blocks from.  Nothing but the book is
// left behind on any ending.  Returns the exit status (book/contract.h).
int makeBook(const BookOptions &options, const BookData &data,
             const std::vector<BookPage> &pages, const BookTools &tools,
             const PartIdentity *part = nullptr, size_t firstIndex = 0);

#endif
