// A book whose page names fill more than one djvm command's arguments is
// joined in rounds of batches; every page keeps its name in the book, the
// last one too when it is left alone in the last batch of a round.  The
// built twoply-book with the real DjVu tools.
#include "book/join/join_batches.h"
#include "launch/processes.h"
#include "support/book_processes.h"
#include "support/djvu_tools.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// smallStack, and an environment of the search path of Debian's DjVu tools
// and the locale the book starts them in: the room the book finds is then
// the room found here.
bool fewArguments(const void *)
{
    return smallStack(nullptr) && clearenv() == 0 &&
           setenv("PATH", "/usr/bin:/bin", 1) == 0 &&
           setenv("LC_ALL", "C.UTF-8", 1) == 0;
}

// Page n's name: long, so that a few hundred fill the arguments.
std::string pageName(size_t n)
{
    char number[8];
    snprintf(number, sizeof number, "p%03zu-", n);
    return number + std::string(236, 'x');
}

// The file the join names page n by: its folder and its name.
std::string joinedFile(size_t n)
{
    char folder[16];
    snprintf(folder, sizeof folder, "%06zu/", n);
    return folder + pageName(n) + ".djvu";
}

// The fewest pages whose join leaves the last page alone in the last
// batch, as the book cuts them under fewArguments (worked out in a child
// that has its limits and environment); 0 when none up to 2000.
size_t pagesLeavingTheLastAlone()
{
    int ends[2];
    if (pipe(ends) != 0)
        return 0;
    const pid_t child = fork();
    if (child == 0) {
        size_t found = 0;
        if (fewArguments(nullptr)) {
            const size_t room = argumentRoom();
            std::vector<std::string> files;
            for (size_t n = 1; n <= 2000 && found == 0; ++n) {
                files.push_back(joinedFile(n));
                const std::vector<size_t> batches = joinBatches(files, room);
                if (batches.size() >= 2 &&
                    batches.back() - batches[batches.size() - 2] == 1)
                    found = n;
            }
        }
        const ssize_t wrote = write(ends[1], &found, sizeof found);
        _exit(wrote == static_cast<ssize_t>(sizeof found) ? 0 : 1);
    }
    close(ends[1]);
    size_t found = 0;
    if (child < 0 || read(ends[0], &found, sizeof found) != sizeof found)
        found = 0;
    close(ends[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return found;
}

TEST(BookJoin, APageLeftAloneInTheLastBatchKeepsItsName)
{
    REQUIRE_DJVU_TOOLS();
    const size_t count = pagesLeavingTheLastAlone();
    ASSERT_GT(count, 2u);
    WorkDir dir;
    ASSERT_EQ(mkdir(dir.file("fg").c_str(), 0700), 0);
    Image seed(newBitonal(16, 12, false));
    for (unsigned x = 0; x < 16; ++x)
        setBit(seed.get(), x, x % 12, true);
    const std::string seedFile =
        saveImage(seed.get(), dir.path, "seed.png", FIF_PNG);
    ASSERT_FALSE(seedFile.empty());
    for (size_t n = 1; n <= count; ++n)
        ASSERT_EQ(link(seedFile.c_str(),
                       dir.file("fg/" + pageName(n) + ".png").c_str()),
                  0);
    const ToolRun run =
        runCommandPrepared(dir, TWOPLY_BOOK_BINARY, {"-o", "book.djvu", "fg"},
                           fewArguments, nullptr);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> listed = bookPageNames(dir, "book.djvu");
    ASSERT_EQ(listed.size(), count);
    for (size_t n = 1; n <= count; ++n)
        EXPECT_EQ(listed[n - 1], pageName(n) + ".djvu") << "page " << n;
}

} // namespace
