// FIFOs and devices where pages are looked for: a folder's are no pages and
// are said so with -v, and a list that names one is refused before any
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

} // namespace
