// One page of a book, converted in a process of its own (a fork of
// twoply-book): a crash of the image library there takes no other page
// with it.
#ifndef TWOPLY_BOOK_RUN_PAGE_WORKER_H
#define TWOPLY_BOOK_RUN_PAGE_WORKER_H

#include "book/book_records.h"
#include "book/pages/page_list.h"
#include "book/separate/separate.h"

#include <FreeImage.h>

#include <string>

struct PageWork {
    const BookPage *page;
    PageEncoding encoding;
    std::string folder;  // the page's private folder, absolute; made here
    std::string encoder; // csepdjvu, absolute
    std::string editor;  // djvused, absolute: puts the text layer in
};

// The name of the page's DjVu file in its folder: plain, the same for
// every page; the join gives the file the page's name.
std::string pageFileName();

// The worker's exit statuses: pageFileName is complete; it is not;
// complete, with a warning (a page that gets no text layer).
constexpr int pageWritten = 0;
constexpr int pageNotWritten = 1;
constexpr int pageDoneWithWarning = 3;

// How a page's worker ended, as it tells the book in the record that
// closes its output: its exit status and the line the book prints of the
// page, the reason or the warning.  A worker that never got to its record
// (a crash report ended it) leaves the book the output's last line.
struct PageEnding {
    int status;
    std::string line;
};
// The record, newline included, its line cut as the book cuts any line of
// a worker's output (launch/line_tail).
std::string pageRecord(const PageEnding &ending);
// False when record is none of pageRecord's.
bool readPageRecord(const char *record, PageEnding *ending);

// Converts the page, in the page's worker, and closes its output with the
// record; returns the status its process ends with.
int runPageWorker(const PageWork &work);

// Why the separation kept a page whole, as -v reports it ("" for
// KeptWhole::no), and why it could not split a scan.
std::string keptWholeReason(KeptWhole why);
std::string separationFaultReason(SeparationFault fault);

#endif
