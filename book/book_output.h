// The book's own file, judged before any work: a book must never replace
// one of its inputs, nor turn a device, a FIFO or a socket into a file.
#ifndef TWOPLY_BOOK_BOOK_OUTPUT_H
#define TWOPLY_BOOK_BOOK_OUTPUT_H

#include "book/pages/page_list.h"

#include <initializer_list>
#include <string>
#include <vector>

// False with why (one line, no newline) when output (-o) names something
// that is not a regular file, a folder or a symbolic link (which the book
// replaces).
bool isBookOutputKind(const char *output, std::string *why);

// False with why when output is, by identity, any page's foreground or
// background (pages outside --pages included) or one of files (the --list
// file, the --outline file; a null one is not given).
bool isApartFromInputs(const char *output,
                       std::initializer_list<const char *> files,
                       const std::vector<BookPage> &pages, std::string *why);

// The folder the book goes into, as given ("." for a bare name): the run's
// private folder is made there, so that the finished book is renamed into
// place on one file system.
std::string bookFolder(const std::string &book);
// The private folder's name begins so (then random letters), hidden.
constexpr char privateFolderPrefix[] = "twoply-book-";

// A book that replaces an earlier one keeps who may read and write it: the
// permission bits of book, when it is a regular file, go to made before
// made is renamed into its place.  A symbolic link given as the book is
// replaced, and its target left alone.
void keepBookPermissions(const std::string &book, const std::string &made);

#endif
