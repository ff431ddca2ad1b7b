// The pages of a book, in book order: from a folder of foregrounds (with a
// folder of backgrounds of the same names), or from a list file.
#ifndef TWOPLY_BOOK_PAGES_PAGE_LIST_H
#define TWOPLY_BOOK_PAGES_PAGE_LIST_H

#include "book/book_limits.h"
#include "book/pages/part_range.h"

#include <cstddef>
#include <string>
#include <vector>

struct PageChoice;
struct PageSource;

// Why a list or an outline from a pipe is given up: nothing came to read
// for maxInputWaitSeconds.
std::string inputWaitReason();

struct BookPage {
    std::string foreground; // path as it is opened, from the working folder
    std::string background; // the same; empty for a white background
    std::string label;      // how messages name the page
    std::string name;       // the page's name in the book, without ".djvu"
    std::string title;      // shown by viewers in place of the number; ""
    // The page of a multi-page file, counted from 0; -1: the file holds
    // one page (or its first is meant), loaded as a whole.
    int foregroundPage = -1;
    int backgroundPage = -1;
    // Where that page is in its file, as the survey found it, so that its
    // load goes straight to it; 0: not known.
    unsigned long long foregroundDirectory = 0;
    unsigned long long backgroundDirectory = 0;
    // What the page may take at its peak (pagePeakEstimate); 0 unknown.
    unsigned long long peakBytes = 0;
};

// A file of a folder that is no page, and why.
enum SkipReason {
    notAnImageName, // its name is not one of an image format
    notARegularFile // a FIFO, a socket or a device
};
struct SkippedFile {
    std::string path; // control characters escaped
    SkipReason reason;
};

// Fills pages in book order; false with why ("NAME: reason", no newline)
// when the folders or the list cannot make a book, or when the pages
// choice keeps are more than a book takes.  Files of a folder that are no
// pages go to skipped, when given.  A list that names a FIFO, a socket or
// a device as a page is refused: reading one may never end.
// A list that is itself no regular file (a pipe: <(...), a FIFO) is read
// within maxInputWaitSeconds of each wait, and its relative paths are from
// the working folder, where the command that writes it runs.
bool collectPages(const PageSource &source, const PageChoice &choice,
                  std::vector<BookPage> *pages, std::string *why,
                  std::vector<SkippedFile> *skipped = nullptr);

// The name of a page's file in the book, which is its id there (what a
// bookmark links to): its name with ".djvu", or alone when that would be
// too long for a file.
std::string bookFileName(const std::string &name);

// name with extension added when that still fits in a file's name, else
// tooLong: how the book's files are named after their pages.
std::string withExtensionIfItFits(const std::string &name,
                                  const char *extension,
                                  const std::string &tooLong);

// Pages named alike (the same name in two folders of a list, a file
// scan-2.png beside the second page of scan.tif) are told apart once the
// multi-page files are expanded and before anything is made of the names:
// the later page in book order gets its page number behind its name
// (scan-2-3), and a number more should that be taken too (scan-2-3-2).
// The book's tools would otherwise rename one of them their own way, and
// bookmarks and --join would miss it.  The whole book is named, pages
// outside --pages too, so that a page's name is the same in every part.
// Each page renamed goes to renamed, when given, in book order.
struct RenamedPage {
    size_t index;       // the page's place in the book, from 0
    std::string label;  // how messages name it
    std::string file;   // its file in the book now (bookFileName)
    std::string holder; // the label of the page that has its name
    std::string taken;  // that name's file
};
void namePagesApart(std::vector<BookPage> *pages,
                    std::vector<RenamedPage> *renamed = nullptr);

// The pages --pages chooses of a book of that many pages: all of them
// without --pages; from its first to its last, or to the book's end when
// the range reaches past it; none when it starts past the end (which is
// refused once the book's pages are known).
PartRange chosenPages(const PageChoice &choice, size_t pages);
// Keeps only the pages of range, in their order.
void keepPages(PartRange range, std::vector<BookPage> *pages);

// The folder part of a path: "" for a bare name, "/" for a name in the
// root folder.
std::string folderOfPath(const std::string &path);
// A path of a list file, relative to the list's folder unless absolute
// (listFile empty: relative to the working folder).
std::string pathInList(const std::string &listFile, const std::string &path);

// Natural order: runs of digits compare by their value, everything else
// byte by byte; names equal that way compare in plain byte order.
int naturalCompare(const char *a, const char *b);

#endif
