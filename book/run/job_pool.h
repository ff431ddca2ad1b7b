// The book's work in worker processes, the pages and the blocks of
// --lossy alike, as jobs of one pool: the jobs start in order in the free
// slots, each with its time; a job still running when its time is up is
// stopped with all it started; a start that fails waits for a running job
// to end, or with none running gives the job up.  The pool reaches its
// workers only through a JobRunner, so that its scheduling can be tried on
// a runner that forks nothing (tests/support/fake_job_runner.h).
#ifndef TWOPLY_BOOK_RUN_JOB_POOL_H
#define TWOPLY_BOOK_RUN_JOB_POOL_H

#include "launch/process_set.h"
#include "launch/processes.h"

#include <cstddef>
#include <functional>

// The slots the jobs run in and the clock their times are read on.
struct JobRunner {
    size_t slots;
    // Starts work in a free slot: work's result is the worker's exit
    // status.  False with errno set when no worker could be started.
    std::function<bool(size_t slot, const std::function<int()> &work)> start;
    // Waits until a worker writes or ends, or timeoutMs pass (-1: no
    // limit); false when a stop signal came.
    std::function<bool(int timeoutMs)> wait;
    // A slot whose worker has ended, and how, without waiting; the slot is
    // free again.
    std::function<bool(size_t *slot, ChildEnd *end)> takeEnded;
    // Kills a slot's worker with all it started; its end comes through
    // takeEnded as any other.
    std::function<void(size_t slot)> stop;
    // The workers started whose ends are not taken yet.
    std::function<size_t()> busy;
    // The last line a slot's worker wrote, kept until the slot starts again.
    std::function<const char *(size_t slot)> lastLine;
    // The record a slot's worker closed its output with ("" when none),
    // kept as its last line is.
    std::function<const char *(size_t slot)> record;
    // Monotonic seconds.
    std::function<double()> now;
};

// The runner over launch/'s process set, which must have slots slots.
JobRunner processSetRunner(ProcessSet *set, size_t slots);

enum JobEndKind {
    jobEnded,      // its worker ended by itself
    jobLate,       // still running when its time was up: stopped
    jobNotStarted, // no worker could be started, and none was running
};

struct JobEnding {
    JobEndKind kind;
    ChildEnd end;         // jobEnded: how the worker ended
    const char *lastLine; // jobEnded: the last line of its output
    const char *record;   // jobEnded: the record it closed it with, or ""
    double seconds;       // jobEnded and jobLate: since it started
    double limit;         // jobLate: the time it had
    int error;            // jobNotStarted: errno of the start
};

// What the pool does after a judge: go on, or start no more jobs and stop
// the ones running, whose ends are then not judged.
enum JobVerdict { jobsGoOn, jobsStop };

struct JobList {
    size_t count;
    // Runs job in its worker; its result is the worker's exit status.
    std::function<int(size_t job)> work;
    // The seconds job may run (0: no limit).
    std::function<double(size_t job)> seconds;
    // Called once for every job started or given up, with how it ended: a
    // late job as its time is up, not when its worker's end comes later.
    std::function<JobVerdict(size_t job, const JobEnding &ending)> judge;
    // Optional, for a hold-off such as memory: roundBegins before every
    // round of starts, then mayStart before each start, told how many
    // jobs run.  A job refused waits for the next round, which comes within
    // recheckSeconds; with none running, the job starts whatever mayStart
    // says, so that the jobs always go on.
    std::function<void()> roundBegins;
    std::function<bool(size_t job, size_t running)> mayStart;
    double recheckSeconds;
    // Optional: called after every wait, and the waits then last
    // progressIntervalMs at most, so that a status line stays alive.
    std::function<void()> redraw;
};

// Runs the jobs to their ends; false when a stop signal came, with the
// workers still running left to the caller to stop.
bool runJobs(const JobRunner &runner, const JobList &jobs);

#endif
