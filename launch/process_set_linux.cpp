/*
 * Runs forked workers in numbered slots and gathers the tail of what each one prints. A slot is
 * busy while its pid is nonzero: startWorker sets it and takeEndedWorker clears it, so a stopped
 * worker keeps its slot until its end is collected. Its output may close sooner, when
 * waitForWorkers reads the end of the pipe.
 */
#include "launch/children_linux.h"
#include "launch/process_set.h"

#include <algorithm>
#include <poll.h>
#include <unistd.h>
#include <vector>

struct WorkerProcess {
    pid_t pid;  // 0: the slot is free
    int output; // the read end of the worker's output, or -1 once closed
    LineTail tail;
};

struct ProcessSet {
    std::vector<WorkerProcess> slots;
    std::vector<pollfd> fds; // one for each slot, for the waits
    size_t busy;
};

ProcessSet *makeProcessSet(size_t slots)
{
    ProcessSet *set = new ProcessSet;
    set->slots.assign(slots, WorkerProcess{0, -1, {}});
    for (WorkerProcess &slot : set->slots)
        clearLineTail(&slot.tail);
    set->fds.resize(slots);
    set->busy = 0;
    return set;
}

static void closeOutput(WorkerProcess *slot)
{
    if (slot->output >= 0)
        close(slot->output);
    slot->output = -1;
}

void freeProcessSet(ProcessSet *set)
{
    for (WorkerProcess &slot : set->slots)
        if (slot.pid != 0) {
            killChildGroup(slot.pid);
            closeOutput(&slot);
        }
    delete set;
}

bool startWorker(ProcessSet *set, size_t slot, const std::function<int()> &work)
{
    int output = -1;
    const pid_t pid = forkInOwnGroup(&output);
    // The child never gets past this branch, as endWithWork exits with work's result; the slot is
    // filled in the parent alone.
    if (pid == 0)
        endWithWork(work, true);
    if (pid < 0)
        return false;
    WorkerProcess &worker = set->slots[slot];
    worker.pid = pid;
    worker.output = output;
    clearLineTail(&worker.tail);
    ++set->busy;
    return true;
}

bool isSlotBusy(const ProcessSet *set, size_t slot)
{
    return set->slots[slot].pid != 0;
}

size_t busySlots(const ProcessSet *set)
{
    return set->busy;
}

bool waitForWorkers(ProcessSet *set, int timeoutMs)
{
    // ppoll skips negative descriptors; a pipe left in at its end would be ready every time and
    // turn the wait into a spin.
    for (size_t i = 0; i < set->slots.size(); ++i)
        set->fds[i] = {set->slots[i].pid != 0 ? set->slots[i].output : -1,
                       POLLIN, 0};
    waitForEvents(set->fds.data(), set->fds.size(), timeoutMs);
    if (stopSignal() != 0)
        return false;
    for (size_t i = 0; i < set->slots.size(); ++i) {
        WorkerProcess &slot = set->slots[i];
        if (slot.pid != 0 && slot.output >= 0 && set->fds[i].revents != 0 &&
            !drainOutput(slot.output, &slot.tail))
            closeOutput(&slot);
    }
    return true;
}

int earlierWaitMs(int limitMs, double secondsLeft, double longestSeconds)
{
    const double left = std::min(secondsLeft, longestSeconds);
    // The added millisecond makes up for the cast dropping fractions: 0.25 s left gives 251, which
    // a limitMs of 100 then undercuts.
    const int ms = left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
    return limitMs < 0 || ms < limitMs ? ms : limitMs;
}

bool takeEndedWorker(ProcessSet *set, size_t *slot, ChildEnd *end)
{
    pid_t pid;
    // A pid that matches no slot falls through the inner loop, and the next ended child is tried.
    while (reapEndedChild(&pid, end))
        for (size_t i = 0; i < set->slots.size(); ++i) {
            WorkerProcess &worker = set->slots[i];
            if (worker.pid != pid)
                continue;
            // The pipe can still hold bytes after the worker's death, so they are read before the
            // close.
            if (worker.output >= 0)
                drainOutput(worker.output, &worker.tail);
            closeOutput(&worker);
            worker.pid = 0;
            --set->busy;
            *slot = i;
            return true;
        }
    return false;
}

void stopWorker(ProcessSet *set, size_t slot)
{
    // With pid 0 the kill would hit this process's own group.
    if (set->slots[slot].pid != 0)
        killChildGroup(set->slots[slot].pid);
}

LineTail *workerOutput(ProcessSet *set, size_t slot)
{
    return &set->slots[slot].tail;
}
