/*
 * Keeps one redrawable status line and the lines printed around it, all through the caller's
 * Progress. startProgress must come first, since it sets the clock and the counts the rest read.
 * Drawing sets lineShown, and whatever prints a lasting line clears the status line first; the
 * page notes then force a redraw.
 */
#include "book/run/progress.h"
#include "book/contract.h"
#include "book/pages/page_titles.h"
#include "launch/processes.h"

#include <cstdarg>
#include <cstdio>

constexpr double progressInterval = progressIntervalMs / 1000.0;

void startProgress(Progress *progress, size_t total, bool verbose)
{
    progress->terminal = isTerminal(2);
    progress->verbose = verbose;
    progress->total = total;
    progress->done = 0;
    progress->start = monotonicSeconds();
    progress->lastDraw = 0;
    progress->lineShown = false;
}

// Writes nothing unless a line is up, so output that is not a terminal, where none is drawn, never
// gets the clearing text.
static void clearStatusLine(Progress *progress)
{
    if (progress->lineShown)
        say(statusLineCleared);
    progress->lineShown = false;
}

// Whether the status line is drawn now: on a terminal, forced or once its
// interval has passed since it was last drawn (then noted as drawn).
static bool isTimeToDraw(Progress *progress, bool force, double now)
{
    if (!progress->terminal ||
        (!force && now - progress->lastDraw < progressInterval))
        return false;
    // Pages and stages share this time, and a forced draw restarts the interval too.
    progress->lastDraw = now;
    return true;
}

void drawProgress(Progress *progress, bool force)
{
    const double now = monotonicSeconds();
    if (!isTimeToDraw(progress, force, now))
        return;
    const double elapsed = now - progress->start;
    // With 10 of 40 pages done in 20 seconds the rate is 0.5 a second and 30 / 0.5 = 60 seconds
    // are left. Until a page is done the rate is 0 and no time is given, which avoids dividing by
    // it.
    const double rate =
        elapsed > 0 ? static_cast<double>(progress->done) / elapsed : 0;
    const std::string left =
        rate > 0
            ? worded(timeLeftWords,
                     static_cast<double>(progress->total - progress->done) /
                         rate)
            : std::string();
    say(pagesStatusLine, progress->done, progress->total,
        pagesWord(progress->total), rate, left.c_str());
    fflush(stderr);
    progress->lineShown = true;
}

void drawStageProgress(Progress *progress, const char *stage, size_t done,
                       size_t total, const char *units, bool force)
{
    if (!isTimeToDraw(progress, force, monotonicSeconds()))
        return;
    say(stageStatusLine, stage, done, total, units);
    fflush(stderr);
    progress->lineShown = true;
}

void sayAbove(Progress *progress, Message message, ...)
{
    clearStatusLine(progress);
    va_list values;
    va_start(values, message);
    FILE *stream = message.stream == standardOutput ? stdout : stderr;
    vfprintf(stream, message.text, values);
    va_end(values);
    fflush(stream);
}

void notePageDone(Progress *progress, const char *label, long long bytes)
{
    ++progress->done;
    if (progress->verbose)
        sayAbove(progress, pageBytesNote, label, bytes);
    drawProgress(progress, true);
}

// Leaves done as it is, so a failed page counts neither in the status line nor in the rate.
void notePageFailed(Progress *progress, const char *label, const char *reason)
{
    sayAbove(progress, pageFailedLine, label, reason);
    drawProgress(progress, true);
}

void endProgress(Progress *progress)
{
    clearStatusLine(progress);
    fflush(stderr);
}

void printSummary(Progress *progress, size_t pages, long long bookBytes,
                  const char *book)
{
    if (!progress->terminal && !progress->verbose)
        return;
    endProgress(progress);
    const double seconds = monotonicSeconds() - progress->start;
    // Whole-number division: 1000 bytes over 3 pages gives 333, and no pages gives 0.
    say(bookSummary, book, pages, pagesWord(pages), bookBytes,
        pages > 0 ? bookBytes / static_cast<long long>(pages) : 0, seconds);
    fflush(stderr);
}
