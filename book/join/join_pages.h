// The finished pages of a book joined in book order into one bundled
// document in the private folder, the book's own data and a part's
// identity put in, and the document, once checked whole, renamed into
// place as the book.
#ifndef TWOPLY_BOOK_JOIN_JOIN_PAGES_H
#define TWOPLY_BOOK_JOIN_JOIN_PAGES_H

#include "book/book_records.h"
#include "book/book_tools.h"
#include "book/join/djvu_tool.h"
#include "book/join/part_identity.h"
#include "book/pages/page_list.h"
#include "book/run/progress.h"

#include <string>
#include <vector>

struct PageJoin {
    const char *output; // the book
    std::string folder; // the private folder beside it, an absolute path
    const BookTools *tools;
    int pageTimeout; // bounds each tool by the bytes it reads (0: no limit)
    const BookData *data;
    const std::vector<BookPage> *pages; // every page of the run, in order
    // By page: the file it was made in, a path in folder ("000001/
    // page.djvu"), or "" for a page left out (-k).
    std::vector<std::string> made;
    const PartIdentity *part; // null for a whole book
};

// Joins the made pages into the book.  Failed with the line that the book
// is not written printed above the status line, or stopped (nothing
// printed) when a stop signal came.  The files joined are removed from the
// private folder as the join goes on; what is left there is the caller's.
StepEnd joinPagesIntoBook(const PageJoin &join, Progress *progress);

#endif
