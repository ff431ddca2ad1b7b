/*
 * Plays a pool of worker processes inside one process, on a clock that moves only when the pool
 * waits. A start runs the given work at once to learn which job of the script it stands for, and
 * books that job's end on the clock. A wait moves the clock and marks the ends that are due, and
 * the ended workers are then taken one at a time, which frees their slots. All of this state sits
 * in one FakeRunner, which also logs starts, waits and stops for the test to check.
 */
#include "support/fake_job_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

FakeRunner makeFakeRunner(size_t slots, const std::vector<FakeJob> &script)
{
    FakeRunner fake;
    fake.script = script;
    fake.stopSignalAtWait = 0;
    fake.clock = 0;
    fake.startAttempts = 0;
    fake.waits = 0;
    fake.workers.assign(slots,
                        FakeWorker{false, false, 0, 0, {false, 0}, "", ""});
    return fake;
}

static size_t busyWorkers(const FakeRunner &fake)
{
    size_t busy = 0;
    for (const FakeWorker &worker : fake.workers)
        busy += worker.busy;
    return busy;
}

// The busy count is taken at the moment of the call, so a start logged after its slot is filled
// counts itself, and a stop still counts the worker it stops.
static void note(FakeRunner *fake, FakeCallKind kind, size_t slot, size_t job,
                 int timeoutMs)
{
    fake->calls.push_back(
        {kind, fake->clock, slot, job, timeoutMs, busyWorkers(*fake)});
}

static bool startFake(FakeRunner *fake, size_t slot,
                      const std::function<int()> &work)
{
    FakeWorker &worker = fake->workers.at(slot);
    EXPECT_FALSE(worker.busy) << "a start in the busy slot " << slot;
    // Failed attempts count too: startErrors {0, EAGAIN} lets the first start through and fails
    // the second, and attempts past its end succeed.
    const size_t attempt = fake->startAttempts++;
    if (attempt < fake->startErrors.size() && fake->startErrors[attempt] != 0) {
        note(fake, fakeStartFailed, slot, 0, 0);
        // Set after the note, whose allocation could change errno.
        errno = fake->startErrors[attempt];
        return false;
    }
    const int job = work();
    if (job < 0 || static_cast<size_t>(job) >= fake->script.size()) {
        ADD_FAILURE() << "work for no job of the script: " << job;
        errno = EINVAL;
        return false;
    }
    const FakeJob &plan = fake->script[static_cast<size_t>(job)];
    // A job of 5 s started at 10 s ends at 15 s; even one of 0 s is not ended until a wait marks
    // it.
    worker = {true,
              false,
              static_cast<size_t>(job),
              fake->clock + plan.seconds,
              plan.end,
              plan.lastLine,
              plan.record};
    note(fake, fakeStart, slot, worker.job, 0);
    return true;
}

// The earliest end still to come; -1 with none.
static double nextEnd(const FakeRunner &fake)
{
    double next = -1;
    for (const FakeWorker &worker : fake.workers)
        if (worker.busy && !worker.ended && (next < 0 || worker.endsAt < next))
            next = worker.endsAt;
    return next;
}

// More waits than any test's jobs take: a pool that waits on is stopped
// as if by a signal, and the test fails.
constexpr size_t fakeMostWaits = 100000;

// A wait moves the clock to the first end, or by its timeout when that is
// sooner; the ends due by then have come.
static bool waitFake(FakeRunner *fake, int timeoutMs)
{
    ++fake->waits;
    note(fake, fakeWait, 0, 0, timeoutMs);
    // Waits count from 1, so a stopSignalAtWait of 0 never matches.
    if (fake->waits == fake->stopSignalAtWait)
        return false;
    if (fake->waits > fakeMostWaits) {
        ADD_FAILURE() << "the pool waits on and on, at " << fake->clock << " s";
        return false;
    }
    for (const FakeWorker &worker : fake->workers)
        if (worker.busy && worker.ended)
            return true; // an end not taken yet wakes the wait at once
    const double next = nextEnd(*fake);
    if (timeoutMs < 0 && next < 0) {
        ADD_FAILURE() << "a wait without limit for workers that never end";
        return false;
    }
    // From 10 s with a timeout of 2500 ms, an end at 12 s moves the clock to 12, while one at 13 s
    // leaves it at 12.5 with nothing ended. A negative timeout goes straight to the next end.
    const double until = fake->clock + timeoutMs / 1000.0;
    if (next >= 0 && (timeoutMs < 0 || next <= until))
        fake->clock = std::max(fake->clock, next);
    else
        fake->clock = until;
    for (FakeWorker &worker : fake->workers)
        if (worker.busy && worker.endsAt <= fake->clock)
            worker.ended = true;
    return true;
}

// Gives the lowest ended slot, not the one that ended first. Jobs due at the same moment end in
// one wait and take one call each.
static bool takeEndedFake(FakeRunner *fake, size_t *slot, ChildEnd *end)
{
    for (size_t i = 0; i < fake->workers.size(); ++i) {
        FakeWorker &worker = fake->workers[i];
        if (!worker.busy || !worker.ended)
            continue;
        worker.busy = false;
        worker.ended = false;
        *slot = i;
        *end = worker.end;
        return true;
    }
    return false;
}

// A stopped worker ends by SIGKILL at once, as the process set's do.
static void stopFake(FakeRunner *fake, size_t slot)
{
    FakeWorker &worker = fake->workers.at(slot);
    note(fake, fakeStop, slot, worker.job, 0);
    // A worker that has already ended keeps its own end; the stop is only logged.
    if (!worker.busy || worker.ended)
        return;
    worker.end = {true, SIGKILL};
    worker.endsAt = fake->clock;
    worker.ended = true;
}

// The callbacks hold the pointer, so the fake must outlive the runner. Text from lastLine and
// record stays readable after the end is taken, until the slot's next start replaces it.
JobRunner fakeJobRunner(FakeRunner *fake)
{
    JobRunner runner;
    runner.slots = fake->workers.size();
    runner.start = [fake](size_t slot, const std::function<int()> &work) {
        return startFake(fake, slot, work);
    };
    runner.wait = [fake](int timeoutMs) { return waitFake(fake, timeoutMs); };
    runner.takeEnded = [fake](size_t *slot, ChildEnd *end) {
        return takeEndedFake(fake, slot, end);
    };
    runner.stop = [fake](size_t slot) { stopFake(fake, slot); };
    runner.busy = [fake] { return busyWorkers(*fake); };
    runner.lastLine = [fake](size_t slot) {
        return fake->workers.at(slot).lastLine.c_str();
    };
    runner.record = [fake](size_t slot) {
        return fake->workers.at(slot).record.c_str();
    };
    runner.now = [fake] { return fake->clock; };
    return runner;
}

std::vector<FakeCall> fakeCallsOf(const FakeRunner &fake, FakeCallKind kind)
{
    std::vector<FakeCall> calls;
    for (const FakeCall &call : fake.calls)
        if (call.kind == kind)
            calls.push_back(call);
    return calls;
}
