// twoply-book --join: the parts a batch system's tasks made with --part,
// checked to be exactly the parts 1 to N of one book, whole, and joined in
// order into the book a whole run would have written, byte for byte.
#ifndef TWOPLY_BOOK_JOIN_JOIN_PARTS_H
#define TWOPLY_BOOK_JOIN_JOIN_PARTS_H

#include "book/book_records.h"
#include "book/book_tools.h"

// Joins the parts (files, or folders whose .djvu files are the parts) into
// the output.  Returns the exit status: 0 joined, 1 a part is missing,
// repeated, damaged or of another book (each reported in a line of its
// own) and nothing written, 2 the book to write is one of the parts, 128 +
// the signal when stopped by one.
int joinBook(const PartsJoin &join, const BookTools &tools);

#endif
