// twoply-book stopped by a signal in the middle of a run, and started with
// a signal ignored: the encoders and the join it started stop with it, the
// book it would replace stays, nothing is left behind.
#include "support/book_pages.h"
#include "support/book_processes.h"
#include "support/djvu_tools.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace
{

TEST(BookSignals, InterruptStopsEncodersAndKeepsTheOldBook)
{
    REQUIRE_DJVU_TOOLS();
    // What hangs when the signal comes: the encoders of the first pages,
    // or the join once every page is done.
    const struct {
        int signal;
        const char *program;
    } cases[] = {{SIGINT, "csepdjvu"},
                 {SIGTERM, "csepdjvu"},
                 {SIGQUIT, "csepdjvu"},
                 {SIGHUP, "djvm"}};
    for (const auto &test : cases) {
        SCOPED_TRACE(std::string(strsignal(test.signal)) + ", " + test.program);
        WorkDir dir;
        drawPages(dir, fivePages);
        writeFile(dir.file("book.djvu"), "the previous book");
        // The program says it runs with its pid, and hangs.
        const std::string bin = fakeProgram(
            dir, test.program,
            "echo $$ >> " + dir.file("hanging") + "\nexec sleep 60\n");
        const std::vector<std::string> before = entriesOf(dir.path);
        const StartedBook started =
            startBook(dir, {"-j", "2", "-o", "book.djvu", "fg", "bg"}, bin,
                      BookErrors::pipe);
        ASSERT_GT(started.pid, 0);
        ASSERT_TRUE(waitForFile(dir.file("hanging")));
        usleep(100000);
        kill(started.pid, test.signal);
        std::string err;
        EXPECT_EQ(finishBook(started, &err), 128 + test.signal) << err;
        EXPECT_NE(err.find("twoply-book: stopped by SIG"), std::string::npos)
            << err;
        EXPECT_EQ(readFile(dir.file("book.djvu")), "the previous book");
        std::vector<std::string> after = entriesOf(dir.path);
        after.erase(std::remove(after.begin(), after.end(), "hanging"),
                    after.end());
        EXPECT_EQ(after, before) << "temporary files left behind";
        std::istringstream pids(readFile(dir.file("hanging")));
        for (pid_t pid; pids >> pid;)
            EXPECT_NE(kill(pid, 0), 0)
                << test.program << " " << pid << " still runs";
    }
}

TEST(BookSignals, SignalIgnoredAtTheStartStaysIgnored)
{
    REQUIRE_DJVU_TOOLS();
    for (const int ignored : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(ignored));
        WorkDir dir;
        drawPages(dir, fivePages);
        // The encoders send themselves the signal too, which they must
        // survive, and wait for the test's go.
        const std::string bin =
            fakeProgram(dir, "csepdjvu",
                        "echo $$ >> " + dir.file("hanging") + "\nkill -" +
                            sigabbrev_np(ignored) + " $$\nwhile [ ! -e " +
                            dir.file("go") + " ]; do sleep 0.01; done\nexec " +
                            findTool("csepdjvu") + " \"$@\"\n");
        const StartedBook started =
            startBook(dir, {"-j", "2", "-o", "book.djvu", "fg", "bg"}, bin,
                      BookErrors::pipe, ignored);
        ASSERT_GT(started.pid, 0);
        ASSERT_TRUE(waitForFile(dir.file("hanging")));
        kill(started.pid, ignored);
        usleep(100000);
        writeFile(dir.file("go"), "");
        std::string err;
        EXPECT_EQ(finishBook(started, &err), 0) << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(bookPageCount(dir), 5);
    }
}

} // namespace
