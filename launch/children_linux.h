// The parts of launch/processes that launch/ itself builds on: forks,
// waits, the kills of process groups and the reads of a child's output.
// Nothing outside launch/ includes this: the book asks for work to be
// started and is told when it ended (launch/process_set.h).  Linux only.
#ifndef TWOPLY_LAUNCH_CHILDREN_LINUX_H
#define TWOPLY_LAUNCH_CHILDREN_LINUX_H

#include "launch/line_tail.h"
#include "launch/processes.h"

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

// Ignores every stop signal from now on, in a process that must outlive
// the book's stop.
void ignoreStopSignals();
// Waits until one of fds is readable, a child changes state, a stop signal
// arrives or timeoutMs pass (-1: no limit).  fds with fd < 0 are skipped.
struct pollfd;
void waitForEvents(pollfd *fds, size_t count, int timeoutMs);

// Forks a child in a process group of its own, its signals back to their
// defaults, its standard input /dev/null and its standard output and error
// the write end of a new pipe whose read end (non-blocking) is *output.
// Returns the child's pid in the parent, 0 in the child, -1 on failure.
pid_t forkInOwnGroup(int *output);

// In a child of this process: runs work and ends with its result as the
// status, standard output flushed; through exit() when exitHandlers is
// set, otherwise without the exit handlers of the process that forked it.
[[noreturn]] void endWithWork(const std::function<int()> &work,
                              bool exitHandlers);

// Waits for a child of this process to end.
ChildEnd waitForChild(pid_t child);

// The next child that has ended, without waiting: true with its pid and how
// it ended.  Its process group is killed before it is reaped, so that
// nothing it started outlives it (its id cannot be reused until then).
bool reapEndedChild(pid_t *pid, ChildEnd *end);
// Kills the process group of a child not yet reaped.
void killChildGroup(pid_t child);

// Reads what is available on a non-blocking descriptor into tail; false at
// the end of the stream (or an error), when the descriptor can be closed.
bool drainOutput(int fd, LineTail *tail);

#endif
