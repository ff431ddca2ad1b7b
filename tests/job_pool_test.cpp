// The job pool the book's pages and --lossy's blocks run in: the order of
// starts, the deadlines, failed starts, the stop signal, a judge that stops
// the rest, and a hold-off that never holds the last job back; on a runner
// whose clock moves only when the pool waits, and once over the real
// process set.
#include "book/book_limits.h"
#include "book/run/job_pool.h"
#include "book/run/progress.h"
#include "launch/process_set.h"
#include "support/fake_job_runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

struct Judged {
    size_t job;
    JobEnding ending;
    std::string lastLine; // ending.lastLine, kept
};

// A pool over fake: job j's work names job j, and every judgement is kept;
// verdict decides what the pool does after each.
struct PoolRun {
    JobList jobs;
    std::vector<Judged> judged;
    bool finished = false; // runJobs' result
};

void preparePool(PoolRun *run, size_t count,
                 const std::vector<double> &seconds = {})
{
    run->jobs.count = count;
    run->jobs.work = [](size_t job) { return static_cast<int>(job); };
    run->jobs.seconds = [seconds](size_t job) {
        return job < seconds.size() ? seconds[job] : 0.0;
    };
    run->jobs.judge = [run](size_t job, const JobEnding &ending) {
        run->judged.push_back({job, ending, ending.lastLine});
        return jobsGoOn;
    };
    run->jobs.recheckSeconds = 0.5;
}

void runPool(PoolRun *run, FakeRunner *fake)
{
    run->finished = runJobs(fakeJobRunner(fake), run->jobs);
}

FakeJob exitsWith(double seconds, int code, const char *line = "")
{
    return {seconds, {false, code}, line};
}

std::vector<size_t> judgedJobs(const PoolRun &run)
{
    std::vector<size_t> jobs;
    for (const Judged &each : run.judged)
        jobs.push_back(each.job);
    return jobs;
}

struct Start {
    size_t job;
    size_t slot;
    double at;
};

std::vector<Start> startsOf(const FakeRunner &fake)
{
    std::vector<Start> starts;
    for (const FakeCall &call : fakeCallsOf(fake, fakeStart))
        starts.push_back({call.job, call.slot, call.at});
    return starts;
}

void expectStarts(const FakeRunner &fake, const std::vector<Start> &expected)
{
    const std::vector<Start> starts = startsOf(fake);
    ASSERT_EQ(starts.size(), expected.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i].job, expected[i].job) << "start " << i;
        EXPECT_EQ(starts[i].slot, expected[i].slot) << "start " << i;
        EXPECT_DOUBLE_EQ(starts[i].at, expected[i].at) << "start " << i;
    }
}

TEST(JobPool, JobsStartInOrderInTheFreeSlotsAndEachIsJudgedOnce)
{
    FakeRunner fake =
        makeFakeRunner(2, {exitsWith(3, 0, "zero"), exitsWith(1, 1, "one"),
                           exitsWith(1, 3, "two"), exitsWith(5, 0, "three"),
                           exitsWith(1, 0, "")});
    PoolRun run;
    preparePool(&run, 5);
    runPool(&run, &fake);
    EXPECT_TRUE(run.finished);
    expectStarts(fake, {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 1, 2}, {4, 0, 3}});
    EXPECT_EQ(judgedJobs(run), (std::vector<size_t>{1, 2, 0, 4, 3}));
    for (const Judged &each : run.judged) {
        const FakeJob &plan = fake.script[each.job];
        EXPECT_EQ(each.ending.kind, jobEnded) << "job " << each.job;
        EXPECT_FALSE(each.ending.end.signaled) << "job " << each.job;
        EXPECT_EQ(each.ending.end.code, plan.end.code) << "job " << each.job;
        EXPECT_EQ(each.lastLine, plan.lastLine) << "job " << each.job;
        EXPECT_DOUBLE_EQ(each.ending.seconds, plan.seconds)
            << "job " << each.job;
    }
    // Without deadlines, hold-off or status line, a wait lasts until a
    // worker ends: nothing wakes the book for nothing.
    for (const FakeCall &wait : fakeCallsOf(fake, fakeWait))
        EXPECT_EQ(wait.timeoutMs, -1) << "at " << wait.at;
    EXPECT_TRUE(fakeCallsOf(fake, fakeStop).empty());
}

TEST(JobPool, ALateJobIsStoppedAtItsTimeAndJudgedThenOnly)
{
    // Job 0 hangs past its 10 s; job 1 ends within its own; job 2, started
    // in job 1's slot, has no limit and outlives job 0's deadline.
    FakeRunner fake = makeFakeRunner(
        2, {exitsWith(100, 0), exitsWith(4, 0), exitsWith(20, 0, "slow")});
    PoolRun run;
    preparePool(&run, 3, {10, 10, 0});
    runPool(&run, &fake);
    EXPECT_TRUE(run.finished);
    const std::vector<FakeCall> stops = fakeCallsOf(fake, fakeStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].job, 0u);
    EXPECT_GE(stops[0].at, 10.0);
    EXPECT_LT(stops[0].at, 10.01); // the wait ends as the time is up
    ASSERT_EQ(judgedJobs(run), (std::vector<size_t>{1, 0, 2}));
    const JobEnding &late = run.judged[1].ending;
    EXPECT_EQ(late.kind, jobLate);
    EXPECT_DOUBLE_EQ(late.limit, 10);
    EXPECT_GE(late.seconds, 10);
    // Job 2 had no limit: it ran its 20 s from its start at 4 s.
    EXPECT_EQ(run.judged[2].ending.kind, jobEnded);
    EXPECT_EQ(run.judged[2].lastLine, "slow");
}

TEST(JobPool, AFarDeadlineIsWaitedForInWaitsOfAnHourAtMost)
{
    FakeRunner fake = makeFakeRunner(1, {exitsWith(5000, 0)});
    PoolRun run;
    preparePool(&run, 1, {8000});
    runPool(&run, &fake);
    const std::vector<FakeCall> waits = fakeCallsOf(fake, fakeWait);
    ASSERT_EQ(waits.size(), 2u);
    for (const FakeCall &wait : waits)
        EXPECT_EQ(wait.timeoutMs,
                  static_cast<int>(longestWaitSeconds * 1000) + 1);
    ASSERT_EQ(run.judged.size(), 1u);
    EXPECT_EQ(run.judged[0].ending.kind, jobEnded);
    EXPECT_TRUE(fakeCallsOf(fake, fakeStop).empty());
}

TEST(JobPool, AStartThatFailsWaitsForARunningJobOrGivesTheJobUp)
{
    const struct {
        const char *name;
        size_t slots;
        std::vector<int> startErrors;
        std::vector<Start> starts;
        std::vector<size_t> judged;
        size_t notStarted; // the job given up, or jobs' count for none
    } cases[] = {
        // Job 1 cannot start beside job 0: it starts once job 0 has ended
        // and freed what the system lacked, in the slot that freed.
        {"beside a running job",
         2,
         {0, EAGAIN},
         {{0, 0, 0}, {1, 0, 5}, {2, 1, 5}},
         {0, 1, 2},
         3},
        // Nothing runs that could free anything: job 0 is given up with the
        // reason, and the next job starts in its place.
        {"with none running",
         1,
         {EMFILE},
         {{1, 0, 0}, {2, 0, 1}},
         {0, 1, 2},
         0},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        FakeRunner fake = makeFakeRunner(
            test.slots, {exitsWith(5, 0), exitsWith(1, 0), exitsWith(1, 0)});
        fake.startErrors = test.startErrors;
        PoolRun run;
        preparePool(&run, 3);
        runPool(&run, &fake);
        EXPECT_TRUE(run.finished);
        expectStarts(fake, test.starts);
        EXPECT_EQ(judgedJobs(run), test.judged);
        for (const Judged &each : run.judged)
            if (each.job == test.notStarted) {
                EXPECT_EQ(each.ending.kind, jobNotStarted);
                EXPECT_EQ(each.ending.error, test.startErrors[0]);
            } else {
                EXPECT_EQ(each.ending.kind, jobEnded) << "job " << each.job;
            }
    }
}

TEST(JobPool, AStopSignalEndsTheRunWithTheWorkersLeftToTheCaller)
{
    FakeRunner fake = makeFakeRunner(2, {exitsWith(10, 0), exitsWith(1, 0),
                                         exitsWith(10, 0), exitsWith(10, 0)});
    fake.stopSignalAtWait = 2;
    PoolRun run;
    preparePool(&run, 4);
    runPool(&run, &fake);
    EXPECT_FALSE(run.finished);
    // Job 1 ended before the signal; job 2 took its slot; nothing after.
    expectStarts(fake, {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}});
    EXPECT_EQ(judgedJobs(run), (std::vector<size_t>{1}));
    EXPECT_EQ(fakeCallsOf(fake, fakeWait).size(), 2u);
    EXPECT_TRUE(fakeCallsOf(fake, fakeStop).empty());
}

TEST(JobPool, AJudgeThatStopsTheRunStopsTheRunningJobsUnjudged)
{
    const struct {
        const char *name;
        std::vector<double> seconds; // job 1's limit makes it late
        JobEndKind stopsOn;
    } cases[] = {
        {"a failed job", {}, jobEnded},
        {"a late job", {0, 0.5, 0}, jobLate},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        FakeRunner fake =
            makeFakeRunner(3, {exitsWith(5, 0), exitsWith(1, 1, "broken"),
                               exitsWith(10, 0), exitsWith(1, 0)});
        PoolRun run;
        preparePool(&run, 4, test.seconds);
        run.jobs.judge = [&run](size_t job, const JobEnding &ending) {
            run.judged.push_back({job, ending, ending.lastLine});
            return job == 1 ? jobsStop : jobsGoOn;
        };
        runPool(&run, &fake);
        EXPECT_TRUE(run.finished);
        ASSERT_EQ(judgedJobs(run), (std::vector<size_t>{1}));
        EXPECT_EQ(run.judged[0].ending.kind, test.stopsOn);
        // Job 3 never starts; jobs 0 and 2 are stopped when job 1 is
        // judged, and job 1 itself when it was late.
        expectStarts(fake, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}});
        const double judgedAt = test.stopsOn == jobLate ? 0.501 : 1.0;
        std::vector<size_t> stopped;
        for (const FakeCall &stop : fakeCallsOf(fake, fakeStop)) {
            stopped.push_back(stop.job);
            EXPECT_DOUBLE_EQ(stop.at, judgedAt) << "job " << stop.job;
        }
        const std::vector<size_t> expected = test.stopsOn == jobLate
                                                 ? std::vector<size_t>{1, 0, 2}
                                                 : std::vector<size_t>{0, 2};
        EXPECT_EQ(stopped, expected);
    }
}

TEST(JobPool, AHeldJobWaitsForTheNextRoundAndIsAskedAgainSoon)
{
    // Room for one job at a time: the second waits while the first runs.
    FakeRunner fake =
        makeFakeRunner(2, {exitsWith(2, 0), exitsWith(2, 0), exitsWith(2, 0)});
    PoolRun run;
    preparePool(&run, 3);
    size_t rounds = 0;
    std::vector<std::pair<size_t, size_t>> asked; // job, running
    run.jobs.roundBegins = [&rounds] { ++rounds; };
    run.jobs.mayStart = [&asked](size_t job, size_t running) {
        asked.push_back({job, running});
        return running == 0;
    };
    runPool(&run, &fake);
    EXPECT_TRUE(run.finished);
    expectStarts(fake, {{0, 0, 0}, {1, 0, 2}, {2, 0, 4}});
    EXPECT_EQ(judgedJobs(run), (std::vector<size_t>{0, 1, 2}));
    const std::vector<FakeCall> waits = fakeCallsOf(fake, fakeWait);
    // While a job is held the wait ends within recheckSeconds; once none
    // is left to start, it lasts until the last job ends.
    ASSERT_GE(waits.size(), 2u);
    for (size_t i = 0; i + 1 < waits.size(); ++i)
        EXPECT_EQ(waits[i].timeoutMs, 501) << "at " << waits[i].at;
    EXPECT_DOUBLE_EQ(waits.back().at, 4);
    EXPECT_EQ(waits.back().timeoutMs, -1);
    // Every round reads afresh what holds the jobs back.
    EXPECT_EQ(rounds, waits.size() + 1);
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0], (std::pair<size_t, size_t>{0, 0}));
    EXPECT_EQ(asked[1], (std::pair<size_t, size_t>{1, 1}));
}

TEST(JobPool, WithNoneRunningAJobStartsWhateverTheHoldOffSays)
{
    FakeRunner fake =
        makeFakeRunner(2, {exitsWith(1, 0), exitsWith(1, 0), exitsWith(1, 0)});
    PoolRun run;
    preparePool(&run, 3);
    run.jobs.mayStart = [](size_t, size_t) { return false; };
    runPool(&run, &fake);
    EXPECT_TRUE(run.finished);
    expectStarts(fake, {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}});
    for (const FakeCall &start : fakeCallsOf(fake, fakeStart))
        EXPECT_EQ(start.busy, 1u) << "job " << start.job;
    EXPECT_EQ(judgedJobs(run), (std::vector<size_t>{0, 1, 2}));
}

TEST(JobPool, AStatusLineIsRedrawnAfterEveryWaitOfAtMostItsInterval)
{
    FakeRunner fake = makeFakeRunner(1, {exitsWith(1, 0)});
    PoolRun run;
    preparePool(&run, 1, {0.625});
    size_t redraws = 0;
    run.jobs.redraw = [&redraws] { ++redraws; };
    runPool(&run, &fake);
    const std::vector<FakeCall> waits = fakeCallsOf(fake, fakeWait);
    // 0.25, 0.5, then the deadline at 0.625 s, sooner than the next draw;
    // then the stopped worker's end.
    ASSERT_EQ(waits.size(), 4u);
    EXPECT_EQ(waits[0].timeoutMs, progressIntervalMs);
    EXPECT_EQ(waits[1].timeoutMs, progressIntervalMs);
    EXPECT_EQ(waits[2].timeoutMs, 126);
    EXPECT_EQ(waits[3].timeoutMs, progressIntervalMs);
    EXPECT_EQ(redraws, waits.size());
    ASSERT_EQ(run.judged.size(), 1u);
    EXPECT_EQ(run.judged[0].ending.kind, jobLate);
}

TEST(JobPool, OverTheProcessSetEndsAndLastLinesReachTheJudge)
{
    prepareBookSignals();
    ProcessSet *set = makeProcessSet(2);
    PoolRun run;
    preparePool(&run, 3, {0, 0.2, 0});
    run.jobs.work = [](size_t job) {
        if (job == 1) {
            printf("hanging\n");
            fflush(stdout);
            pause();
        }
        printf("job %zu\n", job);
        return job == 0 ? 0 : 3;
    };
    run.finished = runJobs(processSetRunner(set, 2), run.jobs);
    freeProcessSet(set);
    EXPECT_TRUE(run.finished);
    ASSERT_EQ(run.judged.size(), 3u);
    for (const Judged &each : run.judged)
        switch (each.job) {
        case 0:
        case 2:
            EXPECT_EQ(each.ending.kind, jobEnded);
            EXPECT_EQ(each.ending.end.code, each.job == 0 ? 0 : 3);
            EXPECT_EQ(each.lastLine, "job " + std::to_string(each.job));
            break;
        default:
            EXPECT_EQ(each.ending.kind, jobLate);
            EXPECT_DOUBLE_EQ(each.ending.limit, 0.2);
        }
}

} // namespace

namespace
{

// A worker's closing record reaches its judge apart from its last line;
// a line after the record sets it aside, and a fake without records gives
// none.
TEST(JobPool, TheRecordAWorkerClosesWithReachesTheJudge)
{
    prepareBookSignals();
    ProcessSet *set = makeProcessSet(2);
    PoolRun run;
    preparePool(&run, 2);
    std::vector<std::string> records(2, "unjudged");
    run.jobs.judge = [&run, &records](size_t job, const JobEnding &ending) {
        run.judged.push_back({job, ending, ending.lastLine});
        records[job] = ending.record;
        return jobsGoOn;
    };
    run.jobs.work = [](size_t job) {
        printf("job %zu\n\036page 1 why job %zu failed\n", job, job);
        if (job == 1)
            printf("a line after it\n");
        fflush(stdout);
        return 1;
    };
    run.finished = runJobs(processSetRunner(set, 2), run.jobs);
    freeProcessSet(set);
    EXPECT_TRUE(run.finished);
    ASSERT_EQ(run.judged.size(), 2u);
    EXPECT_EQ(records[0], "\036page 1 why job 0 failed");
    EXPECT_EQ(records[1], "");
    for (const Judged &each : run.judged)
        EXPECT_EQ(each.lastLine, each.job == 0 ? "job 0" : "a line after it");

    FakeJob recorded = exitsWith(1, 1, "last");
    recorded.record = "\036page 1 why";
    FakeRunner fake = makeFakeRunner(1, {recorded});
    JobRunner withoutRecords = fakeJobRunner(&fake);
    withoutRecords.record = nullptr;
    PoolRun plain;
    preparePool(&plain, 1);
    std::string seen = "unjudged";
    plain.jobs.judge = [&seen](size_t, const JobEnding &ending) {
        seen = ending.record;
        return jobsGoOn;
    };
    EXPECT_TRUE(runJobs(withoutRecords, plain.jobs));
    EXPECT_EQ(seen, "");
    FakeRunner again = makeFakeRunner(1, {recorded});
    runPool(&plain, &again);
    EXPECT_EQ(seen, "\036page 1 why");
}

} // namespace
