// The book's process set: work started in slots, their ends told by slot
// with what each wrote last, and a slot's worker stopped with everything
// it started.
#include "launch/process_set.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

struct Ended {
    bool seen = false;
    ChildEnd end = {false, -1};
    std::string last;
};

// Waits for every busy slot's worker to end; what each slot's did.
std::vector<Ended> waitForAll(ProcessSet *set, size_t slots)
{
    std::vector<Ended> ended(slots);
    while (busySlots(set) > 0) {
        if (!waitForWorkers(set, 1000))
            break;
        size_t slot;
        ChildEnd end;
        while (takeEndedWorker(set, &slot, &end)) {
            ended[slot].seen = true;
            ended[slot].end = end;
            ended[slot].last = lastLine(workerOutput(set, slot));
        }
    }
    return ended;
}

TEST(ProcessSet, EachSlotIsToldHowItsWorkEndedAndWhatItSaidLast)
{
    ProcessSet *set = makeProcessSet(3);
    const struct {
        const char *output;
        int status;
    } works[] = {
        {"first\nlast words\n", 0},
        {"a warning without newline", 3},
        {"", 1},
    };
    for (size_t slot = 0; slot < 3; ++slot) {
        const auto &work = works[slot];
        ASSERT_TRUE(startWorker(set, slot, [&work, slot] {
            // Written by both streams, as a worker's messages are.
            fputs(work.output, slot % 2 == 0 ? stdout : stderr);
            return work.status;
        }));
        EXPECT_TRUE(isSlotBusy(set, slot));
    }
    EXPECT_EQ(busySlots(set), 3u);
    const std::vector<Ended> ended = waitForAll(set, 3);
    EXPECT_EQ(busySlots(set), 0u);
    const char *lasts[] = {"last words", "a warning without newline", ""};
    for (size_t slot = 0; slot < 3; ++slot) {
        EXPECT_TRUE(ended[slot].seen) << "slot " << slot;
        EXPECT_FALSE(ended[slot].end.signaled) << "slot " << slot;
        EXPECT_EQ(ended[slot].end.code, works[slot].status) << "slot " << slot;
        EXPECT_EQ(ended[slot].last, lasts[slot]) << "slot " << slot;
        EXPECT_FALSE(isSlotBusy(set, slot));
    }
    freeProcessSet(set);
}

TEST(ProcessSet, AStoppedWorkerEndsByKillWithWhatItStarted)
{
    // As in the book: orphans of the workers are adopted here.
    prepareBookSignals();
    ProcessSet *set = makeProcessSet(2);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The worker starts a process of its own, says so on its output and
    // gives its pid; both wait.
    ASSERT_TRUE(startWorker(set, 1, [&ends] {
        const pid_t started = fork();
        if (started == 0) {
            pause();
            _exit(0);
        }
        printf("waiting\n");
        fflush(stdout);
        if (write(ends[1], &started, sizeof started) != sizeof started)
            return 1;
        pause();
        return 0;
    }));
    close(ends[1]);
    pid_t started = 0;
    ASSERT_EQ(read(ends[0], &started, sizeof started),
              static_cast<ssize_t>(sizeof started));
    close(ends[0]);
    stopWorker(set, 1);
    const std::vector<Ended> ended = waitForAll(set, 2);
    EXPECT_FALSE(ended[0].seen);
    ASSERT_TRUE(ended[1].seen);
    EXPECT_TRUE(ended[1].end.signaled);
    EXPECT_EQ(ended[1].end.code, SIGKILL);
    EXPECT_EQ(ended[1].last, "waiting");
    // The worker's own process went with it, killed; this process adopted
    // it, and has reaped it already unless that is left to this wait.
    alarm(10); // a process that outlived its worker would hold the test
    int status = 0;
    const pid_t waited = waitpid(started, &status, 0);
    alarm(0);
    if (waited == started)
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    else
        EXPECT_EQ(errno, ECHILD);
    freeProcessSet(set);
}

TEST(ProcessSet, TheWaitEndsWhenTheTimeIsSurelyUp)
{
    const struct {
        int limitMs;
        double secondsLeft;
        int ms;
    } cases[] = {
        {-1, 0.5, 501},             // rounded up past the deadline
        {100, 0.5, 100},            // a sooner wait stays
        {1000, 0.5, 501},           // a later one gives way
        {-1, -3, 0},                // a time already up: no wait
        {10, 0, 0},                 // up now, whatever the limit
        {-1, 1e9, 3600 * 1000 + 1}, // at most the longest wait
    };
    for (const auto &test : cases)
        EXPECT_EQ(earlierWaitMs(test.limitMs, test.secondsLeft, 3600), test.ms)
            << test.limitMs << " ms, " << test.secondsLeft << " s left";
}

} // namespace
