// The book's own data, put into the joined document before it replaces the
// book: its metadata (--meta), its bookmarks (--outline) and its pages'
// titles, written in djvused's script syntax and applied by djvused.
#ifndef TWOPLY_BOOK_JOIN_DOCUMENT_DATA_H
#define TWOPLY_BOOK_JOIN_DOCUMENT_DATA_H

#include "book/book_records.h"
#include "book/join/djvu_tool.h"
#include "book/pages/page_list.h"

#include <cstddef>
#include <string>
#include <vector>

struct OutlineEntry {
    int depth; // 0 for a top entry
    std::string title;
    size_t page; // in the book, from 1
};

// Reads an outline file: one entry a line, its indentation giving its
// depth (a tab as 8 columns), then a title, blanks and the page number of
// the book (from 1 to bookPages) that ends the line.  Blank lines and
// lines starting with '#' are skipped.  Lines and the file have the sizes
// of book_limits.h at most.  False with why ("FILE:LINE: reason"
// or "FILE: reason", no newline) when the file cannot be read or a line is
// wrong: no page number, a page past the book, an indentation that matches
// no entry above it.
bool readOutline(const char *file, size_t bookPages,
                 std::vector<OutlineEntry> *entries, std::string *why);

// text as a string of djvused's scripts and files: in double quotes,
// with quotes, backslashes and every control character escaped, so that no
// text can end the string or the line it is on.
std::string djvusedString(const std::string &text);

// True when the book gets any data of its own: djvused is needed.
bool hasDocumentData(const BookData &data, const std::vector<BookPage> &pages);

struct DocumentData {
    const BookData *book;               // --meta and --outline
    const std::vector<BookPage> *pages; // their titles and names
    std::vector<bool> pageInBook;       // by page: false for one left out (-k)
    std::string folder;   // the private folder holding the document
    std::string document; // its name there
    std::string editor;   // djvused
    int pageTimeout;      // bounds djvused as it bounds the join
};

// Writes the data's files beside the document and has djvused put them
// in.  A bookmark of a page left out leads to the next page in the book;
// such a page's title goes with it.  djvused is stopped, as the join's
// tools are, after joinToolSeconds of the document.  Failed with the
// reason in why (one line, no newline), or stopped when a stop signal came.
StepEnd addDocumentData(const DocumentData &data, std::string *why);

#endif
