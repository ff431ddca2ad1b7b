// The book's own texts (page titles, metadata values, bookmarks) and the
// page names made from file names: UTF-8, as the document stores them and
// DjVu viewers read them, on one line.
#ifndef TWOPLY_BOOK_BOOK_TEXT_H
#define TWOPLY_BOOK_BOOK_TEXT_H

#include <cstddef>
#include <string>

// The length of the well-formed UTF-8 sequence at text (of available
// bytes, at least one), or 0 when none starts there.
size_t utf8SequenceLength(const unsigned char *text, size_t available);

// Why text cannot be a title, a value or a bookmark, worded to follow what
// names it ("the title " + fault): textHoldsAControl (a newline, a tab, an
// escape, C1 controls too: viewers show these texts as one line) or
// textNotUtf8; null when it can be.
const char *textFault(const std::string &text);

// text for a printed line: control characters and bytes that are not
// UTF-8 written as escapes ("\n", "\x1b", "\xe9"), so that the line stays
// one line and shows which byte is at fault.
std::string escapedText(const std::string &text);
// One byte as its escape: "\n", "\t", "\r", else "\xHH".
std::string escapedByte(unsigned char byte);

#endif
