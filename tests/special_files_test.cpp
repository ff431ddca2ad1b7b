// FIFOs and devices where pages are looked for: a folder's are no pages and
// are reported so with -v, and a list that names one is refused before any
// page starts, instead of a worker waiting on it until its time runs out.
#include "support/djvu_tools.h"
#include "support/scan_inputs.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(SpecialFiles, FifosAndDevicesAreNoPages)
{
    REQUIRE_DJVU_TOOLS();
    const std::string notRegular =
        "not a regular file (a device, a FIFO or a socket)";
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::string line; // a line of standard error
    };
    const Case cases[] = {
        {"a FIFO in the folder, skipped",
         {"-v", "--page-timeout", "1", "-o", "book.djvu", "fg"},
         0,
         "twoply-book: fg/p2.png: skipped: " + notRegular + "\n"},
        {"a FIFO in a list",
         {"--page-timeout", "1", "-o", "book.djvu", "--list", "fifo.txt"},
         1,
         "twoply-book: fifo.txt:2: fg/p2.png: " + notRegular + ": no page\n"},
        {"a FIFO as a list's background",
         {"--page-timeout", "1", "-o", "book.djvu", "--list", "behind.txt"},
         1,
         "twoply-book: behind.txt:1: fg/p2.png: " + notRegular + ": no page\n"},
        {"a device in a list",
         {"--page-timeout", "1", "-o", "book.djvu", "--list", "device.txt"},
         1,
         "twoply-book: device.txt:1: /dev/zero: " + notRegular + ": no page\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        ASSERT_EQ(mkdir(dir.file("fg").c_str(), 0755), 0);
        Image page(whitePage(40, 30));
        ASSERT_FALSE(
            saveImage(page.get(), dir.file("fg"), "p1.png", FIF_PNG).empty());
        ASSERT_EQ(mkfifo(dir.file("fg/p2.png").c_str(), 0644), 0);
        writeFile(dir.file("fifo.txt"), "fg/p1.png\nfg/p2.png\n");
        writeFile(dir.file("behind.txt"), "fg/p1.png\tfg/p2.png\n");
        writeFile(dir.file("device.txt"), "/dev/zero\n");
        const ToolRun run = runBook(dir, c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(contains(run.err, c.line)) << run.err;
        EXPECT_EQ(pathExists(dir.file("book.djvu")), c.status == 0);
    }
}

// A list or an outline may come from a pipe: a shell's <(...), or a FIFO.
// It is read as it comes, each wait for its data bound, so that a writer
// that is stuck, or none at all, ends the book with a line naming the
// file instead of a wait without end.  A list from a pipe has no folder of
// its own: its relative paths are from the working folder, where the
// command that wrote it ran.
// twoply opens no FIFO as an image: with no writer the open would wait
// for ever, past any bound on processor time.
TEST(SpecialFiles, TwoplyRefusesAFifoAsEitherImage)
{
    for (const bool asForeground : {true, false}) {
        SCOPED_TRACE(asForeground ? "as foreground" : "as background");
        WorkDir dir;
        writeUsualInputs(dir);
        writeFakeEncoder(dir);
        ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
        const ToolRun run =
            runTool(dir, {asForeground ? "pipe.png" : "page.png",
                          asForeground ? "back.png" : "pipe.png", "2"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "File \"pipe.png\" is not a regular file (a "
                           "device, a FIFO or a socket).\n");
        EXPECT_FALSE(encoderRan(dir));
        EXPECT_FALSE(pathExists(dir.file("output.sep")));
    }
}

TEST(SpecialFiles, ListsAndOutlinesFromPipesAreReadWithinAWait)
{
    REQUIRE_DJVU_TOOLS();
    const std::string givenUp =
        ": nothing to read for 10 s: whatever writes it is stuck or was "
        "never started\n";
    struct Case {
        const char *what;
        std::string script; // run by bash, the book as "$0"
        int status;
        // Status 0: what the book's outline holds (a link to page 2, or
        // nothing); 1: the file the line names.
        std::string named;
    };
    const std::string pages = "printf 'fg/p1.png\\nfg/p2.png\\n'";
    const Case cases[] = {
        {"a list from a pipe, its paths from the working folder",
         "exec \"$0\" -o book.djvu --list <(" + pages + ")", 0, ""},
        {"a list and an outline from pipes that take a while",
         "exec \"$0\" -o book.djvu --list <(sleep 1; " + pages +
             ") --outline <(sleep 2; printf 'One 1\\nTwo 2\\n')",
         0, "\"#p2.djvu\""},
        {"a FIFO no one writes to, as the list",
         "exec \"$0\" -o book.djvu --list list.fifo", 1, "list.fifo"},
        {"an outline from a pipe whose writer stays silent",
         "\"$0\" -o book.djvu --outline <(exec sleep 60 2>/dev/null) fg\n"
         "status=$?\nkill $!\nexit $status",
         1, "/dev/fd/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        ASSERT_EQ(mkdir(dir.file("fg").c_str(), 0755), 0);
        Image page(whitePage(40, 30));
        for (const char *name : {"p1.png", "p2.png"})
            ASSERT_FALSE(
                saveImage(page.get(), dir.file("fg"), name, FIF_PNG).empty());
        ASSERT_EQ(mkfifo(dir.file("list.fifo").c_str(), 0644), 0);
        const ToolRun run =
            runCommand(dir, "bash", {"-c", c.script, TWOPLY_BOOK_BINARY});
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(bookPageNames(dir, "book.djvu"),
                      (std::vector<std::string>{"p1.djvu", "p2.djvu"}));
            const ToolRun outline = runCommand(
                dir, "djvused", {"-u", "book.djvu", "-e", "print-outline"});
            if (c.named.empty())
                EXPECT_EQ(outline.out, "");
            else
                EXPECT_TRUE(contains(outline.out, c.named)) << outline.out;
            continue;
        }
        const std::string head = "twoply-book: " + c.named;
        EXPECT_EQ(run.err.compare(0, head.size(), head), 0) << run.err;
        EXPECT_TRUE(run.err.size() > givenUp.size() &&
                    run.err.compare(run.err.size() - givenUp.size(),
                                    givenUp.size(), givenUp) == 0)
            << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_FALSE(pathExists(dir.file("book.djvu")));
    }
}

} // namespace
