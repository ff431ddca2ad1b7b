#include "book/run/job_pool.h"
#include "book/book_limits.h"
#include "book/run/progress.h"

#include <cerrno>
#include <vector>

JobRunner processSetRunner(ProcessSet *set, size_t slots)
{
    JobRunner runner;
    runner.slots = slots;
    runner.start = [set](size_t slot, const std::function<int()> &work) {
        return startWorker(set, slot, work);
    };
    runner.wait = [set](int timeoutMs) {
        return waitForWorkers(set, timeoutMs);
    };
    runner.takeEnded = [set](size_t *slot, ChildEnd *end) {
        return takeEndedWorker(set, slot, end);
    };
    runner.stop = [set](size_t slot) { stopWorker(set, slot); };
    runner.busy = [set] { return busySlots(set); };
    runner.lastLine = [set](size_t slot) {
        return lastLine(workerOutput(set, slot));
    };
    runner.record = [set](size_t slot) {
        return closingRecord(workerOutput(set, slot));
    };
    runner.now = [] { return monotonicSeconds(); };
    return runner;
}

enum SlotState {
    slotFree,
    slotRunning,
    slotStopped, // late, or stopped with the others: its end is not judged
};

struct PoolSlot {
    SlotState state;
    size_t job;
    double started; // on the runner's clock
};

struct JobPool {
    const JobRunner *runner;
    const JobList *jobs;
    std::vector<PoolSlot> slots;
    size_t next;   // the job to start next
    bool stopping; // no job starts any more
    bool held;     // the next job waits for mayStart
};

static void stopRunningJobs(JobPool *pool)
{
    for (size_t i = 0; i < pool->slots.size(); ++i)
        if (pool->slots[i].state == slotRunning) {
            pool->runner->stop(i);
            pool->slots[i].state = slotStopped;
        }
}

static void judgeJob(JobPool *pool, size_t job, const JobEnding &ending)
{
    if (pool->jobs->judge(job, ending) == jobsStop && !pool->stopping) {
        pool->stopping = true;
        stopRunningJobs(pool);
    }
}

static JobEnding endingOf(JobEndKind kind)
{
    return {kind, {false, 0}, "", "", 0, 0, 0};
}

// Starts the next job in slot; false when no worker could be started.
// While other jobs run, the job waits for one of them to end and free what
// the system lacks (processes, descriptors); with none running, it is
// given up.
static bool startNextJob(JobPool *pool, size_t slot)
{
    const size_t job = pool->next;
    const JobList &jobs = *pool->jobs;
    const auto work = [&jobs, job] { return jobs.work(job); };
    if (!pool->runner->start(slot, work)) {
        const int error = errno;
        if (pool->runner->busy() > 0)
            return false;
        ++pool->next;
        JobEnding ending = endingOf(jobNotStarted);
        ending.error = error;
        judgeJob(pool, job, ending);
        return false;
    }
    ++pool->next;
    pool->slots[slot] = {slotRunning, job, pool->runner->now()};
    return true;
}

// Whether the next job may start now; with none running it always may.
static bool mayStartNext(JobPool *pool)
{
    if (!pool->jobs->mayStart)
        return true;
    const size_t running = pool->runner->busy();
    return pool->jobs->mayStart(pool->next, running) || running == 0;
}

// Afterwards either a job runs, or none is left to start, or the next is
// held while others run.
static void fillSlots(JobPool *pool)
{
    if (pool->jobs->roundBegins)
        pool->jobs->roundBegins();
    pool->held = false;
    for (size_t slot = 0; slot < pool->slots.size(); ++slot)
        while (pool->slots[slot].state == slotFree && !pool->stopping &&
               pool->next < pool->jobs->count) {
            if (!mayStartNext(pool)) {
                pool->held = true;
                return;
            }
            if (!startNextJob(pool, slot) && pool->runner->busy() > 0)
                return;
        }
}

static void judgeEndedJobs(JobPool *pool)
{
    size_t slot;
    ChildEnd end;
    while (pool->runner->takeEnded(&slot, &end)) {
        PoolSlot &ended = pool->slots[slot];
        const SlotState state = ended.state;
        ended.state = slotFree;
        if (state != slotRunning)
            continue;
        JobEnding ending = endingOf(jobEnded);
        ending.end = end;
        ending.lastLine = pool->runner->lastLine(slot);
        if (pool->runner->record)
            ending.record = pool->runner->record(slot);
        ending.seconds = pool->runner->now() - ended.started;
        judgeJob(pool, ended.job, ending);
    }
}

// How long the wait for events may last: until the status line is due,
// a held job is to be asked again, or the first running job's time is up
// (-1: no limit).
static int waitLimitMs(const JobPool &pool)
{
    int limit = pool.jobs->redraw ? progressIntervalMs : -1;
    if (pool.held)
        limit =
            earlierWaitMs(limit, pool.jobs->recheckSeconds, longestWaitSeconds);
    const double now = pool.runner->now();
    for (const PoolSlot &slot : pool.slots) {
        const double seconds =
            slot.state == slotRunning ? pool.jobs->seconds(slot.job) : 0;
        if (seconds > 0)
            limit = earlierWaitMs(limit, slot.started + seconds - now,
                                  longestWaitSeconds);
    }
    return limit;
}

// A job still running after its time is stopped with all it started, and
// judged; its end, when it comes, is not.
static void stopLateJobs(JobPool *pool)
{
    const double now = pool->runner->now();
    for (size_t i = 0; i < pool->slots.size(); ++i) {
        PoolSlot &slot = pool->slots[i];
        const double seconds =
            slot.state == slotRunning ? pool->jobs->seconds(slot.job) : 0;
        if (seconds <= 0 || now - slot.started < seconds)
            continue;
        pool->runner->stop(i);
        slot.state = slotStopped;
        JobEnding ending = endingOf(jobLate);
        ending.seconds = now - slot.started;
        ending.limit = seconds;
        judgeJob(pool, slot.job, ending);
    }
}

bool runJobs(const JobRunner &runner, const JobList &jobs)
{
    JobPool pool;
    pool.runner = &runner;
    pool.jobs = &jobs;
    pool.slots.assign(runner.slots, PoolSlot{slotFree, 0, 0});
    pool.next = 0;
    pool.stopping = false;
    pool.held = false;
    for (;;) {
        fillSlots(&pool);
        if (runner.busy() == 0)
            return true;
        if (!runner.wait(waitLimitMs(pool)))
            return false;
        judgeEndedJobs(&pool);
        stopLateJobs(&pool);
        if (jobs.redraw)
            jobs.redraw();
    }
}
