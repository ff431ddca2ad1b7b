// The last line of a program's output, kept as the output streams in: the
// line the book quotes as what a failed program printed.  Plain bytes in,
// no system calls.
#ifndef TWOPLY_LAUNCH_LINE_TAIL_H
#define TWOPLY_LAUNCH_LINE_TAIL_H

#include <cstddef>

// Keeps the last non-empty line of a stream of text, whether or not it ends
// in a newline; longer lines keep their first lineTailSize - 1 bytes.
// DjVuLibre's tools end with an error block whose first line holds the
// message ("*** [1-11711] Failed to open ...") and whose last lines are
// where it was raised; that message is kept too.
constexpr size_t lineTailSize = 400;
// A worker may close its output with a record for the process that
// started it (twoply-book's page workers tell the book how the page
// ended): a line that starts with recordMark, a control character no line
// of text starts with.  It is kept apart from the last line, whole up to
// recordSize - 1 bytes, so that a line of text it carries is cut where a
// plain line would be.  It counts only while it is the last non-empty line:
// a line after it (a crash report) sets it aside.
constexpr char recordMark = '\x1e';
constexpr size_t recordSize = lineTailSize + 32;
struct LineTail {
    char last[lineTailSize];
    char current[recordSize];
    char message[lineTailSize]; // of the last error block, or ""
    char record[recordSize];    // the closing record, or ""
    size_t lastLength;
    size_t currentLength;
    bool inErrorBlock;
};
void clearLineTail(LineTail *tail);
void feedLineTail(LineTail *tail, const char *bytes, size_t count);
// The last non-empty line, without its newline ("" when there was none).
const char *lastLine(LineTail *tail);
// The record the output closed with, mark included ("" when none).
const char *closingRecord(LineTail *tail);
// The line that tells why a program failed: the message of its last error block
// when it wrote one, otherwise its last line.
const char *failureLine(LineTail *tail);

#endif
