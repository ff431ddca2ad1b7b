// The one line a crash inside the image library leaves, shown by a probe
// that runs the loading step with a reader that faults on purpose, by a
// file the library really crashes on, and by heap damage found late.
#include "launch/crash_report.h"
#include "support/crafted_images.h"
#include "support/scan_inputs.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// ---- a crash inside the image library --------------------------------------

TEST(CrashReport, AFaultWhileAFileIsReadEndsWithOneLineAndStatusOne)
{
    struct Case {
        const char *how;
        const char *when;
        bool asForeground;
    };
    const Case cases[] = {
        {"segv", "header", true},  {"segv", "pixels", true},
        {"stack", "pixels", true}, {"bus", "pixels", true},
        {"ill", "pixels", true},   {"fpe", "pixels", true},
        {"abort", "pixels", true}, {"abort", "header", false},
        {"segv", "pixels", false},
    };
    const std::string name = "scan 01.fault";
    for (const Case &c : cases) {
        SCOPED_TRACE(
            std::string(c.how) + " while reading the " + c.when +
            (c.asForeground ? " of the foreground" : " of the background"));
        WorkDir dir;
        writeUsualInputs(dir);
        writeFile(dir.file(name),
                  std::string("TWOPLY-FAULT ") + c.when + " " + c.how + "\n");
        const ToolRun run = runCommand(dir, TWOPLY_CRASH_PROBE,
                                       {c.asForeground ? name : "page.png",
                                        c.asForeground ? "back.png" : name});
        EXPECT_FALSE(run.signaled) << "ended by signal " << run.status - 128;
        // Whatever ends the background's read (the allocator aborting, a
        // fault through a pointer) may be damage the foreground's read did
        // to the heap: both are named, the foreground first.
        const bool both = !c.asForeground;
        EXPECT_EQ(run.out, both ? "Files \"page.png\" and \"" + name +
                                      "\": the image library crashed on one "
                                      "of them.\n"
                                : crashLine(name));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
    }
}

// A folder nested so deep that a file in it has a name (its path from the
// working folder) longer than the report's line leaves room for, yet one
// the system still opens.
std::string deepFolderName()
{
    constexpr size_t length = crashLineSize - 40;
    std::string folder(200, 'd');
    while (folder.size() + 201 < length)
        folder += "/" + std::string(200, 'd');
    return folder + "/" + std::string(length - folder.size() - 1, 'e');
}

// Writes the file at name in dir, making its folders; through a
// descriptor of dir, since dir's own path and name together are longer
// than the system names.
void writeDeepFile(const WorkDir &dir, const std::string &name,
                   const std::string &bytes)
{
    const int top = open(dir.path.c_str(), O_DIRECTORY | O_RDONLY);
    ASSERT_GE(top, 0);
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1))
        mkdirat(top, name.substr(0, slash).c_str(), 0755);
    const int file =
        openat(top, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    close(top);
    ASSERT_GE(file, 0) << strerror(errno);
    EXPECT_EQ(write(file, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    close(file);
}

// A name longer than the line is cut, never the line's end: the line fills
// its buffer and still ends in its tail and newline.  In the two-file form
// the first name takes at most half the line.
TEST(CrashReport, ANameLongerThanTheLineKeepsTheLinesEnd)
{
    {
        SCOPED_TRACE("one file");
        WorkDir dir;
        writeUsualInputs(dir);
        const std::string name = deepFolderName() + "/scan.fault";
        writeDeepFile(dir, name, "TWOPLY-FAULT pixels segv\n");
        const ToolRun run =
            runCommand(dir, TWOPLY_CRASH_PROBE, {name, "back.png"});
        EXPECT_FALSE(run.signaled) << "ended by signal " << run.status - 128;
        const std::string head = "File \"";
        const std::string tail = "\": the image library crashed reading it.\n";
        ASSERT_GT(head.size() + name.size() + tail.size(), crashLineSize);
        EXPECT_EQ(
            run.out,
            head + name.substr(0, crashLineSize - head.size() - tail.size()) +
                tail);
        EXPECT_EQ(run.out.size(), crashLineSize);
        EXPECT_EQ(run.status, 1);
    }
    {
        SCOPED_TRACE("two files");
        WorkDir dir;
        writeUsualInputs(dir);
        const std::string first = deepFolderName() + "/page.png";
        const std::string second = deepFolderName() + "/back.png";
        writeDeepFile(dir, first, readFile(dir.file("page.png")));
        writeDeepFile(dir, second, readFile(dir.file("back.png")));
        const ToolRun run =
            runCommand(dir, TWOPLY_CRASH_PROBE, {first, second, "after"});
        EXPECT_FALSE(run.signaled) << "ended by signal " << run.status - 128;
        const std::string head = "Files \"";
        const std::string between = "\" and \"";
        const std::string tail =
            "\": the image library crashed on one of them.\n";
        const std::string firstCut = first.substr(0, crashLineSize / 2 - 1);
        const std::string secondCut =
            second.substr(0, crashLineSize - head.size() - firstCut.size() -
                                 between.size() - tail.size());
        const std::string loaded = "loaded\n";
        EXPECT_EQ(run.out,
                  loaded + head + firstCut + between + secondCut + tail);
        EXPECT_EQ(run.out.size(), loaded.size() + crashLineSize);
        EXPECT_EQ(run.status, 1);
    }
}

// A 767-byte TGA file on which the image library itself crashes (its TGA
// reader reads past a heap block), found by fuzzing.  Whether the bad read
// faults depends on the heap's layout; in a fresh process it does, and the
// tool must then name the file in one line.  Should the library stop
// crashing on it, the file must still come to a defined end.
TEST(CrashReport, ARealFileTheLibraryCrashesOn)
{
    const std::string fixture = TWOPLY_TEST_DATA "/library-crash.tga";
    int crashes = 0;
    for (const bool asForeground : {true, false}) {
        SCOPED_TRACE(asForeground ? "as foreground" : "as background");
        WorkDir dir;
        writeUsualInputs(dir);
        writeFakeEncoder(dir);
        writeFile(dir.file("scan.tga"), readFile(fixture));
        const ToolRun run =
            runTool(dir, {asForeground ? "scan.tga" : "page.png",
                          asForeground ? "back.png" : "scan.tga", "12"});
        ASSERT_FALSE(run.signaled) << "ended by signal " << run.status - 128;
        ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status;
        if (run.out.find("crashed") == std::string::npos)
            continue;
        ++crashes;
        // As the background, read after the foreground, either file may
        // have done the damage.
        EXPECT_EQ(run.out, asForeground
                               ? crashLine("scan.tga")
                               : "Files \"page.png\" and \"scan.tga\": the "
                                 "image library crashed on one of them.\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
        expectNothingWritten(dir);
    }
    if (crashes == 0)
        GTEST_SKIP() << "the image library did not crash on the file";
}

// Once both images are in, the library still works on them (converting,
// resizing, releasing) and may only then find the heap damaged: the report
// stays armed and names both files, since either may have done it.
TEST(CrashReport, ArmedUntilTheLastLibraryCallNamingBothFiles)
{
    WorkDir dir;
    writeUsualInputs(dir);
    const ToolRun run =
        runCommand(dir, TWOPLY_CRASH_PROBE, {"page.png", "back.png", "after"});
    EXPECT_FALSE(run.signaled) << "ended by signal " << run.status - 128;
    EXPECT_EQ(run.out, "loaded\nFiles \"page.png\" and \"back.png\": the "
                       "image library crashed on one of them.\n");
    EXPECT_EQ(run.status, 1);
}

// A 9-component JPEG: the library allocates one byte a pixel for it and
// the decoder writes nine, past the end of the image, into the heap.  The
// allocator notices at some later allocation or release and aborts: as the
// file is read or, for a foreground, often only when the images are
// converted or released, which once ended the run by SIGABRT with no line
// at all.  An abort is the allocator's finding, which may come from any
// file read before, so once the foreground is in it names both files.
TEST(CrashReport, HeapDamageEndsWithALineNamingTheFile)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reports the overrun itself";
#endif
    for (const unsigned side : {16u, 64u, 300u})
        for (const bool asForeground : {true, false}) {
            SCOPED_TRACE(std::to_string(side) + " pixels square, as " +
                         (asForeground ? "foreground" : "background"));
            WorkDir dir;
            writeFakeEncoder(dir);
            Image page(whitePage(side, side));
            ASSERT_FALSE(
                saveImage(page.get(), dir.path, "page.png", FIF_PNG).empty());
            Image back(newColor(side, side));
            ASSERT_FALSE(
                saveImage(back.get(), dir.path, "back.png", FIF_PNG).empty());
            writeFile(dir.file("nine.jpg"), craftedJpeg(side, side, 9, 4));
            const ToolRun run =
                runTool(dir, {asForeground ? "nine.jpg" : "page.png",
                              asForeground ? "back.png" : "nine.jpg"});
            EXPECT_FALSE(run.signaled)
                << "ended by signal " << run.status - 128;
            // The foreground's damage found while it is read names it alone;
            // found later (in the background's read or once both are in) the
            // line names both, since either may have done it.
            const std::string both =
                std::string("Files \"") +
                (asForeground ? "nine.jpg" : "page.png") + "\" and \"" +
                (asForeground ? "back.png" : "nine.jpg") +
                "\": the image library crashed on one of them.\n";
            if (asForeground)
                EXPECT_TRUE(run.out == crashLine("nine.jpg") || run.out == both)
                    << run.out;
            else
                EXPECT_EQ(run.out, both);
            EXPECT_EQ(run.status, 1);
            EXPECT_FALSE(encoderRan(dir));
        }
}

} // namespace
