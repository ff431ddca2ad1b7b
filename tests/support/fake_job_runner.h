// A JobRunner that forks nothing, for tests of the job pool's scheduling:
// its clock moves only when the pool waits, and each job it starts runs as
// the test's script sets out.  The work a pool gives it is run at once, in
// this process: its result is taken as the number of the job it is, whose
// script then sets how long it runs, how it ends, what it wrote last and
// the record it closed its output with.
// Every start, stop and wait is written down, for the tests to read.
#ifndef TWOPLY_TESTS_SUPPORT_FAKE_JOB_RUNNER_H
#define TWOPLY_TESTS_SUPPORT_FAKE_JOB_RUNNER_H

#include "book/run/job_pool.h"

#include <cstddef>
#include <string>
#include <vector>

struct FakeJob {
    double seconds;          // from its start to its end
    ChildEnd end;            // how it ends unless stopped first
    std::string lastLine;    // what it wrote last
    std::string record = {}; // the record it closed its output with
};

// One slot's worker.
struct FakeWorker {
    bool busy;
    bool ended; // its end has come, not taken yet
    size_t job;
    double endsAt;
    ChildEnd end;
    std::string lastLine;
    std::string record;
};

// What the fake was asked, in order.
enum FakeCallKind { fakeStart, fakeStartFailed, fakeStop, fakeWait };

struct FakeCall {
    FakeCallKind kind;
    double at;     // on the fake's clock
    size_t slot;   // fakeStart, fakeStartFailed, fakeStop
    size_t job;    // fakeStart, fakeStop: the job in the slot
    int timeoutMs; // fakeWait
    size_t busy;   // workers running when it was asked
};

struct FakeRunner {
    std::vector<FakeJob> script; // by job
    // The errno of each start attempt in order (0: it starts); attempts
    // past the end start.
    std::vector<int> startErrors;
    // The wait (counted from 1) that a stop signal interrupts; 0: none.
    size_t stopSignalAtWait;
    double clock;
    size_t startAttempts;
    size_t waits;
    std::vector<FakeWorker> workers;
    std::vector<FakeCall> calls;
};

// A fake of slots slots running the jobs of script, its clock at 0.
FakeRunner makeFakeRunner(size_t slots, const std::vector<FakeJob> &script);
// The pool's view of fake, which must outlive it.
JobRunner fakeJobRunner(FakeRunner *fake);

// The calls of one kind.
std::vector<FakeCall> fakeCallsOf(const FakeRunner &fake, FakeCallKind kind);

#endif
