// Processes for twoply-book: starting programs and helpers, waiting for
// them, the signals that stop the book, and what the system reports of itself
// (processors, memory, time, terminals); the book's page workers are
// started through launch/process_set.h.  Workers, and programs when asked,
// run in a process group of their own, so that stopping a page stops
// everything it started; every child dies with the process that started
// it, and the book's process adopts orphans, so that everything it started
// is waited for.  Linux
// only: prctl (PR_SET_PDEATHSIG, PR_SET_CHILD_SUBREAPER), pipe2, ppoll,
// sched_getaffinity and /proc/meminfo.
#ifndef TWOPLY_LAUNCH_PROCESSES_H
#define TWOPLY_LAUNCH_PROCESSES_H

#include "launch/line_tail.h"

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

// ---- how a child ended ------------------------------------------------------

struct ChildEnd {
    bool signaled; // killed by a signal (then code is the signal)
    int code;      // exit status, or the signal
};

// "status 3" or "signal 11 (Segmentation fault)", for messages.
void describeChildEnd(const ChildEnd &end, char *text, size_t size);

// ---- signals ----------------------------------------------------------------

// Blocks SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGCHLD outside the waits
// for children and ignores SIGPIPE, so that a stop request is seen only
// where it can be acted on; a stop signal ignored when this process started
// stays ignored.  Also makes this process the reaper of its orphaned
// descendants.
void prepareBookSignals();
// The stop signal received so far (SIGINT, SIGTERM, SIGHUP or SIGQUIT), or
// 0.
int stopSignal();
// Takes in a stop signal that has come outside the waits (where the
// signals are blocked), then returns stopSignal().
int pendingStopSignal();
// A signal's name without "SIG" ("INT"), or "a signal" for one that has
// none.
const char *signalName(int signal);

// ---- children ---------------------------------------------------------------

// Forks a helper of this process: in its process group, with its output,
// so that whatever stops this process stops the helper too, and killed
// when this process dies, however it dies.  Returns as fork does.
pid_t forkHelper();
// Runs work in a helper (forkHelper) and waits for it; work's result is
// the helper's exit status, and the helper ends without this process's
// exit handlers.  False with errno set when no helper could be started.
bool runInHelper(const std::function<int()> &work, ChildEnd *end);
// Runs work in a fork of this process in a process group of its own, its
// standard output and error read to their end into *output, and waits
// for it; work's result is its exit status, and it ends without this
// process's exit handlers.  False when it could not be started.
bool runForOutput(const std::function<int()> &work, std::string *output);
// The bytes of arguments a program started from here may get: the
// system's limit less this process's environment, every string counted
// as argumentBytes counts it.
size_t argumentRoom();
inline size_t argumentBytes(const std::string &argument)
{
    return argument.size() + 1 + sizeof(char *); // terminator and pointer
}

// Runs program (a path) with argv in folder (null: here), standard input
// /dev/null, its signals at their defaults, in a process group of its own
// when ownGroup is set, otherwise in the caller's (so that stopping the
// caller's group stops it too), to its end with its output forwarded to
// forwardTo (-1: nowhere) and its last line kept in *tail; a program
// that cannot be started ends with status 127 and the reason as its line.
// In a process that called prepareBookSignals, a stop signal kills the
// program and returns false at once; otherwise returns true and how it
// ended.
bool runProgram(const char *program, char *const argv[], const char *folder,
                bool ownGroup, int forwardTo, LineTail *tail, ChildEnd *end);
// runProgram, the program (and its group, when it has its own) killed
// once seconds have passed (0: no limit), which sets *timedOut.
bool runProgramWithin(const char *program, char *const argv[],
                      const char *folder, bool ownGroup, int forwardTo,
                      LineTail *tail, ChildEnd *end, double seconds,
                      bool *timedOut);

// Waits for every remaining child, orphans adopted from the page workers
// included.
void reapAllChildren();

// Monotonic seconds, for the deadlines of children.
double monotonicSeconds();

// Opens /dev/null on whichever of the standard streams is closed, so that
// no pipe made later takes their numbers (a child's output dup'ed onto
// them would then close itself).
void openClosedStandardStreams();

// Programs started afterwards read file names as UTF-8, whatever the
// locale this process was started in: DjVuLibre's tools cannot open names
// their locale cannot decode.
void startProgramsInUtf8();

// The processors this process may run on.
int usableProcessors();
// The address space this process may take (ulimit -v), in bytes, which its
// children inherit; 0 when it has no limit.
unsigned long long addressSpaceLimit();
// The memory the system can give new work without swapping (MemAvailable
// of /proc/meminfo), in bytes; -1 when the system does not give it.
long long availableMemory();
bool isTerminal(int fd);

#endif
