// twoply-book's status line: shown on a terminal (a pseudo-terminal here)
// and never on a pipe; -v's lines for each page instead.
#include "support/book_pages.h"
#include "support/book_processes.h"
#include "support/djvu_tools.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

namespace
{

// Runs twoply-book four times over the same pages and compares what reaches standard error. Two
// runs write to a pseudo-terminal, one of five pages and one of a single page, and must show the
// status line and the summary. The third writes to a pipe and must stay silent; the fourth adds -v
// and must give lines for pages without a status line.
TEST(BookProgress, StatusLineOnATerminalOnly)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, fivePages);
    // The script holds the full path from findTool, so it starts the real encoder and cannot find
    // itself on the search path.
    const std::string bin = fakeProgram(
        dir, "csepdjvu", "exec " + findTool("csepdjvu") + " \"$@\"\n");
    const StartedBook onTerminal =
        startBook(dir, {"-j", "2", "-o", "book.djvu", "fg", "bg"}, bin,
                  BookErrors::terminal);
    ASSERT_GT(onTerminal.pid, 0);
    std::string shown;
    EXPECT_EQ(finishBook(onTerminal, &shown), 0) << shown;
    // The carriage return marks a line redrawn in place, and "5 of 5" shows that the count reached
    // its end.
    EXPECT_NE(shown.find("\rtwoply-book: 5 of 5 pages, "), std::string::npos)
        << shown;
    EXPECT_NE(shown.find(" pages/s"), std::string::npos);
    EXPECT_NE(shown.find("twoply-book: book.djvu: 5 pages, "),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(" bytes a page, "), std::string::npos);

    // One page is one page, on the status line and in the summary.
    const StartedBook onePage =
        startBook(dir, {"--pages", "2", "-o", "book.djvu", "fg", "bg"}, bin,
                  BookErrors::terminal);
    ASSERT_GT(onePage.pid, 0);
    std::string single;
    EXPECT_EQ(finishBook(onePage, &single), 0) << single;
    EXPECT_NE(single.find("\rtwoply-book: 1 of 1 page, "), std::string::npos)
        << single;
    EXPECT_NE(single.find("twoply-book: book.djvu: 1 page, "),
              std::string::npos)
        << single;

    const StartedBook onPipe = startBook(
        dir, {"-j", "2", "-o", "book.djvu", "fg", "bg"}, bin, BookErrors::pipe);
    std::string piped;
    EXPECT_EQ(finishBook(onPipe, &piped), 0);
    // Without -v even the summary is left out on a pipe.
    EXPECT_EQ(piped, "");

    const ToolRun verbose = runBook(dir, {"-v", "-o", "book.djvu", "fg", "bg"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.err.find('\r'), std::string::npos);
    for (const char *page : {"p1.png: ", "p3.png: ", "p5.png: "})
        EXPECT_NE(verbose.err.find(page), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("twoply-book: book.djvu: 5 pages, "),
              std::string::npos);
}

} // namespace
