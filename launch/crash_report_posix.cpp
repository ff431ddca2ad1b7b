// The handlers may run on a corrupted heap or an exhausted stack: they only
// write(2) a line prepared in static storage and _exit(2), both
// async-signal-safe, and touch nothing that may allocate or lock.
#include "launch/crash_report.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{

const int reportedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t signalCount = sizeof reportedSignals / sizeof *reportedSignals;

// Enough for the handler's two calls even when the thread's own stack is
// used up (SIGSTKSZ is no longer a constant in recent C libraries).
constexpr size_t handlerStackSize = 64 * 1024;
alignas(16) char handlerStack[handlerStackSize];

struct ReportLine {
    char text[crashLineSize];
    size_t length;
    int status;
};

// The same line for every signal: SIGABRT, which is how the C library
// ends a process once it finds the heap damaged, and a fault, which may be
// a pointer the damage left, both may come of a read before this one.
ReportLine crashLine;
ReportLine timeLine;
struct sigaction previousActions[signalCount];
struct sigaction previousTimeAction;
stack_t previousStack;
bool armed = false;
bool timeArmed = false;

void writeLineAndExit(const ReportLine &line)
{
    const char *at = line.text;
    size_t left = line.length;
    while (left > 0) {
        const ssize_t written = write(STDOUT_FILENO, at, left);
        if (written <= 0)
            break;
        at += written;
        left -= static_cast<size_t>(written);
    }
    _exit(line.status);
}

void reportCrash(int)
{
    writeLineAndExit(crashLine);
}

void reportTime(int)
{
    writeLineAndExit(timeLine);
}

// Appends text to the line, as much as fits before the room kept for the
// line's end.
void append(ReportLine *line, const char *text, size_t keep)
{
    const size_t room = sizeof line->text - keep - line->length;
    size_t length = strlen(text);
    if (length > room)
        length = room;
    memcpy(line->text + line->length, text, length);
    line->length += length;
}

// head, the name, then tail, whole however long the name is.
void prepareLine(ReportLine *line, const char *head, const char *name,
                 const char *tail, int status)
{
    line->length = 0;
    line->status = status;
    const size_t tailLength = strlen(tail);
    append(line, head, tailLength);
    append(line, name, tailLength);
    append(line, tail, 0);
}

void installHandler(int signal, void (*handler)(int), struct sigaction *saved)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_ONSTACK;
    sigfillset(&action.sa_mask);
    sigaction(signal, &action, saved);
}

void useHandlerStack()
{
    stack_t stack = {};
    stack.ss_sp = handlerStack;
    stack.ss_size = sizeof handlerStack;
    sigaltstack(&stack, &previousStack);
}

void installCrashHandlers()
{
    fflush(stdout);
    if (armed)
        return;
    if (!timeArmed)
        useHandlerStack();
    for (size_t i = 0; i < signalCount; ++i)
        installHandler(reportedSignals[i], reportCrash, &previousActions[i]);
    armed = true;
}

} // namespace

namespace
{

void prepareFileLine(ReportLine *line, const ReportWords &words,
                     const char *fileName)
{
    prepareLine(line, words.head, fileName, words.tail, words.status);
}

void prepareFilesLine(ReportLine *line, const ReportWords &words,
                      const char *firstName, const char *secondName)
{
    // Each name may take half the line.
    char first[crashLineSize / 2];
    snprintf(first, sizeof first, "%s", firstName);
    prepareLine(line, words.head, first, words.between, words.status);
    append(line, secondName, strlen(words.tail));
    append(line, words.tail, 0);
}

} // namespace

void armCrashReport(const CrashReportWords &words, const char *fileName,
                    const char *earlierName)
{
    if (earlierName == nullptr)
        prepareFileLine(&crashLine, words.oneFile, fileName);
    else
        prepareFilesLine(&crashLine, words.twoFiles, earlierName, fileName);
    installCrashHandlers();
}

void armCrashReportOnImages(const CrashReportWords &words,
                            const char *firstName, const char *secondName)
{
    if (secondName == nullptr) {
        armCrashReport(words, firstName);
        return;
    }
    prepareFilesLine(&crashLine, words.twoFiles, firstName, secondName);
    installCrashHandlers();
}

void disarmCrashReport()
{
    if (!armed)
        return;
    for (size_t i = 0; i < signalCount; ++i)
        sigaction(reportedSignals[i], &previousActions[i], nullptr);
    if (!timeArmed)
        sigaltstack(&previousStack, nullptr);
    armed = false;
}

void armTimeReport(const ReportWords &words, const char *fileName)
{
    prepareFileLine(&timeLine, words, fileName);
    fflush(stdout);
    if (timeArmed)
        return;
    if (!armed)
        useHandlerStack();
    installHandler(SIGXCPU, reportTime, &previousTimeAction);
    timeArmed = true;
}

void disarmTimeReport()
{
    if (!timeArmed)
        return;
    sigaction(SIGXCPU, &previousTimeAction, nullptr);
    if (!armed)
        sigaltstack(&previousStack, nullptr);
    timeArmed = false;
}
