#include "book/run/progress.h"
#include "book/contract.h"
#include "book/pages/page_titles.h"
#include "launch/processes.h"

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

static void clearStatusLine(Progress *progress)
{
    if (progress->lineShown)
        fputs("\r\033[K", stderr);
    progress->lineShown = false;
}

void drawProgress(Progress *progress, bool force)
{
    if (!progress->terminal)
        return;
    const double now = monotonicSeconds();
    if (!force && now - progress->lastDraw < progressInterval)
        return;
    progress->lastDraw = now;
    const double elapsed = now - progress->start;
    const double rate =
        elapsed > 0 ? static_cast<double>(progress->done) / elapsed : 0;
    char left[32] = "";
    if (rate > 0)
        snprintf(left, sizeof left, ", %.0f s left",
                 static_cast<double>(progress->total - progress->done) / rate);
    fprintf(stderr, "\rtwoply-book: %zu of %zu %s, %.1f pages/s%s\033[K",
            progress->done, progress->total, pagesWord(progress->total), rate,
            left);
    fflush(stderr);
    progress->lineShown = true;
}

void drawStageProgress(Progress *progress, const char *stage, size_t done,
                       size_t total, const char *units, bool force)
{
    if (!progress->terminal)
        return;
    const double now = monotonicSeconds();
    if (!force && now - progress->lastDraw < progressInterval)
        return;
    progress->lastDraw = now;
    fprintf(stderr, "\rtwoply-book: %s: %zu of %zu %s\033[K", stage, done,
            total, units);
    fflush(stderr);
    progress->lineShown = true;
}

void printLineWith(Progress *progress, const char *format, va_list arguments)
{
    clearStatusLine(progress);
    vfprintf(stderr, format, arguments);
    fputc('\n', stderr);
    fflush(stderr);
}

void printLine(Progress *progress, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    printLineWith(progress, format, arguments);
    va_end(arguments);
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
        printLine(progress, "%s: %lld bytes", label, bytes);
    drawProgress(progress, true);
}

void notePageFailed(Progress *progress, const char *label, const char *reason)
{
    printLine(progress, "%s: %s", label, reason);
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
    say(bookSummary, book, pages, pagesWord(pages), bookBytes,
        pages > 0 ? bookBytes / static_cast<long long>(pages) : 0, seconds);
    fflush(stderr);
}
