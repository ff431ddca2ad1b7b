// The page workers of twoply-book, for a scheduler that only asks: start
// this work in that slot, wait until something happens, which slot's
// worker ended and how, stop that one, stop them all.  The process ids,
// pipes, waits and signals stay here.  A worker is a fork of this process
// in a process group of its own (so that stopping it stops everything it
// started), killed should this process die; its standard output and error
// are read as they come, and their last line is kept.
#ifndef TWOPLY_LAUNCH_PROCESS_SET_H
#define TWOPLY_LAUNCH_PROCESS_SET_H

#include "launch/line_tail.h"
#include "launch/processes.h"

#include <cstddef>
#include <functional>

struct ProcessSet;

// A set of slots, each running at most one worker.
ProcessSet *makeProcessSet(size_t slots);
// Kills the workers still running, with everything they started, and
// frees the set; reapAllChildren waits for their ends.
void freeProcessSet(ProcessSet *set);

// Starts work in a worker in the free slot: work's result is the worker's
// exit status, and the worker ends through exit(), its standard output
// flushed.  False with errno set when no worker could be started.
bool startWorker(ProcessSet *set, size_t slot,
                 const std::function<int()> &work);
bool isSlotBusy(const ProcessSet *set, size_t slot);
size_t busySlots(const ProcessSet *set);

// Waits until a worker writes or ends, a stop signal comes (with
// prepareBookSignals) or timeoutMs pass (-1: no limit), and takes in what
// the workers wrote; false when a stop signal came.
bool waitForWorkers(ProcessSet *set, int timeoutMs);
// The wait for waitForWorkers until secondsLeft have passed, rounded up so
// that the time is surely up when it ends, and longestSeconds at most; or
// limitMs when that is sooner (-1: no limit).
int earlierWaitMs(int limitMs, double secondsLeft, double longestSeconds);
// A slot whose worker has ended, without waiting: true with the slot and
// how the worker ended, the slot free again.  What it wrote is read by
// then and its output closed; its last line stays in workerOutput until
// the slot starts again.
// Ended children that are no workers (orphans adopted from the workers)
// are reaped on the way.
bool takeEndedWorker(ProcessSet *set, size_t *slot, ChildEnd *end);
// Kills a slot's worker with everything it started; its end comes
// through takeEndedWorker as any other.
void stopWorker(ProcessSet *set, size_t slot);
// What a slot's worker wrote, its last line and error block kept.
LineTail *workerOutput(ProcessSet *set, size_t slot);

#endif
