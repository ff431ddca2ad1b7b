// twoply-book left to run unattended: the book never replaces an input or
// turns a device into a file, a page that hangs is stopped, links that lead
// nowhere fail by name, lists are read as text, the tools' failures say
// why, closed streams and odd names cost nothing, a book of one page keeps
// its page's name, and nothing the book started outlives it.
#include "book/book_options.h"
#include "book/djvu_chunks.h"
#include "book/run/page_worker.h"
#include "launch/files.h"
#include "launch/processes.h"
#include "support/book_processes.h"
#include "support/djvu_tools.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// A 12 x 8 page whose ink differs with seed, and a background for it.
std::string pageImage(int seed)
{
    // Plain PBM: the magic number, then width and height; in the raster 1 is ink and 0 is paper.
    std::string pbm = "P1\n12 8\n";
    // Row 0 has ink at x = 0, 3, 6, 9 for every seed; the seed shifts the rows below. In row 1,
    // seed 1 puts ink at x = 2, 5, 8, 11 and seed 2 at x = 1, 4, 7, 10. The pattern repeats every
    // three seeds, so pages 1 and 4 look alike.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            pbm += (x + y * seed) % 3 == 0 ? "1 " : "0 ";
    return pbm + "\n";
}

// One flat colour at a third of the page's size: 12 / 3 = 4 wide, and 8 / 3 rounded up to 3 high.
// A change of the page's size has to be followed here.
const char backgroundImage[] = "P3\n4 3\n255\n"
                               "200 10 10 200 10 10 200 10 10 200 10 10\n"
                               "200 10 10 200 10 10 200 10 10 200 10 10\n"
                               "200 10 10 200 10 10 200 10 10 200 10 10\n";

// fg/p1.pbm ... fg/pN.pbm, and bg/pK.ppm for each of them when asked.
void writePages(const WorkDir &dir, int count, bool backgrounds)
{
    mkdir(dir.file("fg").c_str(), 0755);
    if (backgrounds)
        mkdir(dir.file("bg").c_str(), 0755);
    // Counting from 1 keeps the number in a name equal to the page's place in the book, which the
    // tests that use --pages rely on.
    for (int page = 1; page <= count; ++page) {
        const std::string name = "p" + std::to_string(page);
        writeFile(dir.file("fg/" + name + ".pbm"), pageImage(page));
        if (backgrounds)
            writeFile(dir.file("bg/" + name + ".ppm"), backgroundImage);
    }
}

// A DjVu file opens with "AT&T", "FORM" and a four-byte length, so the form's type stands at byte
// 12: DJVM for a bundle, DJVU for a bare page. For a file shorter than 12 bytes compare throws,
// which fails the test.
bool isBundled(const WorkDir &dir, const std::string &book)
{
    return readFile(dir.file(book)).compare(12, 4, "DJVM") == 0;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// ---- the book's own file ------------------------------------------------

struct OutputCase {
    // Names the case in the trace; the loop also compares it with "a device" to decide on
    // skipping, so that text must change in both places.
    const char *what;
    // Stages the case in dir (five pages with backgrounds are there).
    void (*stage)(const WorkDir &dir);
    // Paths in the arguments are relative to the test's folder, where the book is run.
    std::vector<std::string> args;
    const char *message; // the line on standard error, after "twoply-book: "
    const char *kept;    // a file that must keep its bytes, or null
};

// Stands in for a stage where the five pages are enough, so the loop can call stage without
// testing for null.
void nothing(const WorkDir &)
{
}

// Each case is staged in a fresh folder, its entries and the bytes of the file at risk are noted,
// and the book is run once. The refusal has to come with status 2 and the expected line, and leave
// both as they were.
TEST(BookOutput, RefusedBeforeAnyWorkWhenItIsAnInputOrNoFile)
{
    REQUIRE_DJVU_TOOLS();
    const OutputCase cases[] = {
        {"a page",
         nothing,
         {"-o", "fg/p2.pbm", "fg", "bg"},
         "--output fg/p2.pbm: the same file as the input fg/p2.pbm",
         "fg/p2.pbm"},
        {"a background",
         nothing,
         {"-o", "bg/p5.ppm", "fg", "bg"},
         "--output bg/p5.ppm: the same file as the input bg/p5.ppm",
         "bg/p5.ppm"},
        {"a page outside --pages",
         nothing,
         {"--pages", "1-2", "-o", "fg/p4.pbm", "fg", "bg"},
         "--output fg/p4.pbm: the same file as the input fg/p4.pbm",
         "fg/p4.pbm"},
        {"a page by another name",
         [](const WorkDir &dir) {
             // A hard link shares the page's inode but not its path, so comparing names, even
             // resolved ones, would not find the clash.
             link(dir.file("fg/p3.pbm").c_str(), dir.file("same.pbm").c_str());
         },
         {"-o", "same.pbm", "fg", "bg"},
         "--output same.pbm: the same file as the input fg/p3.pbm",
         "same.pbm"},
        {"a link to a page",
         [](const WorkDir &dir) {
             // The target is read relative to the link's own folder, so it leads to the page. A
             // link that leads to an input is refused, while one that leads elsewhere is replaced,
             // as a later test shows.
             symlink("fg/p1.pbm", dir.file("book.djvu").c_str());
         },
         {"-o", "book.djvu", "fg", "bg"},
         "--output book.djvu: the same file as the input fg/p1.pbm",
         "fg/p1.pbm"},
        {"the list",
         [](const WorkDir &dir) { writeFile(dir.file("list"), "fg/p1.pbm\n"); },
         {"-o", "./list", "--list", "list"},
         "--output ./list: the same file as the input list",
         "list"},
        {"the outline",
         [](const WorkDir &dir) {
             writeFile(dir.file("contents.txt"), "Start 1\n");
         },
         {"-o", "contents.txt", "--outline", "contents.txt", "fg", "bg"},
         "--output contents.txt: the same file as the input contents.txt",
         "contents.txt"},
        {"a page of the list",
         [](const WorkDir &dir) {
             // The list's second row and the output spell the same file in two ways. The message
             // repeats each as it was given, without tidying either path.
             writeFile(dir.file("list"), "fg/p1.pbm\n./fg/p2.pbm\tbg/p2.ppm\n");
         },
         {"-o", "fg/../fg/p2.pbm", "--list", "list"},
         "--output fg/../fg/p2.pbm: the same file as the input ./fg/p2.pbm",
         "fg/p2.pbm"},
        {"a FIFO",
         [](const WorkDir &dir) { mkfifo(dir.file("pipe").c_str(), 0644); },
         {"-o", "pipe", "fg", "bg"},
         "--output pipe: not a regular file (a device, a FIFO or a socket)",
         nullptr},
        {"a device",
         [](const WorkDir &dir) {
             // The null device's own numbers, in the test's folder: a
             // book that wrote there would harm nothing else.
             mknod(dir.file("device").c_str(), S_IFCHR | 0666, makedev(1, 3));
         },
         {"-o", "device", "fg", "bg"},
         "--output device: not a regular file (a device, a FIFO or a "
         "socket)",
         nullptr},
    };
    for (const OutputCase &test : cases) {
        SCOPED_TRACE(test.what);
        WorkDir dir;
        writePages(dir, 5, true);
        test.stage(dir);
        if (std::string(test.what) == "a device" &&
            entryKindOf(dir.file("device")) == entryAbsent)
            continue; // making a device takes root
        // Taken after the staging, so that the case's own links, lists and devices count as
        // already there.
        const std::vector<std::string> before = entriesOf(dir.path);
        const std::string kept =
            test.kept != nullptr ? readFile(dir.file(test.kept)) : "";
        const ToolRun run = runBook(dir, test.args);
        EXPECT_EQ(run.status, 2) << run.err;
        // Only the first line is compared, its newline included. If there is no newline, npos + 1
        // wraps to 0, the piece is empty and the comparison fails.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
                  std::string("twoply-book: ") + test.message + "\n")
            << run.err;
        if (test.kept != nullptr) {
            EXPECT_EQ(readFile(dir.file(test.kept)), kept);
        }
        EXPECT_EQ(entriesOf(dir.path), before) << "something was written";
    }
}

// The second run is the one that matters: by then book.djvu lies among the pages or the
// backgrounds, and taking it as an input would add a page or fail the run.
TEST(BookOutput, ABookInItsOwnFoldersIsNoPageOfTheNext)
{
    REQUIRE_DJVU_TOOLS();
    for (const char *book : {"fg/book.djvu", "bg/book.djvu"}) {
        SCOPED_TRACE(book);
        WorkDir dir;
        writePages(dir, 3, true);
        for (int run = 1; run <= 2; ++run) {
            const ToolRun made = runBook(dir, {"-o", book, "fg", "bg"});
            ASSERT_EQ(made.status, 0) << "run " << run << ": " << made.err;
            EXPECT_EQ(
                bookPageNames(dir, book),
                (std::vector<std::string>{"p1.djvu", "p2.djvu", "p3.djvu"}))
                << "run " << run;
        }
    }
}

TEST(BookOutput, AReplacedBookKeepsItsPermissionsAndALinkIsReplaced)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    writePages(dir, 2, false);
    writeFile(dir.file("book.djvu"), "the previous book");
    // With the common umask of 022 a new file would get 0644, so 0640 shows that the mode was
    // carried over from the replaced book.
    ASSERT_EQ(chmod(dir.file("book.djvu").c_str(), 0640), 0);
    ASSERT_EQ(runBook(dir, {"-o", "book.djvu", "fg"}).status, 0);
    struct stat info;
    ASSERT_EQ(stat(dir.file("book.djvu").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(bookPageNames(dir, "book.djvu").size(), 2u);

    writeFile(dir.file("target.djvu"), "what the link leads to");
    ASSERT_EQ(symlink("target.djvu", dir.file("link.djvu").c_str()), 0);
    ASSERT_EQ(runBook(dir, {"-o", "link.djvu", "fg"}).status, 0);
    // lstat looks at the entry itself. stat would follow a link that was still there to
    // target.djvu, also a regular file, and the check below would pass for the wrong reason.
    ASSERT_EQ(lstat(dir.file("link.djvu").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link is replaced by the book";
    // Unchanged bytes show that the book was not written through the link.
    EXPECT_EQ(readFile(dir.file("target.djvu")), "what the link leads to");
}

// ---- bounded time -------------------------------------------------------

// An encoder that hangs on the second page, its pid in dir/hanging, and
// runs the real one otherwise.
std::string hangingOnSecondPage(const WorkDir &dir)
{
    // The script tells the pages apart by its working folder, whose last part is 000002 for the
    // second page. It writes its pid before exec, and exec keeps the pid, so the number in the
    // file is that of the sleeping process.
    return fakeProgram(dir, "csepdjvu",
                       "if [ \"$(basename \"$PWD\")\" = 000002 ]; then\n"
                       "  echo $$ > " +
                           dir.file("hanging") + "; exec sleep 60\nfi\nexec " +
                           findTool("csepdjvu") + " \"$@\"\n");
}

// The limit is 1 s against a sleep of 60 s, so only the limit can end page 2 in time. With -k the
// other three pages still make a book; without it there must be none.
TEST(BookTimeout, APageStillRunningIsStoppedWithWhatItStarted)
{
    REQUIRE_DJVU_TOOLS();
    for (const bool keepGoing : {true, false}) {
        SCOPED_TRACE(keepGoing ? "-k" : "without -k");
        WorkDir dir;
        writePages(dir, 4, true);
        const std::string bin = hangingOnSecondPage(dir);
        std::vector<std::string> args = {"--page-timeout", "1",  "-o",
                                         "book.djvu",      "fg", "bg"};
        if (keepGoing)
            args.insert(args.begin(), "-k");
        const ToolRun run = runBook(dir, args, {searchPathFirst(bin)});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(contains(run.err, "p2.pbm: stopped after 1 s\n"))
            << run.err;
        // An empty file gives 0, and signalling pid 0 would address the test's own process group,
        // so the value is checked before it is used.
        const pid_t hanging = std::atoi(readFile(dir.file("hanging")).c_str());
        ASSERT_GT(hanging, 0);
        // Signal 0 delivers nothing and only asks whether the process exists. A dead child that
        // has not been waited for still exists, so the encoder must be both ended and reaped by
        // now.
        EXPECT_NE(kill(hanging, 0), 0) << "the page's encoder still runs";
        if (keepGoing) {
            EXPECT_TRUE(contains(run.err, "twoply-book: not in the book: "
                                          "p2.pbm\n"))
                << run.err;
            // The pages after the missing one keep their own names and are not renumbered.
            EXPECT_EQ(
                bookPageNames(dir, "book.djvu"),
                (std::vector<std::string>{"p1.djvu", "p3.djvu", "p4.djvu"}));
        } else {
            EXPECT_FALSE(pathExists(dir.file("book.djvu")));
        }
    }
}

TEST(BookTimeout, TheValueIsSecondsOrZeroForNone)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    writePages(dir, 2, false);
    // In turn: no number, below the range, a fraction, and a number past 2147483647, which must be
    // refused rather than wrapped or cut to fit.
    for (const char *bad : {"x", "-1", "1.5", "99999999999"}) {
        const ToolRun run =
            runBook(dir, {"--page-timeout", bad, "-o", "book.djvu", "fg"});
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_TRUE(contains(run.err,
                             std::string("twoply-book: --page-timeout ") + bad +
                                 ": not a number of seconds from 0 to "
                                 "2147483647 (0: no limit)\n"))
            << run.err;
    }
    // Taken as a real limit, 0 s would stop the pages at once; both of them in the book show that
    // it means no limit.
    const ToolRun none =
        runBook(dir, {"--page-timeout", "0", "-o", "book.djvu", "fg"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(bookPageNames(dir, "book.djvu").size(), 2u);
}

// ---- links and lists ----------------------------------------------------

TEST(BookInputs, LinksThatLeadNowhereFailByName)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    writePages(dir, 4, true);
    // The file has to go first, because symlink fails when the name already exists.
    unlink(dir.file("fg/p2.pbm").c_str());
    symlink("gone.pbm", dir.file("fg/p2.pbm").c_str());
    unlink(dir.file("fg/p3.pbm").c_str());
    symlink("p3.pbm", dir.file("fg/p3.pbm").c_str()); // a loop
    unlink(dir.file("bg/p4.ppm").c_str());
    // Only the background is broken here. The page is still left out as a whole, and its line
    // starts with the page's name but quotes the background's path.
    symlink("gone.ppm", dir.file("bg/p4.ppm").c_str());
    const ToolRun run = runBook(dir, {"-k", "-o", "book.djvu", "fg", "bg"});
    EXPECT_EQ(run.status, 1);
    for (const char *line :
         {"p2.pbm: File \"fg/p2.pbm\" cannot be opened: a symbolic link to "
          "nothing.\n",
          "p3.pbm: File \"fg/p3.pbm\" cannot be opened: Too many levels of "
          "symbolic links.\n",
          "p4.pbm: File \"bg/p4.ppm\" cannot be opened: a symbolic link to "
          "nothing.\n",
          "twoply-book: not in the book: p2.pbm p3.pbm p4.pbm\n"})
        EXPECT_TRUE(contains(run.err, line)) << line << "\nin:\n" << run.err;
    // Page 1 is the only one whose files were left alone.
    EXPECT_EQ(bookPageNames(dir, "book.djvu"),
              std::vector<std::string>{"p1.djvu"});

    // With one worker the pages are taken in turn, so the run without -k meets page 2 before page
    // 3, which would fail too, and the reported line is predictable.
    const ToolRun strict = runBook(dir, {"-j", "1", "-o", "strict.djvu", "fg"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_TRUE(contains(strict.err, "p2.pbm: File \"fg/p2.pbm\" cannot be "
                                     "opened: a symbolic link to nothing.\n"))
        << strict.err;
    EXPECT_FALSE(pathExists(dir.file("strict.djvu")));
}

TEST(BookInputs, ListsAreTextWithOrWithoutAByteOrderMark)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    writePages(dir, 2, true);
    // The literal is split after the mark because a hex escape takes every hex digit that follows:
    // joined, \xBF would swallow the "f" of "fg". If the mark were not skipped, its three bytes
    // would become part of the first path. The second row shows that a page may come without a
    // background.
    writeFile(dir.file("marked"), "\xEF\xBB\xBF"
                                  "fg/p1.pbm\tbg/p1.ppm\nfg/p2.pbm\n");
    const ToolRun marked =
        runBook(dir, {"-o", "book.djvu", "--list", "marked"});
    EXPECT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(bookPageNames(dir, "book.djvu"),
              (std::vector<std::string>{"p1.djvu", "p2.djvu"}));

    // The length is given because a string built from the literal alone would end at the NUL. The
    // first row has 10 bytes and the second 11, which makes 21. An octal escape takes at most
    // three digits, so \000 is the NUL and the 2 after it is an ordinary character.
    writeFile(dir.file("binary"),
              std::string("fg/p1.pbm\nfg/p\0002.pbm\n", 21));
    const ToolRun binary =
        runBook(dir, {"-o", "other.djvu", "--list", "binary"});
    EXPECT_EQ(binary.status, 1);
    // The number after the list's name is the line's, counted from 1: the first row is good and
    // the second holds the NUL.
    EXPECT_EQ(binary.err,
              "twoply-book: binary:2: a NUL byte: the list is not text\n");
    EXPECT_FALSE(pathExists(dir.file("other.djvu")));

    // A stream without newlines (as /dev/zero is) is refused at a line's
    // bound, not read until memory runs out.
    writeFile(dir.file("stream"), "fg/p1.pbm\n" + std::string(40000, 'x'));
    const ToolRun stream =
        runBook(dir, {"-o", "other.djvu", "--list", "stream"});
    EXPECT_EQ(stream.status, 1);
    EXPECT_EQ(stream.err, "twoply-book: stream:2: a line too long for two "
                          "paths and a title: the list is not one of pages\n");
    EXPECT_FALSE(pathExists(dir.file("other.djvu")));
}

// A refusal names the path or the value it refuses in full, however long:
// a script reading the line finds the file named there.
TEST(BookInputs, RefusalsNameALongPathOrValueWhole)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    writePages(dir, 1, false);
    // Three folders of 200 bytes' names: a path past 600 bytes.
    std::string folder = "deep";
    mkdir(dir.file(folder).c_str(), 0755);
    for (int level = 0; level < 3; ++level) {
        // Each name is 200 bytes, within Linux's limit of 255 for one name, while the whole path
        // grows to 4 + 3 * 201 = 607 bytes.
        folder += "/" + std::string(200, static_cast<char>('a' + level));
        ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0) << folder;
    }
    // Never created, so it serves both as a folder of pages that is not there and as a list that
    // cannot be opened.
    const std::string missing = folder + "/missing";
    const std::string value(700, '9');
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string line; // standard error's first line
        // These cases show the split: 2 for an option whose value is refused, 1 for an input that
        // turns out to be missing.
        int status;
    } cases[] = {
        {"an option's value",
         {"-f", value, "-o", "book.djvu", "fg"},
         "twoply-book: --factor " + value + ": not a number from 1 to 12\n",
         2},
        {"a folder as the book",
         {"-o", folder, "fg"},
         "twoply-book: --output " + folder + ": a folder, not a file\n",
         2},
        {"a folder of pages",
         {"-o", "book.djvu", missing},
         "twoply-book: " + missing + ": not a folder\n",
         1},
        {"a list",
         {"-o", "book.djvu", "--list", missing},
         "twoply-book: " + missing + ": No such file or directory\n",
         1},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.what);
        const ToolRun run = runBook(dir, test.args);
        EXPECT_EQ(run.status, test.status) << run.err;
        // The newline is part of the comparison, so a message cut short at some buffer's size
        // cannot pass as a whole line.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), test.line);
        EXPECT_FALSE(pathExists(dir.file("book.djvu")));
    }
}

// ---- reasons ------------------------------------------------------------

TEST(ToolMessages, TheMessageOfDjvuLibresErrorBlockIsTheReason)
{
    // The reason is the *** line just before the *** line with the source position. A numeric
    // prefix such as [1-11711] is dropped, but brackets without such a number stay. Of two blocks
    // the later one counts, a message wrapped onto a second line gives its first line only, and
    // output without a block gives its last line.
    const struct {
        const char *output;
        const char *reason;
    } cases[] = {
        {"*** csepdjvu: illegal quality specification (too many chunks)\n"
         "*** (csepdjvu.cpp:1764)\n"
         "*** 'void parse_slice(const char*, csepdjvuopts&)'\n",
         "csepdjvu: illegal quality specification (too many chunks)"},
        {"reading\n*** [1-11711] Failed to open 'u.djvu': No such file or "
         "directory.\n*** (ByteStream.cpp:747)\n*** 'DJVU::GUTF8String "
         "DJVU::ByteStream::Stdio::init(const DJVU::GURL&, const char*)'\n\n",
         "Failed to open 'u.djvu': No such file or directory."},
        {"*** [1-12106] Can't find form DJVM. The document is not in new "
         "multipage\nformat.\n*** (DjVmDoc.cpp:500)\n*** 'void f()'",
         "Can't find form DJVM. The document is not in new multipage"},
        {"*** first trouble\n*** (a.cpp:1)\n*** second trouble\n"
         "*** (b.cpp:2)\n*** 'void g()'\n",
         "second trouble"},
        {"no block here\nthe last line\n", "the last line"},
        {"*** [not a number] stays\n*** (c.cpp:3)\n", "[not a number] stays"},
    };
    for (const auto &test : cases) {
        LineTail tail;
        // A LineTail starts without set contents, so it has to be cleared before the first feed.
        clearLineTail(&tail);
        // Fed in two pieces, cut inside a line.
        const size_t half = strlen(test.output) / 2;
        // The last case, for example, has 39 bytes: the first piece ends after 19, just before
        // "stays". The line has to be put together again from both feeds, as with output that
        // arrives through a pipe in pieces.
        feedLineTail(&tail, test.output, half);
        feedLineTail(&tail, test.output + half, strlen(test.output) - half);
        EXPECT_STREQ(failureLine(&tail), test.reason) << test.output;
    }
}

TEST(ToolMessages, EncoderAndJoinerFailuresSayTheirMessage)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    writePages(dir, 2, false);
    // Twenty slices are more than the real csepdjvu accepts, so the failure and its words come
    // from the tool itself.
    const ToolRun quality = runBook(
        dir, {"-q", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20", "-o",
              "book.djvu", "fg"});
    EXPECT_EQ(quality.status, 1);
    // The expected text starts at the colon, so the check holds whichever of the two pages is
    // reported.
    EXPECT_TRUE(contains(quality.err,
                         ": csepdjvu ended with status 1: csepdjvu: illegal "
                         "quality specification (too many chunks)\n"))
        << quality.err;
    // djvm's own words when its disk is full, after a line of its own.
    const std::string bin = fakeProgram(
        dir, "djvm",
        "echo 'joining' >&2\n"
        "echo '*** No space left on device' >&2\n"
        "echo '*** (ByteStream.cpp:834)' >&2\n"
        "echo \"*** 'virtual int DJVU::ByteStream::Stdio::seek(long "
        "int, int, bool)'\" >&2\nexit 1\n");
    const ToolRun full =
        runBook(dir, {"-o", "book.djvu", "fg"}, {searchPathFirst(bin)});
    EXPECT_EQ(full.status, 1);
    // The whole of standard error is compared: neither "joining" nor the two lines about the
    // source position may come along with the reason.
    EXPECT_EQ(full.err, "twoply-book: book.djvu not written: djvm ended with "
                        "status 1: No space left on device\n");
}

// One worker at a time: the first pipe the book makes takes the closed
// stream's number.
bool closeStandardOutput(const void *)
{
    // A new descriptor gets the lowest free number, so with 1 closed a pipe's end can become
    // descriptor 1, where code that treats 1 as standard output would disturb it.
    return close(1) == 0;
}

TEST(ToolMessages, WorkersReportWithTheBooksOutputClosed)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    writePages(dir, 3, false);
    // A page that fails gives the worker something to report; -k lets the other two pages go on
    // into the book.
    writeFile(dir.file("fg/p2.pbm"), "not an image");
    const ToolRun run = runCommandPrepared(
        dir, TWOPLY_BOOK_BINARY, {"-k", "-j", "1", "-o", "book.djvu", "fg"},
        closeStandardOutput, nullptr);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "p2.pbm: " + notReadable("fg/p2.pbm")))
        << run.err;
    EXPECT_EQ(bookPageNames(dir, "book.djvu").size(), 2u);
}

// ---- names --------------------------------------------------------------

TEST(BookNames, PagesKeepTheirNamesUnderAnyLocaleAndLength)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    mkdir(dir.file("fg").c_str(), 0755);
    // Files of 252 and 255 bytes: the first keeps ".djvu" in the book, the
    // second is too long for it.
    const std::string longer(247, 'm');
    // "c" + 247 + ".pbm" is 252 bytes, and with ".djvu" 253, still within the 255 a file name may
    // have. "d" + 250 + ".pbm" is 255 and would become 256, so that page goes by its bare name of
    // 251 bytes.
    const std::string longest(250, 'l');
    // The first letters a to d fix the order of the pages, which the comparison at the end depends
    // on.
    const std::vector<std::string> files = {"a\xC3\xA9\xE2\x82\xAC.pbm", // aé€
                                            "b\xE9.pbm", // Latin-1: no UTF-8
                                            "c" + longer + ".pbm",
                                            "d" + longest + ".pbm"};
    for (size_t i = 0; i < files.size(); ++i)
        writeFile(dir.file("fg/" + files[i]), pageImage(static_cast<int>(i)));
    // In the C locale bytes above 127 are not characters, so handling the names through the locale
    // could lose or change them.
    const ToolRun run =
        runBook(dir, {"-o", "book.djvu", "fg"}, {"LC_ALL=C", "LANG=C"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Valid UTF-8 stays as it is, while the lone byte E9, which is not UTF-8, is written as %E9.
    EXPECT_EQ(
        bookPageNames(dir, "book.djvu"),
        (std::vector<std::string>{"a\xC3\xA9\xE2\x82\xAC.djvu", "b%E9.djvu",
                                  "c" + longer + ".djvu", "d" + longest}));
}

TEST(BookNames, ABookOfOnePageIsBundledAndKeepsItsName)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    writePages(dir, 3, true);
    // A list of one row and a --pages range of one page are the two ways to a one-page book tried
    // here.
    writeFile(dir.file("list"), "fg/p1.pbm\tbg/p1.ppm\n");
    ASSERT_EQ(runBook(dir, {"-o", "one.djvu", "--list", "list"}).status, 0);
    // A bare page has no directory to hold a name, so the bundle is what lets p1.djvu be kept.
    EXPECT_TRUE(isBundled(dir, "one.djvu"));
    EXPECT_EQ(bookPageNames(dir, "one.djvu"),
              std::vector<std::string>{"p1.djvu"});
    ASSERT_EQ(
        runBook(dir, {"--pages", "2-2", "-o", "part.djvu", "fg", "bg"}).status,
        0);
    EXPECT_TRUE(isBundled(dir, "part.djvu"));
    EXPECT_EQ(bookPageNames(dir, "part.djvu"),
              std::vector<std::string>{"p2.djvu"});
    // Its page decodes as the page of the whole book does.
    ASSERT_EQ(runBook(dir, {"-o", "whole.djvu", "fg", "bg"}).status, 0);
    // The part has one page and needs no -page; in the whole book the same page is the second.
    const ToolRun part =
        runCommand(dir, "ddjvu", {"-format=ppm", "part.djvu", "part.ppm"});
    const ToolRun whole = runCommand(
        dir, "ddjvu", {"-format=ppm", "-page=2", "whole.djvu", "whole.ppm"});
    ASSERT_EQ(part.status, 0) << part.err;
    ASSERT_EQ(whole.status, 0) << whole.err;
    // Compared with == inside EXPECT_TRUE, so that a mismatch does not print two binary images.
    EXPECT_TRUE(readFile(dir.file("part.ppm")) ==
                readFile(dir.file("whole.ppm")));
    // Parts of one page join with djvm under their own names.
    ASSERT_EQ(
        runCommand(dir, "djvm", {"-c", "joined.djvu", "one.djvu", "part.djvu"})
            .status,
        0);
    // djvm takes the names from the parts' directories; without them the pages would not be known
    // as p1 and p2 here.
    EXPECT_EQ(bookPageNames(dir, "joined.djvu"),
              (std::vector<std::string>{"p1.djvu", "p2.djvu"}));
}

// ---- processes ----------------------------------------------------------

// Page workers write each page into its own folder without entering it:
// two pages converted one after the other in one process leave its
// working folder where it was, and each folder holds its whole page and
// no separated file.
TEST(BookProcesses, WorkersWriteInThePagesFolderWithoutEnteringIt)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    writePages(dir, 2, true);
    std::string encoder;
    ASSERT_TRUE(findOnSearchPath("csepdjvu", &encoder));
    BookOptions options{};
    // The factor matches the test images: the page is 12 wide and its background 4.
    options.factor = 3;
    // Each PageWork holds a pointer to its page, so the pages must stay in place and outlive the
    // works.
    BookPage pages[2];
    std::vector<PageWork> works;
    for (int i = 0; i < 2; ++i) {
        const std::string name = "p" + std::to_string(i + 1);
        pages[i].foreground = dir.file("fg/" + name + ".pbm");
        pages[i].background = dir.file("bg/" + name + ".ppm");
        pages[i].label = pages[i].name = name;
        works.push_back({&pages[i], pageEncodingOf(options),
                         dir.file("page-" + name), encoder, ""});
    }
    ChildEnd end = {};
    // The pages are converted in a child process, so a changed working folder cannot reach the
    // other tests. The outcome comes back as the exit code: 11 means that the second page failed,
    // 20 that the folder had moved after the first.
    ASSERT_TRUE(runInHelper(
        [&] {
            // Read once before both pages, so a move made by the first is not taken as the
            // starting point for the second.
            const std::string before = workingFolder();
            for (size_t i = 0; i < works.size(); ++i) {
                if (runPageWorker(works[i]) != pageWritten)
                    return 10 + static_cast<int>(i);
                if (workingFolder() != before)
                    return 20 + static_cast<int>(i);
            }
            return 0;
        },
        &end));
    EXPECT_FALSE(end.signaled);
    EXPECT_EQ(end.code, 0) << "10 + i: page i failed; 20 + i: the working "
                              "folder moved with page i";
    for (const PageWork &work : works) {
        SCOPED_TRACE(work.folder);
        size_t count = 0;
        EXPECT_TRUE(
            isWholeDocument(work.folder + "/" + pageFileName(), &count));
        EXPECT_EQ(count, 1u);
        EXPECT_FALSE(pathExists(work.folder + "/output.sep"));
    }
}

TEST(BookProcesses, NothingTheBookStartedOutlivesItsKill)
{
    REQUIRE_DJVU_TOOLS();
    // A hanging csepdjvu catches the book while pages are being encoded, a hanging djvm while the
    // finished pages are being joined.
    for (const char *program : {"csepdjvu", "djvm"}) {
        SCOPED_TRACE(program);
        WorkDir dir;
        writePages(dir, 3, true);
        // The pid is appended, not written over, because two workers can start an encoder each;
        // exec keeps that pid for the sleep.
        const std::string bin = fakeProgram(
            dir, program,
            "echo $$ >> " + dir.file("hanging") + "\nexec sleep 60\n");
        const std::vector<std::string> before = entriesOf(dir.path);
        const pid_t book =
            startBook(dir, {"-j", "2", "-o", "book.djvu", "fg", "bg"}, bin,
                      BookErrors::nowhere)
                .pid;
        ASSERT_GT(book, 0);
        waitForFile(dir.file("hanging"));
        // With two workers a second encoder may start a little later; the pause lets it add its
        // pid before the kill.
        usleep(100000);
        // SIGKILL cannot be caught, so the book gets no chance to stop its children or remove its
        // folder itself.
        kill(book, SIGKILL);
        int status = 0;
        waitpid(book, &status, 0);
        std::istringstream pids(readFile(dir.file("hanging")));
        int count = 0;
        for (pid_t pid; pids >> pid; ++count) {
            EXPECT_TRUE(waitUntilGone(pid))
                << program << " " << pid << " outlives the book";
            // If a process did outlive the book, this ends it, so that it does not sleep on after
            // the test.
            kill(pid, SIGKILL);
        }
        // With no pid read, the loop above would have checked nothing and still passed.
        EXPECT_GT(count, 0);
        // The pid file was made after the entries were noted, so it is named as an exception.
        EXPECT_EQ(entriesSettled(dir.path, {"hanging"}, before), before)
            << "the book's private folder is left behind";
    }
}

// A helper of the page's worker (the OCR engine runs in one) dies with
// the worker, even when the worker is killed with SIGKILL.
TEST(BookProcesses, AHelperDiesWithTheProcessThatForkedIt)
{
    // Orphans come here, so that the helper's end can be read.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    // The helper is the test's grandchild, so fork does not give its pid here; it comes through
    // this pipe.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t worker = fork();
    if (worker == 0) {
        // The helper says it is there once forkHelper has returned in it,
        // so that the worker is killed after the helper is bound to it, not
        // before (a helper whose parent is already gone ends at once, with
        // status 1).
        if (forkHelper() == 0) {
            const pid_t helper = getpid();
            if (write(ends[1], &helper, sizeof helper) != sizeof helper)
                _exit(1);
            sleep(60);
            // _exit leaves without running the test program's exit handlers, which belong to the
            // parent.
            _exit(0);
        }
        // The worker only has to stay alive until it is killed; ending sooner would take the
        // helper with it.
        sleep(60);
        _exit(0);
    }
    pid_t helper = 0;
    // Blocks until the helper has written its pid, which puts the kill below after forkHelper's
    // return in the helper.
    ASSERT_EQ(read(ends[0], &helper, sizeof helper),
              static_cast<ssize_t>(sizeof helper));
    close(ends[0]);
    close(ends[1]);
    kill(worker, SIGKILL);
    int status = 0;
    // Once the worker is dead the helper is an orphan and passes to this process, which makes the
    // next wait on it possible.
    ASSERT_EQ(waitpid(worker, &status, 0), worker);
    alarm(10); // a helper that outlived the worker would hold the test
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    alarm(0);
    // An end by SIGKILL tells the bound helper from one that slept its 60 s and left through its
    // own _exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

} // namespace
