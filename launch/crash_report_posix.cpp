// The handler may run on a corrupted heap or an exhausted stack: it only
// write(2)s a line prepared in static storage and _exit(2)s, both
// async-signal-safe, and touches nothing that may allocate or lock.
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

char crashLine[crashLineSize];
size_t crashLineLength = 0;
struct sigaction previousActions[signalCount];
stack_t previousStack;
bool armed = false;

void reportCrash(int)
{
    const char *at = crashLine;
    size_t left = crashLineLength;
    while (left > 0) {
        const ssize_t written = write(STDOUT_FILENO, at, left);
        if (written <= 0)
            break;
        at += written;
        left -= static_cast<size_t>(written);
    }
    _exit(crashStatus);
}

void prepareLine(const char *fileName)
{
    static const char head[] = "File \"";
    static const char tail[] = "\": the image library crashed reading it.\n";
    const size_t room = sizeof crashLine - (sizeof head - 1) - sizeof tail;
    size_t nameLength = strlen(fileName);
    if (nameLength > room)
        nameLength = room;
    char *at = crashLine;
    memcpy(at, head, sizeof head - 1);
    at += sizeof head - 1;
    memcpy(at, fileName, nameLength);
    at += nameLength;
    memcpy(at, tail, sizeof tail - 1);
    at += sizeof tail - 1;
    crashLineLength = static_cast<size_t>(at - crashLine);
}

} // namespace

void armCrashReport(const char *fileName)
{
    if (armed)
        disarmCrashReport();
    prepareLine(fileName);
    fflush(stdout);
    stack_t stack = {};
    stack.ss_sp = handlerStack;
    stack.ss_size = sizeof handlerStack;
    sigaltstack(&stack, &previousStack);
    struct sigaction action = {};
    action.sa_handler = reportCrash;
    action.sa_flags = SA_ONSTACK;
    sigfillset(&action.sa_mask);
    for (size_t i = 0; i < signalCount; ++i)
        sigaction(reportedSignals[i], &action, &previousActions[i]);
    armed = true;
}

void disarmCrashReport()
{
    if (!armed)
        return;
    for (size_t i = 0; i < signalCount; ++i)
        sigaction(reportedSignals[i], &previousActions[i], nullptr);
    sigaltstack(&previousStack, nullptr);
    armed = false;
}
