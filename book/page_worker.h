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
std::string pageFileName(const BookPage &page);

// Converts the page and ends the process: status 0 when pageFileName is
// complete, 1 otherwise with the reason as the last line of its output.
// pageDoneWithWarning: complete, with a warning on the last line (a page
// that gets no text layer).
constexpr int pageDoneWithWarning = 3;
[[noreturn]] void runPageWorker(const PageWork &work);

// The reason a page failed as the worker's last line gave it, said so that
// a user knows what to do where the line is the encoder's own terse one.
std::string explainedFailure(const char *line);

// Says why on the last line of the output and ends a worker's process with
// status 1 (the page's, or that of a block of pages with --lossy).
[[noreturn]] __attribute__((format(printf, 1, 2))) void
failPage(const char *format, ...);

#endif
