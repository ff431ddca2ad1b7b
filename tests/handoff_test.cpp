// Starting the encoder, seen from outside: what a fake encoder is given, that
// twoply does not wait for it, which file it picks, and what happens when it
// cannot be started or output.sep cannot be written.
#include "support/crafted_images.h"
#include "support/format_streams.h"
#include "support/sep_decoder.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

enum class Page { fewRuns, manyRuns, color };

// page.png and back.png in dir.  manyRuns alternates every pixel and colour
// every 5 pixels, on pages large enough that their foreground sections
// outgrow the tool's stream buffers (256 KiB) and the rows or the merge
// themselves meet a full disk.
void writeInputs(const WorkDir &dir, Page page = Page::fewRuns)
{
    const bool large = page != Page::fewRuns;
    const unsigned width = large ? 1000 : 300, height = large ? 700 : 200;
    Image foreground(page == Page::color ? newColor(width, height)
                                         : newBitonal(width, height, true));
    if (page == Page::color)
        fillColor(foreground.get(), 255, 255, 255);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            if (page == Page::color && (x / 5 + y / 5) % 2 == 0)
                setColor(foreground.get(), x, y, 200, 30, static_cast<BYTE>(x));
            else if (page == Page::manyRuns)
                setBit(foreground.get(), x, y, (x + y) % 2 == 0);
            else if (page == Page::fewRuns)
                setBit(foreground.get(), x, y, x > 100 && y % 50 < 10);
        }
    Image background(newColor(width, height));
    fillColor(background.get(), 10, 120, 230);
    ASSERT_FALSE(
        saveImage(foreground.get(), dir.path, "page.png", FIF_PNG).empty());
    ASSERT_FALSE(
        saveImage(background.get(), dir.path, "back.png", FIF_PNG).empty());
}

std::string realPathOf(const std::string &path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

void expectCompleteSeparatedFile(const WorkDir &dir)
{
    const DecodedSeparated file =
        decodeSeparated(readFile(dir.file("output.sep")));
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_TRUE(file.hasBackground);
    EXPECT_EQ(file.trailingBytes, 0u);
}

TEST(HandOff, EncoderGetsTheFileNamesAndTheChunksWords)
{
    struct Case {
        std::vector<std::string> rest;  // after the two file arguments
        std::vector<std::string> words; // before output.sep and demo.djvu
    };
    const Case cases[] = {
        {{}, {}},
        {{"3"}, {}},
        {{"3", "-q", "abc"}, {"-q", "abc"}},
        {{"-q", "abc"}, {"-q", "abc"}},
        {{"3", "extra"}, {}},
        {{"-q", "a", "b"}, {"a", "b"}},
        {{"3", "a", "b", "c"}, {"a", "b"}},
        // The chunks string is split at blanks, whoever put them there.
        {{"-q", "72,50 -d  300"}, {"-q", "72,50", "-d", "300"}},
        // Nothing passes through a shell on the way.
        {{"-q", "$(touch x)';&|*"}, {"-q", "$(touch", "x)';&|*"}},
    };
    for (const Case &c : cases) {
        std::string trace;
        for (const std::string &word : c.rest)
            trace += "[" + word + "]";
        SCOPED_TRACE(trace);
        WorkDir dir;
        writeInputs(dir);
        writeFakeEncoder(dir);
        std::vector<std::string> args = {"page.png", "back.png"};
        args.insert(args.end(), c.rest.begin(), c.rest.end());
        const ToolRun run = runTool(dir, args);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        std::vector<std::string> expected = {"./csepdjvu.exe"};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        expected.push_back("output.sep");
        expected.push_back("demo.djvu");
        EXPECT_EQ(encoderArguments(dir), expected);
        EXPECT_FALSE(pathExists(dir.file("x")));
        // The encoder runs where twoply ran and finds output.sep complete.
        EXPECT_EQ(readFile(dir.file("encoder-cwd.txt")),
                  realPathOf(dir.path) + "\n");
        expectCompleteSeparatedFile(dir);
    }
}

TEST(HandOff, TwoplyEndsWithoutWaitingForTheEncoder)
{
    WorkDir dir;
    writeInputs(dir);
    // The fake encoder lets go of the pipes so that the run can be seen to end,
    // then stays: it becomes the sleep, whose pid it leaves behind.
    writeFakeEncoder(dir, "csepdjvu.exe",
                     "exec >/dev/null 2>&1\n"
                     "echo $$ > encoder-pid.txt.part\n"
                     "mv encoder-pid.txt.part encoder-pid.txt\n"
                     "exec sleep 60\n");
    const ToolRun run = runTool(dir, {"page.png", "back.png"});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.signaled);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    // The pid file is written just after the pipes are let go; give the
    // fake encoder a moment if it has not got there yet.
    for (int i = 0; i < 200 && !pathExists(dir.file("encoder-pid.txt")); ++i)
        usleep(10000);
    const pid_t encoder =
        static_cast<pid_t>(atol(readFile(dir.file("encoder-pid.txt")).c_str()));
    ASSERT_GT(encoder, 0);
    const bool running = kill(encoder, 0) == 0;
    std::string state;
    std::ifstream stat("/proc/" + std::to_string(encoder) + "/stat");
    std::getline(stat, state);
    kill(encoder, SIGTERM);
    EXPECT_TRUE(running);
    // A zombie would mean the encoder had already finished.
    EXPECT_EQ(state.find(") Z"), std::string::npos) << state;
}

TEST(HandOff, FirstExistingExtensionIsStarted)
{
    struct Case {
        std::vector<std::string> present;
        std::string started;
    };
    const Case cases[] = {
        {{"csepdjvu.exe"}, "./csepdjvu.exe"},
        {{"csepdjvu.exe", "csepdjvu.com"}, "./csepdjvu.com"},
        {{"csepdjvu.exe", "csepdjvu.bat", "csepdjvu.cmd"}, "./csepdjvu.exe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.started);
        WorkDir dir;
        writeInputs(dir);
        for (const std::string &name : c.present)
            writeFakeEncoder(dir, name);
        const ToolRun run = runTool(dir, {"page.png", "back.png"});
        EXPECT_EQ(run.status, 0);
        const std::vector<std::string> args = encoderArguments(dir);
        ASSERT_FALSE(args.empty());
        EXPECT_EQ(args[0], c.started);
    }
}

TEST(HandOff, EncoderThatCannotStartIsReportedAndLeavesOutputComplete)
{
    struct Case {
        const char *what;
        void (*prepare)(const WorkDir &dir);
        std::string err;
    };
    const Case cases[] = {
        {"not executable",
         [](const WorkDir &dir) {
             writeFakeEncoder(dir);
             chmod(dir.file("csepdjvu.exe").c_str(), 0644);
         },
         "cannot start the encoder ./csepdjvu.exe: Permission denied\n"},
        {"a directory",
         [](const WorkDir &dir) {
             mkdir(dir.file("csepdjvu.exe").c_str(), 0755);
         },
         "cannot start the encoder ./csepdjvu.exe: Permission denied\n"},
        // Only the first candidate is tried, even when a later one would run.
        {".com not executable beside a working .exe",
         [](const WorkDir &dir) {
             writeFakeEncoder(dir);
             writeFakeEncoder(dir, "csepdjvu.com");
             chmod(dir.file("csepdjvu.com").c_str(), 0644);
         },
         "cannot start the encoder ./csepdjvu.com: Permission denied\n"},
        {"not a program",
         [](const WorkDir &dir) {
             writeFile(dir.file("csepdjvu.exe"), std::string("\x7f"
                                                             "ELF junk",
                                                             8));
             chmod(dir.file("csepdjvu.exe").c_str(), 0755);
         },
         "cannot start the encoder ./csepdjvu.exe: Exec format error\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeInputs(dir);
        c.prepare(dir);
        const ToolRun run = runTool(dir, {"page.png", "back.png", "2"});
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(encoderArguments(dir).empty());
        expectCompleteSeparatedFile(dir);
    }
}

// A working folder on a tmpfs of its own, size bytes, mounted over dir;
// unmounted at the end, before dir goes.
struct SmallWorkingFolder {
    SmallWorkingFolder(const WorkDir &dir, unsigned long long size)
        : path(dir.path)
    {
        const std::string options = "size=" + std::to_string(size);
        mounted =
            mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallWorkingFolder()
    {
        if (mounted)
            umount(path.c_str());
    }
    std::string path;
    bool mounted = false;
};

constexpr unsigned long long pageBytes = 4096;
// The color page's runs: per row 100 white stretches of one run and 100
// coloured ones of five (every pixel's blue differs), 4 bytes each.
constexpr unsigned long long colorScratchBytes = 700ull * 600 * 4;

TEST(HandOff, FullDiskEndsTheRunBeforeTheEncoder)
{
    struct Case {
        const char *what;
        Page page;
        unsigned long long dataPages; // beside the fake encoder's
        std::string out;              // exact
        std::string errorPart;        // in standard error, or "" for none
    };
    // Where the write fails depends on how much the stream buffers first:
    // rows of many runs fail in the rows themselves, a few short rows only
    // when the background goes out; palette runs fail in the scratch file
    // beside output.sep when it does not fit, and in the merge when only
    // output.sep does not.
    const Case cases[] = {
        {"bitonal rows", Page::manyRuns, 1,
         faultText(bitonalRunNotWritten, ENOSPC), ""},
        {"bitonal background", Page::fewRuns, 1, "", strerror(ENOSPC)},
        {"palette runs", Page::color, 1, "",
         faultText(scratchNotWritten, ENOSPC)},
        {"palette merge", Page::color,
         (colorScratchBytes + pageBytes - 1) / pageBytes + 1, "",
         faultText(scratchNotMerged, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir inputs;
        writeInputs(inputs, c.page);
        WorkDir dir;
        SmallWorkingFolder small(dir, (c.dataPages + 1) * pageBytes);
        if (!small.mounted)
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
        writeFakeEncoder(dir);
        const ToolRun run =
            runTool(dir, {inputs.file("page.png"), inputs.file("back.png")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
        if (c.errorPart.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
        }
        EXPECT_TRUE(encoderArguments(dir).empty());
        // The scratch file has no name: nothing but output.sep is left.
        EXPECT_EQ(entriesOf(dir.path),
                  (std::vector<std::string>{"csepdjvu.exe", "output.sep"}));
    }
}

// Whatever had the name output.sep is replaced by a new file: nothing is
// written through a link, whether it points at a file, at nothing or is a
// second name of another file's data, and a FIFO (which would block the
// run until someone read it) is not opened.
TEST(HandOff, OutputIsNeverWrittenThroughWhatHadItsName)
{
    enum class Kind { symbolicToFile, symbolicToNothing, hardLink, fifo };
    struct Case {
        const char *what;
        Kind kind;
    };
    const Case cases[] = {
        {"symbolic link to a file", Kind::symbolicToFile},
        {"symbolic link to nothing", Kind::symbolicToNothing},
        {"hard link", Kind::hardLink},
        {"FIFO", Kind::fifo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        WorkDir elsewhere;
        writeInputs(dir);
        writeFakeEncoder(dir);
        const std::string output = dir.file("output.sep");
        const std::string target = elsewhere.file("precious.txt");
        const std::string precious = "not to be overwritten\n";
        if (c.kind != Kind::symbolicToNothing)
            writeFile(target, precious);
        int made = 0;
        switch (c.kind) {
        case Kind::symbolicToFile:
        case Kind::symbolicToNothing:
            made = symlink(target.c_str(), output.c_str());
            break;
        case Kind::hardLink:
            made = link(target.c_str(), output.c_str());
            break;
        case Kind::fifo:
            made = mkfifo(output.c_str(), 0644);
            break;
        }
        ASSERT_EQ(made, 0) << strerror(errno);
        const ToolRun run = runTool(dir, {"page.png", "back.png"});
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        if (c.kind == Kind::symbolicToNothing)
            EXPECT_FALSE(pathExists(target));
        else
            EXPECT_EQ(readFile(target), precious);
        struct stat status;
        ASSERT_EQ(lstat(output.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_nlink, 1u);
        expectCompleteSeparatedFile(dir);
    }
}

// A demo.djvu of an earlier run is gone before the encoder starts, so an
// encoder that refuses output.sep leaves no page that looks like this
// run's; one that cannot be removed keeps the encoder from starting.
TEST(HandOff, AnEarlierPageIsRemovedBeforeTheEncoderStarts)
{
    {
        WorkDir dir;
        writeInputs(dir);
        writeFakeEncoder(dir, "csepdjvu.exe",
                         "test -e demo.djvu && echo seen > saw-page.txt\n"
                         "exit 1\n");
        writeFile(dir.file("demo.djvu"), "an earlier page");
        const ToolRun run = runTool(dir, {"page.png", "back.png"});
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(encoderRan(dir));
        EXPECT_FALSE(pathExists(dir.file("saw-page.txt")));
        EXPECT_FALSE(pathExists(dir.file("demo.djvu")));
    }
    {
        WorkDir dir;
        writeInputs(dir);
        writeFakeEncoder(dir);
        ASSERT_EQ(mkdir(dir.file("demo.djvu").c_str(), 0755), 0);
        const ToolRun run = runTool(dir, {"page.png", "back.png"});
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "cannot start the encoder csepdjvu: cannot remove "
                           "the old demo.djvu: Is a directory\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(encoderRan(dir));
        expectCompleteSeparatedFile(dir);
    }
}

TEST(HandOff, OutputThatCannotBeCreatedIsReportedWithTheReason)
{
    WorkDir dir;
    writeInputs(dir);
    writeFakeEncoder(dir);
    ASSERT_EQ(mkdir(dir.file("output.sep").c_str(), 0755), 0);
    const ToolRun run = runTool(dir, {"page.png", "back.png"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, faultText(outputNotCreated, EISDIR));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(encoderArguments(dir).empty());
}

TEST(HandOff, EverythingPrintedBeforeTheHandOffComesFirst)
{
    WorkDir dir;
    writeInputs(dir);
    // A JPEG with stray bytes before a marker still loads, with the
    // library's warning through the message hook: printed, then handed
    // over.
    Image background(newColor(300, 200));
    fillColor(background.get(), 40, 80, 160);
    const std::string path =
        saveImage(background.get(), dir.path, "cut.jpg", FIF_JPEG);
    ASSERT_FALSE(path.empty());
    writeFile(path, withBytesBeforeFirstScan(readFile(path)));
    writeFakeEncoder(dir, "csepdjvu.exe", "echo encoder speaking\n");

    const ToolRun run = runTool(dir, {"page.png", "cut.jpg"});
    EXPECT_EQ(run.status, 0);
    const std::string head = "\n*** JPEG Format\n";
    const std::string tail = " ***\nencoder speaking\n";
    ASSERT_GT(run.out.size(), head.size() + tail.size());
    EXPECT_EQ(run.out.substr(0, head.size()), head) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
    EXPECT_FALSE(encoderArguments(dir).empty());
}

} // namespace
