// What a user sees while a book is made: on a terminal one status line on
// standard error, redrawn in place; elsewhere nothing on success unless
// verbose, which gives one line for every finished page.  Failures always
// get their line, above the status line.
#ifndef TWOPLY_BOOK_RUN_PROGRESS_H
#define TWOPLY_BOOK_RUN_PROGRESS_H

#include "app/contract.h"

#include <cstddef>

struct Progress {
    bool terminal; // standard error is a terminal: the status line is drawn
    bool verbose;
    size_t total;
    size_t done;
    double start;    // seconds, monotonic
    double lastDraw; // when the status line was last drawn
    bool lineShown;  // the status line is on the screen
};

void startProgress(Progress *progress, size_t total, bool verbose);
// The status line is redrawn at most this often unless forced: often
// enough to look alive, seldom enough to cost nothing.
constexpr int progressIntervalMs = 250;

// Redraws the status line, at most once every progressIntervalMs unless
// forced.
void drawProgress(Progress *progress, bool force);
void notePageDone(Progress *progress, const char *label, long long bytes);
// The status line of a later stage of the book: "twoply-book: STAGE: DONE
// of TOTAL UNITS", drawn as drawProgress draws the pages'.
void drawStageProgress(Progress *progress, const char *stage, size_t done,
                       size_t total, const char *units, bool force);
// "LABEL: REASON" on its own line.
void notePageFailed(Progress *progress, const char *label, const char *reason);
// A row of the book's contract (book/contract.h) on its own line above
// the status line, its values put in.  Written straight out, so that no
// path in it is cut.
void sayAbove(Progress *progress, Message message, ...);
// Clears the status line for good.
void endProgress(Progress *progress);
// The summary line: pages, size, bytes a page, time; on a terminal or
// when verbose.
void printSummary(Progress *progress, size_t pages, long long bookBytes,
                  const char *book);

#endif
