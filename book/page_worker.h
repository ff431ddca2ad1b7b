// One page of a book, converted in a process of its own (a fork of
// twoply-book): a crash of the image library there takes no other page
// with it.
#ifndef TWOPLY_BOOK_PAGE_WORKER_H
#define TWOPLY_BOOK_PAGE_WORKER_H

#include "book/book_options.h"
#include "book/page_list.h"

#include <FreeImage.h>

#include <string>

struct PageWork {
    const BookPage *page;
    const BookOptions *options;
    std::string folder;  // the page's private folder, absolute; made here
    std::string encoder; // csepdjvu, absolute
    std::string editor;  // djvused, absolute; with --ocr only
};

// The name of the page's DjVu file in its folder: plain, the same for
// every page; the join gives the file the page's name.
std::string pageFileName();

// The worker's exit statuses: pageFileName is complete; it is not, the
// reason the last line of the worker's output; complete, with a warning on
// the last line (a page that gets no text layer).
constexpr int pageWritten = 0;
constexpr int pageNotWritten = 1;
constexpr int pageDoneWithWarning = 3;

// Converts the page, in the page's worker; returns the status its process
// ends with.
int runPageWorker(const PageWork &work);

// The reason a page failed as the worker's last line gave it, said so that
// a user knows what to do where the line is the encoder's own terse one.
std::string explainedFailure(const char *line);

// Says why on the last line of a worker's output (the page's, or that of
// a block of pages with --lossy) and returns false, for the step that
// failed to return.
__attribute__((format(printf, 1, 2))) bool failPage(const char *format, ...);

#endif
