// A book whose page names fill more than one djvm command's arguments is
// joined in rounds of batches; every page keeps its name in the book, the
// last one too when it is left alone in the last batch of a round.  The
// built twoply-book with the real DjVu tools.
#include "book/book_records.h"
#include "book/join/join_batches.h"
#include "book/join/join_pages.h"
#include "launch/processes.h"
#include "support/book_pages.h"
#include "support/book_processes.h"
#include "support/djvu_tools.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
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

// A one-page DjVu file made by cjb2 from an 8 x 8 mask, as folder/name.
bool writeDjvuPage(const WorkDir &dir, const std::string &name)
{
    std::ofstream mask(dir.file("mask.pbm"), std::ios::binary);
    mask << "P4\n8 8\n" << std::string(8, '\x5a');
    mask.close();
    return runCommand(dir, findTool("cjb2"), {"mask.pbm", name}).status == 0;
}

std::string fileText(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// joinPagesIntoBook with standard error written to errFile.
StepEnd joinWithErrorsIn(const PageJoin &join, const std::string &errFile)
{
    fflush(stderr);
    const int saved = dup(2);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    close(err);
    Progress progress;
    startProgress(&progress, join.made.size(), false);
    const StepEnd end = joinPagesIntoBook(join, &progress);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return end;
}

// The made pages, one left out, joined in order under their names in the
// book with the book's data; and each step that fails prints the one line
// that the book is not written, leaving no book.
TEST(BookJoin, TheMadePagesJoinedOrOneLineWhyNot)
{
    REQUIRE_DJVU_TOOLS();
    if (findTool("cjb2").empty()) {
        GTEST_SKIP() << "cjb2 (djvulibre-bin) is not installed";
    }
    const struct {
        const char *name;
        const char *joiner;    // a fake djvm's body, or null for the real one
        const char *editor;    // a fake djvused's body, or null
        bool removeMade;       // the first page's file is gone
        const char *lineStart; // after "twoply-book: OUT not written: "; null
                               // for a book written
    } cases[] = {
        {"joined", nullptr, nullptr, false, nullptr},
        {"djvm fails", "echo 'djvm: no room' >&2; exit 10", nullptr, false,
         "djvm ended with status 10: "},
        {"djvused fails", nullptr, "echo 'djvused: broken' >&2; exit 10", false,
         "djvused ended with status 10: "},
        {"a page's file is gone", nullptr, nullptr, true,
         "No such file or directory"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        WorkDir dir;
        const std::string folder = dir.file("private");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        std::vector<BookPage> pages(3);
        const char *names[] = {"a", "b", "c"};
        for (size_t i = 0; i < 3; ++i) {
            pages[i].label = pages[i].name = names[i];
            ASSERT_EQ(mkdir((folder + "/00000" + std::to_string(i + 1)).c_str(),
                            0700),
                      0);
        }
        pages[2].title = "iii";
        ASSERT_TRUE(writeDjvuPage(dir, "private/000001/page.djvu"));
        ASSERT_TRUE(writeDjvuPage(dir, "private/000003/page.djvu"));
        if (test.removeMade) {
            ASSERT_EQ(unlink((folder + "/000001/page.djvu").c_str()), 0);
        }
        BookTools tools = {findTool("csepdjvu"), findTool("djvm"),
                           findTool("djvused")};
        if (test.joiner != nullptr)
            tools.joiner = fakeProgram(dir, "djvm", test.joiner) + "/djvm";
        if (test.editor != nullptr)
            tools.editor =
                fakeProgram(dir, "djvused", test.editor) + "/djvused";
        BookData data{};
        data.meta[0] = "title=Joined";
        data.metaCount = 1;
        const std::string book = dir.file("book.djvu");
        PageJoin join;
        join.output = book.c_str();
        join.folder = folder;
        join.tools = &tools;
        join.pageTimeout = 0;
        join.data = &data;
        join.pages = &pages;
        join.made = {"000001/page.djvu", "", "000003/page.djvu"};
        join.part = nullptr;
        const StepEnd end = joinWithErrorsIn(join, dir.file("err.txt"));
        const std::string err = fileText(dir.file("err.txt"));
        if (test.lineStart == nullptr) {
            EXPECT_EQ(end, stepDone);
            EXPECT_EQ(err, "");
            EXPECT_EQ(bookPageNames(dir, "book.djvu"),
                      (std::vector<std::string>{"a.djvu", "c.djvu"}));
            const ToolRun meta = runCommand(dir, findTool("djvused"),
                                            {"book.djvu", "-e", "print-meta"});
            EXPECT_EQ(meta.out, "title\t\"Joined\"\n");
            // The title goes with the page it was given to, which is
            // second in the book now that b is left out.
            const ToolRun listing =
                runCommand(dir, findTool("djvused"), {"book.djvu", "-e", "ls"});
            const size_t third = listing.out.find("c.djvu");
            ASSERT_NE(third, std::string::npos) << listing.out;
            EXPECT_EQ(listing.out.substr(third,
                                         listing.out.find('\n', third) - third),
                      "c.djvu T=iii")
                << listing.out;
            continue;
        }
        EXPECT_EQ(end, stepFailed);
        const std::string head =
            "twoply-book: " + book + " not written: " + test.lineStart;
        EXPECT_EQ(err.compare(0, head.size(), head), 0) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(access(book.c_str(), F_OK), -1);
    }
}

// A book of one page keeps its page's name whatever the page's shape: a
// strip too long for the usual thumbnail gets one of another width, or
// none, and its page still decodes to what was drawn.
TEST(BookJoin, AOnePageBookOfAStripKeepsItsNameAndDecodes)
{
    REQUIRE_DJVU_TOOLS();
    const struct {
        unsigned width;
        unsigned height;
    } strips[] = {
        {3000, 20}, // a thumbnail 128 wide would have no row
        {257, 2},   // nor one here, by a hair
        {3000, 5},  // too wide for a thumbnail of any width
        {1, 1000},  // 128 wide, too many rows for one
        {1, 3000},  // too tall for a thumbnail of any width
    };
    for (const auto &strip : strips) {
        SCOPED_TRACE(std::to_string(strip.width) + "x" +
                     std::to_string(strip.height));
        WorkDir dir;
        ASSERT_EQ(mkdir(dir.file("d").c_str(), 0700), 0);
        Image page(newBitonal(strip.width, strip.height, false));
        for (unsigned x = 0; x < strip.width; ++x)
            for (unsigned y = 0; y < strip.height; ++y)
                setBit(page.get(), x, y, (x + 2 * y) % 5 == 0);
        ASSERT_FALSE(
            saveImage(page.get(), dir.file("d"), "p1.png", FIF_PNG).empty());
        const ToolRun run =
            runCommand(dir, TWOPLY_BOOK_BINARY, {"-o", "b.djvu", "d"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(bookPageNames(dir, "b.djvu"),
                  std::vector<std::string>{"p1.djvu"});
        const Netpbm mask = decodeWithDdjvu(dir, "b.djvu", {"-format=pbm"});
        ASSERT_TRUE(mask.ok);
        EXPECT_EQ(mask.width, strip.width);
        EXPECT_EQ(mask.height, strip.height);
        EXPECT_TRUE(maskBits(mask) == paintedPixels(page.get()));
    }
}

} // namespace
