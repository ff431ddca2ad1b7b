// twoply-book's failures from the outside: stand-in encoders and joiners
// earlier on the search path where a failure must be staged, bad options,
// a process limit, page ranges and limits, long and nameless folders, a
// small file system that fills up or refuses writes, and each page's load
// under twoply's bounds.  Each is said clearly and leaves nothing behind.
#include "book/pages/page_list.h"
#include "support/book_pages.h"
#include "support/crafted_images.h"
#include "support/djvu_tools.h"
#include "support/peak_memory_run.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// ---- failures ---------------------------------------------------------------

// Settings (NAME=value) of twoply-book's environment.
using Settings = std::vector<std::string>;

struct FailureCase {
    const char *what;
    // Stages the failure in dir; returns the settings it needs, such as a
    // search path with stand-ins.
    std::function<Settings(const WorkDir &)> stage;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> messages; // each must appear on stderr
    int bookPages;                     // pages of book.djvu; -1: no book
};

// An encoder that fails on page p3 only, and runs the real one otherwise.
Settings failingOnP3(const WorkDir &dir, const std::string &failure)
{
    const std::string bin =
        fakeProgram(dir, "csepdjvu",
                    "if [ \"$(basename \"$PWD\")\" = " + pageFolderNameOf(3) +
                        " ]; then\n" + failure + "\nfi\nexec " +
                        findTool("csepdjvu") + " \"$@\"\n");
    return {searchPathFirst(bin)};
}

// Page p2 whose foreground is not an image, and what is said of it.
Settings damagedP2(const WorkDir &dir)
{
    writeFile(dir.file("fg/p2.png"), "not an image");
    return Settings();
}

const std::string unreadableP2 = "p2.png: " + notReadable("fg/p2.png");

TEST(BookFailures, SaidClearlyWithNothingLeftBehind)
{
    REQUIRE_DJVU_TOOLS();
    const std::vector<std::string> book = {"-o", "book.djvu", "fg", "bg"};
    auto with = [&](std::vector<std::string> first) {
        first.insert(first.end(), book.begin(), book.end());
        return first;
    };
    const std::vector<FailureCase> cases = {
        {"orphan background",
         [](const WorkDir &dir) {
             writeFile(dir.file("bg/p9.jpg"), readFile(dir.file("bg/p1.jpg")));
             return Settings();
         },
         book,
         1,
         {"twoply-book: bg/p9.jpg: a background without a foreground"},
         -1},
        {"unreadable page",
         damagedP2,
         book,
         1,
         {unreadableP2, "twoply-book: book.djvu not written"},
         -1},
        {"unreadable page, keep going",
         damagedP2,
         with({"--keep-going"}),
         1,
         {unreadableP2, "twoply-book: not in the book: p2.png"},
         4},
        {"missing background file in a list",
         [](const WorkDir &dir) {
             writeFile(dir.file("list"), "fg/p1.png\tbg/none.jpg\n");
             return Settings();
         },
         {"-o", "book.djvu", "--list", "list"},
         1,
         {"p1.png: " + notFound("bg/none.jpg")},
         -1},
        {"encoder fails on one page",
         [](const WorkDir &dir) {
             return failingOnP3(dir, "echo 'reading output.sep' >&2\n"
                                     "echo 'bad slice list' >&2; exit 3");
         },
         with({"-k"}),
         1,
         {"p3.png: csepdjvu ended with status 3: bad slice list",
          "twoply-book: not in the book: p3.png"},
         4},
        {"encoder killed by a signal",
         [](const WorkDir &dir) { return failingOnP3(dir, "kill -KILL $$"); },
         book,
         1,
         {"p3.png: csepdjvu ended with signal 9 (Killed)"},
         -1},
        {"page process killed by a signal",
         [](const WorkDir &dir) {
             // The encoder's parent is the page's process (killed as the
             // kernel kills a process out of memory); what the encoder
             // leaves running must go with it.
             return failingOnP3(dir, "kill -KILL $PPID; exec sleep 30");
         },
         with({"-k"}),
         1,
         {"p3.png: the page's process ended by signal 9 (Killed)"},
         4},
        {"missing djvm",
         [](const WorkDir &dir) {
             // The encoder alone on the search path.
             mkdir(dir.file("bin").c_str(), 0755);
             symlink(findTool("csepdjvu").c_str(),
                     dir.file("bin/csepdjvu").c_str());
             return Settings{"PATH=" + dir.file("bin")};
         },
         book,
         1,
         {"twoply-book: djvm not found on the search path; it is in "
          "Debian's djvulibre-bin package"},
         -1},
        {"djvm fails",
         [](const WorkDir &dir) {
             return Settings{searchPathFirst(fakeProgram(
                 dir, "djvm", "echo 'djvm: disk trouble' >&2; exit 1\n"))};
         },
         book,
         1,
         {"twoply-book: book.djvu not written: djvm ended with status 1: "
          "djvm: disk trouble"},
         -1},
        {"encoder ends well with its page cut short",
         [](const WorkDir &dir) {
             // As csepdjvu does on a full disk: status 0, the file cut.
             return failingOnP3(
                 dir, "for last in \"$@\"; do :; done\n" +
                          findTool("csepdjvu") +
                          " \"$@\" || exit $?\n"
                          "head -c 100 \"$last\" > cut && mv cut \"$last\"\n"
                          "exit 0");
         },
         with({"-k"}),
         1,
         {"p3.png: csepdjvu ended well, but the page it wrote is not whole "
          "(100 bytes): is the disk full?",
          "twoply-book: not in the book: p3.png"},
         4},
        {"djvm ends well with the book cut short",
         [](const WorkDir &dir) {
             return Settings{searchPathFirst(fakeProgram(
                 dir, "djvm",
                 "for last in \"$@\"; do :; done\n" + findTool("djvm") +
                     " \"$@\" || exit $?\n"
                     "case \"$1\" in -c) head -c 300 \"$2\" > cut && "
                     "mv cut \"$2\" ;; esac\n"))};
         },
         book,
         1,
         {"twoply-book: book.djvu not written: the joined book is not whole "
          "(300 bytes, 0 of 5 pages): is the disk full?"},
         -1},
        {"every page fails, keep going",
         [](const WorkDir &dir) {
             return Settings{searchPathFirst(
                 fakeProgram(dir, "csepdjvu", "echo 'cannot' >&2; exit 2\n"))};
         },
         with({"-k"}),
         1,
         {"p5.png: csepdjvu ended with status 2: cannot",
          "twoply-book: book.djvu not written: no page worked"},
         -1},
        {"newline in a file name",
         [](const WorkDir &dir) {
             // An unreadable page, whose failure would quote the name.
             unlink(dir.file("fg/p2.png").c_str());
             writeFile(dir.file("fg/p\n2.png"), "not an image");
             rename(dir.file("bg/p2.jpg").c_str(),
                    dir.file("bg/p\n2.jpg").c_str());
             return Settings();
         },
         book,
         1,
         {"twoply-book: fg/p\\n2.png: a control character in the file name: "
          "rename the file\n"},
         -1},
        {"escape sequence in a list's path",
         [](const WorkDir &dir) {
             writeFile(dir.file("list"),
                       "fg/p1.png\nfg/p2.png\tbg/p\x1b[2J.jpg\n");
             return Settings();
         },
         {"-o", "book.djvu", "--list", "list"},
         1,
         {"twoply-book: list:2: bg/p\\x1b[2J.jpg: a control character in the "
          "file name: rename the file\n"},
         -1},
        {"missing output folder",
         [](const WorkDir &) { return Settings(); },
         {"-o", "missing/book.djvu", "fg", "bg"},
         1,
         {"twoply-book: cannot write in missing: No such file or directory"},
         -1},
    };
    for (const FailureCase &test : cases) {
        SCOPED_TRACE(test.what);
        WorkDir dir;
        drawPages(dir, fivePages);
        const Settings settings = test.stage(dir);
        const std::vector<std::string> before = entriesOf(dir.path);
        const ToolRun run = runBook(dir, test.args, settings);
        EXPECT_EQ(run.status, test.status) << run.err;
        for (const std::string &message : test.messages)
            EXPECT_NE(run.err.find(message), std::string::npos)
                << "no \"" << message << "\" in:\n"
                << run.err;
        EXPECT_EQ(bookPageCount(dir), test.bookPages);
        std::vector<std::string> after = entriesOf(dir.path);
        after.erase(std::remove(after.begin(), after.end(), "book.djvu"),
                    after.end());
        EXPECT_EQ(after, before) << "something was left behind";
    }
}

TEST(BookFailures, BadOptionsAndValuesSayWhichAndWhy)
{
    WorkDir dir;
    mkdir(dir.file("fg").c_str(), 0755);
    const struct {
        std::vector<std::string> args;
        const char *line;
    } cases[] = {
        {{"fg"}, "twoply-book: -o BOOK.djvu: the book to write is required"},
        {{"-o", "b.djvu"},
         "twoply-book: FOREGROUND_DIR: no folder of pages given"},
        {{"-o", "b.djvu", "a", "b", "c"},
         "twoply-book: c: at most two folders"},
        {{"-o", "b.djvu", "--list", "l", "fg"},
         "twoply-book: fg: folders cannot be given with --list"},
        {{"-j", "0", "-o", "b.djvu", "fg"},
         "twoply-book: --jobs 0: not a number from 1 to 1024"},
        {{"--jobs=4x", "-o", "b.djvu", "fg"},
         "twoply-book: --jobs 4x: not a number"},
        {{"-f", "13", "-o", "b.djvu", "fg"},
         "twoply-book: --factor 13: not a number from 1 to 12"},
        {{"-d", "24", "-o", "b.djvu", "fg"},
         "twoply-book: --dpi 24: not a number from 25 to 6000"},
        {{"-d", "99999999999", "-o", "b.djvu", "fg"},
         "twoply-book: --dpi 99999999999: not a number"},
        {{"-q", "72;rm", "-o", "b.djvu", "fg"},
         "twoply-book: --quality 72;rm: not a list of slice numbers"},
        {{"--pages", "5-3", "-o", "b.djvu", "fg"},
         "twoply-book: --pages 5-3: not a range"},
        {{"--pages", "0-3", "-o", "b.djvu", "fg"},
         "twoply-book: --pages 0-3: not a range"},
        {{"--pages", "-3", "-o", "b.djvu", "fg"},
         "twoply-book: --pages -3: not a range"},
        {{"-x", "-o", "b.djvu", "fg"}, "twoply-book: -x: unknown option"},
        {{"-o", "fg", "fg"}, "twoply-book: --output fg: a folder, not a file"},
        {{"--colour", "-o", "b.djvu", "fg"},
         "twoply-book: --colour: unknown option"},
        {{"-o", "b.djvu", "fg", "-j"}, "twoply-book: -j: needs a value"},
        {{"-o", "b.djvu", "fg", "--output"},
         "twoply-book: --output: needs a value"},
    };
    for (const auto &test : cases) {
        const ToolRun run = runBook(dir, test.args);
        EXPECT_EQ(run.status, 2) << test.line;
        EXPECT_EQ(run.err.compare(0, strlen(test.line), test.line), 0)
            << run.err;
        EXPECT_NE(run.err.find("Usage: twoply-book [options] -o BOOK.djvu"),
                  std::string::npos);
        EXPECT_EQ(entriesOf(dir.path), std::vector<std::string>{"fg"});
    }
}

TEST(BookFailures, FirstFailureStartsNoNewPageAndStopsTheRunningOnes)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, fivePages);
    // p1 fails once p2's encoder runs, which hangs; p3 to p5 would note
    // that they ran.
    const std::string bin = fakeProgram(
        dir, "csepdjvu",
        "case $(basename \"$PWD\") in\n" + pageFolderNameOf(1) +
            ") while [ ! -s " + dir.file("hanging") +
            " ]; do sleep 0.01; done\n"
            "  echo 'no good' >&2; exit 4 ;;\n" +
            pageFolderNameOf(2) + ") echo $$ > " + dir.file("hanging") +
            "; exec sleep 60 ;;\n"
            "*) touch " +
            dir.file("later") + " ;;\nesac\nexit 1\n");
    const ToolRun run = runBook(dir, {"-j", "2", "-o", "book.djvu", "fg", "bg"},
                                {searchPathFirst(bin)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "p1.png: csepdjvu ended with status 4: no good\n"
                       "twoply-book: book.djvu not written (--keep-going "
                       "writes the pages that worked)\n")
        << "the stopped page is not reported as a failure";
    EXPECT_FALSE(pathExists(dir.file("later")))
        << "a page started after the failure";
    const pid_t hanging = std::atoi(readFile(dir.file("hanging")).c_str());
    EXPECT_GT(hanging, 0);
    EXPECT_NE(kill(hanging, 0), 0) << "the running page's encoder still runs";
    EXPECT_EQ(entriesOf(dir.path),
              (std::vector<std::string>{"bg", "bin", "fg", "hanging"}));
}

// In the child, before twoply-book starts: as a user (not root, whom the
// limit does not hold) allowed no process beside the one it has, so that
// every fork of the book fails.
bool allowNoMoreProcesses(const void *)
{
    const rlimit one = {1, 1};
    if (!dropToUnprivileged() || access(TWOPLY_BOOK_BINARY, X_OK) != 0 ||
        setrlimit(RLIMIT_NPROC, &one) != 0)
        return false;
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker looks at the ended process from a process of its
    // own, which the limit refuses too.
    addSanitizerOptions(":detect_leaks=0");
#endif
    alarm(60);
    return true;
}

TEST(BookFailures, PagesWhoseWorkerCannotStartEachSayWhy)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, fivePages);
    // The book is written beside the pages, by whoever it runs as.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.path.c_str(), unprivilegedUser, unprivilegedGroup),
                  0);
    }
    const ToolRun run =
        runCommandPrepared(dir, TWOPLY_BOOK_BINARY,
                           {"-k", "-j", "2", "-o", "book.djvu", "fg", "bg"},
                           allowNoMoreProcesses, nullptr);
    if (run.status == childPreparationFailed)
        GTEST_SKIP() << "cannot run twoply-book as an unprivileged user here";
    EXPECT_EQ(run.status, 1);
    std::string expected;
    for (const PagePlan &page : fivePages)
        expected +=
            std::string(page.name) +
            ": cannot start a worker: Resource temporarily unavailable\n";
    expected += "twoply-book: book.djvu not written: no page worked\n";
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(entriesOf(dir.path), (std::vector<std::string>{"bg", "fg"}));
}

TEST(BookFailures, PagesPastTheEndOfTheBook)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, fivePages);
    const ToolRun run =
        runBook(dir, {"--pages", "6-9", "-o", "book.djvu", "fg", "bg"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "twoply-book: --pages 6-9: the book has 5 pages");
}

// An 8 x 8 page with one stroke, as PBM text.
const char tinyPage[] = "P1\n8 8\n"
                        "0 0 0 0 0 0 0 0\n0 1 1 1 1 1 1 0\n0 0 0 0 0 0 0 0\n"
                        "0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n"
                        "0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n";

TEST(BookFailures, PageLimitCountsThePagesThatPagesKeeps)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    mkdir(dir.file("fg").c_str(), 0755);
    for (size_t page = 1; page <= maxBookPages + 1; ++page)
        writeFile(dir.file("fg/p" + std::to_string(page) + ".pbm"), tinyPage);

    const ToolRun whole = runBook(dir, {"-o", "book.djvu", "fg"});
    EXPECT_EQ(whole.status, 1);
    EXPECT_EQ(whole.err, "twoply-book: fg: more than 20000 pages: split the "
                         "book with --pages\n");
    // The refusal's own advice works: a range of the same folder is a book.
    const ToolRun range =
        runBook(dir, {"--pages", "20000-20001", "-o", "book.djvu", "fg"});
    EXPECT_EQ(range.status, 0) << range.err;
    EXPECT_EQ(bookPageCount(dir), 2);
}

TEST(BookFailures, LinesNamingLongPathsAreWrittenWhole)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, fivePages);
    damagedP2(dir);
    // An output folder whose path alone is longer than a kilobyte.
    std::string folder = "out";
    ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
    for (int level = 0; level < 5; ++level) {
        folder += "/" + std::string(250, 'd');
        ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
    }
    const std::string book = folder + "/book.djvu";
    writeFile(dir.file("pages.txt"), "fg/p2.png\n");
    const ToolRun run = runBook(dir, {"-k", "-o", book, "--list", "pages.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.err.find("twoply-book: " + book + " not written: no page worked\n"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(entriesOf(dir.file(folder)), std::vector<std::string>{});
}

// Enters the folder whose descriptor context points to, whose path is too
// long to be named.
bool enterNamelessFolder(const void *context)
{
    return fchdir(*static_cast<const int *>(context)) == 0;
}

TEST(BookFailures, WorkingFolderWithoutANameMakesNothing)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    // 22 folders of 200 characters: past the longest path the system names.
    int folder = open(dir.path.c_str(), O_DIRECTORY | O_RDONLY);
    ASSERT_GE(folder, 0);
    const std::string name(200, 'd');
    for (int level = 0; level < 22; ++level) {
        ASSERT_EQ(mkdirat(folder, name.c_str(), 0755), 0);
        const int inner = openat(folder, name.c_str(), O_DIRECTORY | O_RDONLY);
        close(folder);
        ASSERT_GE(inner, 0);
        folder = inner;
    }
    ASSERT_EQ(mkdirat(folder, "fg", 0755), 0);
    const int page = openat(folder, "fg/p1.pbm", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(page, 0);
    ASSERT_EQ(write(page, tinyPage, sizeof tinyPage - 1),
              static_cast<ssize_t>(sizeof tinyPage - 1));
    close(page);

    const ToolRun run =
        runCommandPrepared(dir, TWOPLY_BOOK_BINARY, {"-o", "book.djvu", "fg"},
                           enterNamelessFolder, &folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "twoply-book: cannot write in .: File name too long\n");
    // Nothing is made there: no private folder, no book.  The folder is
    // listed through its descriptor, the one name it has.
    EXPECT_EQ(entriesOf("/proc/self/fd/" + std::to_string(folder)),
              std::vector<std::string>{"fg"});
    close(folder);
}

// A real, small file system for the book: too small for the pages, or
// read-only.
struct SmallFileSystem {
    SmallFileSystem(const std::string &path, const char *size,
                    unsigned long flags = 0)
        : path(path)
    {
        mkdir(path.c_str(), 0755);
        const std::string options = std::string("size=") + size;
        mounted =
            mount("tmpfs", path.c_str(), "tmpfs", flags, options.c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted)
            umount(path.c_str());
    }
    std::string path;
    bool mounted = false;
};

TEST(BookFailures, FullOutputFileSystem)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    // Pages whose backgrounds alone (400 x 267 x 3 bytes) overflow 64 KiB.
    std::vector<PagePlan> plans;
    for (const char *name : {"a1.png", "a2.png", "a3.png"})
        plans.push_back({name, bitonalMinIsBlack, true, 1200, 800, 0});
    drawPages(dir, plans);
    SmallFileSystem small(dir.file("small"), "64k");
    if (!small.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const ToolRun run =
        runBook(dir, {"-j", "1", "-o", "small/book.djvu", "fg", "bg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("twoply-book: small/book.djvu not written"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(entriesOf(small.path), std::vector<std::string>{});
}

TEST(BookFailures, UnwritableOutputFolder)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, fivePages);
    // Root writes into any folder whatever its rights, but not into a
    // read-only file system.
    SmallFileSystem readOnly(dir.file("locked"), "64k", MS_RDONLY);
    if (!readOnly.mounted) {
        if (geteuid() == 0)
            GTEST_SKIP() << "root without the right to mount a tmpfs: no "
                            "folder here refuses its writes";
        chmod(dir.file("locked").c_str(), 0555);
    }
    const char *reason =
        readOnly.mounted ? "Read-only file system" : "Permission denied";
    const ToolRun run = runBook(dir, {"-o", "locked/book.djvu", "fg", "bg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("twoply-book: cannot write in locked: ") +
                           reason + "\n");
    EXPECT_EQ(entriesOf(dir.file("locked")), std::vector<std::string>{});
}

// ---- each page's load ------------------------------------------------------

// A line without its newline, as the book quotes it after the page's name.
std::string withoutNewline(const std::string &line)
{
    return line.substr(0, line.size() - 1);
}

// The pages are loaded by twoply's own loader, bounds and all: a page whose
// reader asks for gigabytes (a 40 x 30 TIFF in one tile of 65536 x 65536)
// fails at once naming its file, a background cut short fails naming it,
// and the encoder of the pages that load runs with the bounds lifted.
TEST(BookLoads, EachPageIsLoadedUnderTwoplysBounds)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawPages(dir, fivePages);
#if !defined(__SANITIZE_ADDRESS__) // no address-space bound there
    writeFile(dir.file("fg/p2.png"), tiledTiff(40, 30, 65536));
#endif
    const std::string jpeg = readFile(dir.file("bg/p3.jpg"));
    writeFile(dir.file("bg/p3.jpg"), jpeg.substr(0, jpeg.size() - 4));
    const std::string limits = dir.file("encoder-limits.txt");
    const std::string bin =
        fakeProgram(dir, "csepdjvu",
                    "{ ulimit -v; ulimit -t; } >> '" + limits + "'\nexec " +
                        findTool("csepdjvu") + " \"$@\"\n");
    const ToolRun run = runUnderMemoryLimit(
        dir, 0,
        {"/usr/bin/env", searchPathFirst(bin), TWOPLY_BOOK_BINARY, "-k", "-j",
         "2", "-o", "book.djvu", "fg", "bg"});
    EXPECT_EQ(run.status, 1) << run.err;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_NE(
        run.err.find("p2.png: " + withoutNewline(notReadable("fg/p2.png"))),
        std::string::npos)
        << run.err;
    EXPECT_LT(peakKibOf(dir), 512 * 1024);
    const int pagesLoaded = 3;
#else
    const int pagesLoaded = 4;
#endif
    EXPECT_NE(
        run.err.find("p3.png: " + withoutNewline(dataMissingLine("bg/p3.jpg"))),
        std::string::npos)
        << run.err;
    EXPECT_EQ(bookPageCount(dir), pagesLoaded);
    std::string lifted;
    for (int page = 0; page < pagesLoaded; ++page)
        lifted += "unlimited\nunlimited\n";
    EXPECT_EQ(readFile(limits), lifted);
}

} // namespace
