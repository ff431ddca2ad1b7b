// Processes for twoply-book: starting programs and page workers, waiting
// for them, stopping them, the signals that stop the book, and what the
// system says of itself (processors, memory, time, terminals).  Linux
// only: children die with the book (prctl's PR_SET_PDEATHSIG), the book
// adopts their orphans (PR_SET_CHILD_SUBREAPER), and pipes are made with
// pipe2.  Every child is started in a process group of its own, so that
// stopping a page stops everything it started; the book's process adopts
// orphans (a child subreaper), so that everything it started is waited for.
#ifndef TWOPLY_LAUNCH_PROCESSES_H
#define TWOPLY_LAUNCH_PROCESSES_H

#include "launch/line_tail.h"

#include <cstddef>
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

// Blocks SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGCHLD outside
// waitForEvents and ignores SIGPIPE, so that a stop request is seen only
// where it can be acted on; a stop signal ignored when this process started
// stays ignored.  Also makes this process the reaper of its orphaned
// descendants.
void prepareBookSignals();
// Ignores every stop signal from now on, in a process that must outlive
// the book's stop.
void ignoreStopSignals();
// Waits until one of fds is readable, a child changes state, a stop signal
// arrives or timeoutMs pass (-1: no limit).  fds with fd < 0 are skipped.
struct pollfd;
void waitForEvents(pollfd *fds, size_t count, int timeoutMs);
// The stop signal received so far (SIGINT, SIGTERM, SIGHUP or SIGQUIT), or
// 0.
int stopSignal();

// ---- children ---------------------------------------------------------------

// Forks a child in a process group of its own, its signals back to their
// defaults, its standard input /dev/null and its standard output and error
// the write end of a new pipe whose read end (non-blocking) is *output.
// Returns the child's pid in the parent, 0 in the child, -1 on failure.
pid_t forkInOwnGroup(int *output);

// Forks a helper of this process: in its process group, with its output,
// so that whatever stops this process stops the helper too, and killed
// when this process dies, however it dies.  Returns as fork does.
pid_t forkHelper();
// Waits for a child of this process to end.
ChildEnd waitForChild(pid_t child);

// Starts program (a path) with argv in folder (null: here), standard input
// /dev/null, standard output and error outputFd, its signals at their
// defaults; in a process group of its own when ownGroup is set, otherwise
// in the caller's (so that stopping the caller's group stops it too).  The
// program is killed when the caller dies, even by SIGKILL.  Returns the
// pid, or -1 with errno set.
pid_t startProgram(const char *program, char *const argv[], const char *folder,
                   int outputFd, bool ownGroup);

// The bytes of arguments a program started from here may get: the
// system's limit less this process's environment, every string counted
// as argumentBytes counts it.
size_t argumentRoom();
inline size_t argumentBytes(const std::string &argument)
{
    return argument.size() + 1 + sizeof(char *); // terminator and pointer
}

// Runs program (startProgram) to its end with its output forwarded to
// forwardTo (-1: nowhere) and its last line kept in *tail; a program
// that cannot be started ends with status 127 and the reason as its line.
// In a process that called prepareBookSignals, a stop signal kills the
// program and returns false at once; otherwise returns true and how it
// ended.
bool runProgram(const char *program, char *const argv[], const char *folder,
                bool ownGroup, int forwardTo, LineTail *tail, ChildEnd *end);

// The next child that has ended, without waiting: true with its pid and how
// it ended.  Its process group is killed before it is reaped, so that
// nothing it started outlives it (its id cannot be reused until then).
bool reapEndedChild(pid_t *pid, ChildEnd *end);
// Kills the process group of a child not yet reaped.
void killChildGroup(pid_t child);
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

// Reads what is available on a non-blocking descriptor into tail; false at
// the end of the stream (or an error), when the descriptor can be closed.
bool drainOutput(int fd, LineTail *tail);

// Reads a blocking or non-blocking descriptor to its end into *text,
// waiting as needed; false on a read error.
bool readToEnd(int fd, std::string *text);

// The processors this process may run on.
int usableProcessors();
// The memory the system can give new work without swapping (MemAvailable
// of /proc/meminfo), in bytes; -1 when it does not say.
long long availableMemory();
bool isTerminal(int fd);

#endif
