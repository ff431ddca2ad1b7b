// Conditions around a run that nobody plans for: a working directory the
// user may not write to, a foreground whose 24-bit copy does not fit in
// memory, empty files and directories in place of images, and names and
// option texts full of characters a shell would act on.  Each row prepares a
// fresh working directory, runs the tool with the rights it names and checks
// what the run left behind.
#include "support/sep_decoder.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr unsigned runLimitSeconds = 60;
// Room for the tool and a 10000 x 10000 4-bit image (50 MB), not for its
// 24-bit copy (300 MB).
constexpr unsigned long conversionMemoryMb = 200;

enum class Rights {
    caller,       // as the test runs
    unprivileged, // as nobody when the test runs as root
    smallMemory,  // with conversionMemoryMb of address space
};

// ---- running the tool ------------------------------------------------------

// In the child, just before twoply starts: take the rights asked for.
bool takeRights(const void *context)
{
    const Rights rights = *static_cast<const Rights *>(context);
    if (rights == Rights::unprivileged && !dropToUnprivileged())
        return false;
    if (rights == Rights::smallMemory)
        limitMemory(conversionMemoryMb);
    alarm(runLimitSeconds);
    return true;
}

ToolRun runWithRights(const WorkDir &dir, const std::vector<std::string> &args,
                      Rights rights)
{
    return runToolPrepared(dir, args, takeRights, &rights);
}

// ---- preparing the working directory ---------------------------------------

std::string saveSmallColor(const WorkDir &dir, const std::string &name,
                           FREE_IMAGE_FORMAT format)
{
    FIBITMAP *image = newColor(9, 7);
    fillColor(image, 255, 255, 255);
    setColor(image, 2, 3, 200, 10, 10);
    setColor(image, 8, 6, 10, 10, 200);
    const std::string path = saveImage(image, dir.path, name, format);
    FreeImage_Unload(image);
    return path;
}

std::string saveSmallBitonal(const WorkDir &dir, const std::string &name)
{
    FIBITMAP *image = newBitonal(17, 5, true);
    for (unsigned x = 3; x < 11; ++x)
        setBit(image, x, 2, true);
    const std::string path = saveImage(image, dir.path, name, FIF_PNG);
    FreeImage_Unload(image);
    return path;
}

// A 4-bit palette image of 10000 x 10000 pixels: 50 MB loaded, a few
// kilobytes as PNG.
void saveLargePaletteImage(const WorkDir &dir, const std::string &name)
{
    FIBITMAP *image = FreeImage_Allocate(10000, 10000, 4);
    RGBQUAD *palette = FreeImage_GetPalette(image);
    for (unsigned i = 0; i < 16; ++i)
        palette[i] = RGBQUAD{30, static_cast<BYTE>(i * 10), 200, 0};
    saveImage(image, dir.path, name, FIF_PNG);
    FreeImage_Unload(image);
}

void writeEmptyFile(const WorkDir &dir, const std::string &name)
{
    std::ofstream(dir.file(name));
}

// The usual two images and the fake encoder.
void prepareOrdinaryRun(const WorkDir &dir)
{
    writeFakeEncoder(dir);
    saveSmallColor(dir, "fg.png", FIF_PNG);
    saveSmallColor(dir, "bg.jpg", FIF_JPEG);
}

// Names that a shell would split, expand or run.
const char shellForeground[] = "$(touch pwned) page 'one' \"two\".png";
const char shellBackground[] = "back; touch pwned | `touch pwned` & x.bmp";

// ---- what must hold afterwards ---------------------------------------------

bool somethingWasExecuted(const WorkDir &dir)
{
    return pathExists(dir.file("pwned")) || pathExists(dir.file("pwned2"));
}

void expectEncoderStarted(const WorkDir &dir, const ToolRun &run)
{
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_TRUE(encoderRan(dir));
    const DecodedSeparated file =
        decodeSeparated(readFile(dir.file("output.sep")));
    EXPECT_TRUE(file.ok) << file.error;
    EXPECT_TRUE(file.hasBackground);
    EXPECT_EQ(file.trailingBytes, 0u);
}

// The fake encoder's arguments must be the two file names and, in their
// order, the words of the chunks string, each exactly as typed: nothing
// split further, joined, expanded or run.  Where the words stand relative
// to the file names is for the launch code to decide (csepdjvu reads its
// options before the files they apply to).
void expectPlainArguments(const WorkDir &dir,
                          const std::vector<std::string> &words)
{
    std::vector<std::string> arguments = encoderArguments(dir);
    ASSERT_FALSE(arguments.empty());
    arguments.erase(arguments.begin()); // the fake encoder's own name
    std::vector<std::string> rest;
    int fileNames = 0;
    for (const std::string &argument : arguments) {
        if (argument == "output.sep" || argument == "demo.djvu")
            ++fileNames;
        else
            rest.push_back(argument);
    }
    EXPECT_EQ(fileNames, 2);
    EXPECT_EQ(rest, words);
}

// Standard error without the lines AddressSanitizer adds of its own
// ("==pid==WARNING: ..." on an allocation it refuses), which only that
// build writes.
std::string withoutSanitizerLines(const std::string &text)
{
    std::string kept;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 2, "==") != 0)
            kept += text.substr(at, end - at);
        at = end;
    }
    return kept;
}

// ---- the table -------------------------------------------------------------

struct FaultCase {
    const char *name;
    Rights rights;
    std::vector<std::string> (*prepare)(const WorkDir &dir);
    void (*check)(const WorkDir &dir, const ToolRun &run);
};

const FaultCase faultCases[] = {
    {"WorkDirWithoutWritePermission", Rights::unprivileged,
     [](const WorkDir &dir) {
         prepareOrdinaryRun(dir);
         chmod(dir.path.c_str(), 0555);
         return std::vector<std::string>{"fg.png", "bg.jpg"};
     },
     [](const WorkDir &dir, const ToolRun &run) {
         EXPECT_EQ(run.status, 1);
         EXPECT_EQ(run.err, "cannot create output.sep: Permission denied\n");
         expectNothingWritten(dir);
     }},
    // output.sep cannot be replaced there, and it shares another file's
    // data: that data must not be written over.
    {"OutputSepLinkedInAFolderWithoutWritePermission", Rights::unprivileged,
     [](const WorkDir &dir) {
         prepareOrdinaryRun(dir);
         writeFile(dir.file("kept.txt"), "another file's data");
         chmod(dir.file("kept.txt").c_str(), 0666);
         link(dir.file("kept.txt").c_str(), dir.file("output.sep").c_str());
         chmod(dir.path.c_str(), 0555);
         return std::vector<std::string>{"fg.png", "bg.jpg"};
     },
     [](const WorkDir &dir, const ToolRun &run) {
         EXPECT_EQ(run.status, 1);
         EXPECT_EQ(run.err, "cannot create output.sep: Permission denied\n");
         EXPECT_EQ(readFile(dir.file("kept.txt")), "another file's data");
     }},
    {"ForegroundTooLargeToConvert", Rights::smallMemory,
     [](const WorkDir &dir) {
         writeFakeEncoder(dir);
         saveLargePaletteImage(dir, "large.png");
         saveSmallColor(dir, "bg.jpg", FIF_JPEG);
         return std::vector<std::string>{"large.png", "bg.jpg", "3"};
     },
     [](const WorkDir &dir, const ToolRun &run) {
         EXPECT_EQ(run.status, 1);
         EXPECT_EQ(run.out.find("not found"), std::string::npos)
             << "the image itself should have loaded: " << run.out;
         EXPECT_EQ(withoutSanitizerLines(run.err),
                   "failed to convert the foreground to 24 bits\n");
         expectNothingWritten(dir);
     }},
    {"EmptyForeground", Rights::caller,
     [](const WorkDir &dir) {
         prepareOrdinaryRun(dir);
         writeEmptyFile(dir, "empty.png");
         return std::vector<std::string>{"empty.png", "bg.jpg"};
     },
     [](const WorkDir &dir, const ToolRun &run) {
         expectRefusedLoad(dir, run, notReadable("empty.png"));
     }},
    {"EmptyBackground", Rights::caller,
     [](const WorkDir &dir) {
         prepareOrdinaryRun(dir);
         writeEmptyFile(dir, "empty.jpg");
         return std::vector<std::string>{"fg.png", "empty.jpg", "2"};
     },
     [](const WorkDir &dir, const ToolRun &run) {
         expectRefusedLoad(dir, run, notReadable("empty.jpg"));
     }},
    {"DirectoryAsForeground", Rights::caller,
     [](const WorkDir &dir) {
         prepareOrdinaryRun(dir);
         mkdir(dir.file("pages.tif").c_str(), 0755);
         return std::vector<std::string>{"pages.tif", "bg.jpg"};
     },
     [](const WorkDir &dir, const ToolRun &run) {
         expectRefusedLoad(dir, run, notReadable("pages.tif"));
     }},
    {"DirectoryAsBackground", Rights::caller,
     [](const WorkDir &dir) {
         prepareOrdinaryRun(dir);
         mkdir(dir.file("scans.png").c_str(), 0755);
         return std::vector<std::string>{"fg.png", "scans.png"};
     },
     [](const WorkDir &dir, const ToolRun &run) {
         expectRefusedLoad(dir, run, notReadable("scans.png"));
     }},
    {"ShellCharactersInFileNames", Rights::caller,
     [](const WorkDir &dir) {
         writeFakeEncoder(dir);
         saveSmallBitonal(dir, shellForeground);
         saveSmallColor(dir, shellBackground, FIF_BMP);
         return std::vector<std::string>{shellForeground, shellBackground, "3"};
     },
     [](const WorkDir &dir, const ToolRun &run) {
         expectEncoderStarted(dir, run);
         EXPECT_FALSE(somethingWasExecuted(dir));
         expectPlainArguments(dir, {});
     }},
    {"ShellCharactersInMissingFileName", Rights::caller,
     [](const WorkDir &dir) {
         prepareOrdinaryRun(dir);
         return std::vector<std::string>{"fg.png", shellBackground};
     },
     [](const WorkDir &dir, const ToolRun &run) {
         expectRefusedLoad(dir, run, notFound(shellBackground));
         EXPECT_FALSE(somethingWasExecuted(dir));
     }},
    {"ShellCharactersAfterQualityWord", Rights::caller,
     [](const WorkDir &dir) {
         prepareOrdinaryRun(dir);
         return std::vector<std::string>{"fg.png", "bg.jpg", "-q",
                                         "$(touch pwned);`touch pwned2`|'\""};
     },
     [](const WorkDir &dir, const ToolRun &run) {
         expectEncoderStarted(dir, run);
         EXPECT_FALSE(somethingWasExecuted(dir));
         expectPlainArguments(
             dir, {"-q", "$(touch", "pwned);`touch", "pwned2`|'\""});
     }},
    {"ShellCharactersInChunksString", Rights::caller,
     [](const WorkDir &dir) {
         prepareOrdinaryRun(dir);
         return std::vector<std::string>{"fg.png", "bg.jpg", "3",
                                         "; touch pwned &&", "| touch pwned2"};
     },
     [](const WorkDir &dir, const ToolRun &run) {
         expectEncoderStarted(dir, run);
         EXPECT_FALSE(somethingWasExecuted(dir));
         expectPlainArguments(
             dir, {";", "touch", "pwned", "&&", "|", "touch", "pwned2"});
     }},
};

void PrintTo(const FaultCase &fault, std::ostream *out)
{
    *out << fault.name;
}

// True when a child with those rights can start the tool in dir at all.
bool rightsAvailable(const WorkDir &dir, Rights rights)
{
    if (rights != Rights::unprivileged)
        return true;
    const pid_t child = fork();
    if (child == 0) {
        if (!dropToUnprivileged())
            _exit(1);
        _exit(access(TWOPLY_BINARY, X_OK) == 0 &&
                      access(dir.path.c_str(), X_OK) == 0
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Fault : public testing::TestWithParam<FaultCase>
{
};

TEST_P(Fault, EndsSafely)
{
    const FaultCase &fault = GetParam();
    WorkDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::vector<std::string> args = fault.prepare(dir);
    if (!rightsAvailable(dir, fault.rights))
        GTEST_SKIP() << "cannot run the tool as an unprivileged user here";
    const ToolRun run = runWithRights(dir, args, fault.rights);
    SCOPED_TRACE("stdout: " + run.out + "\nstderr: " + run.err);
    ASSERT_FALSE(run.signaled) << "ended by signal " << run.status - 128;
    ASSERT_NE(run.status, childPreparationFailed);
    fault.check(dir, run);
}

INSTANTIATE_TEST_SUITE_P(Faults, Fault, testing::ValuesIn(faultCases),
                         [](const testing::TestParamInfo<FaultCase> &info) {
                             return std::string(info.param.name);
                         });

// output.sep and demo.djvu are removed and written anew: an image at
// either name, or a link to one, is refused before anything is removed.
TEST(Faults, AnImageAtANameTwoplyWritesIsKept)
{
    const struct {
        const char *what;
        const char *kept; // the image's copy at this name
        const char *link; // a link to it given instead, or null
        bool asForeground;
        const char *line;
    } cases[] = {
        {"foreground as output.sep", "output.sep", nullptr, true,
         "File \"output.sep\" is output.sep, which twoply writes: give the "
         "image another name.\n"},
        {"background as demo.djvu", "demo.djvu", nullptr, false,
         "File \"demo.djvu\" is demo.djvu, which twoply writes: give the "
         "image another name.\n"},
        {"a link to output.sep", "output.sep", "link.png", true,
         "File \"link.png\" is output.sep, which twoply writes: give the "
         "image another name.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeUsualInputs(dir);
        writeFakeEncoder(dir);
        const std::string image =
            readFile(dir.file(c.asForeground ? "page.png" : "back.png"));
        writeFile(dir.file(c.kept), image);
        if (c.link != nullptr) {
            ASSERT_EQ(symlink(c.kept, dir.file(c.link).c_str()), 0);
        }
        const std::string given = c.link != nullptr ? c.link : c.kept;
        const ToolRun run =
            runTool(dir, {c.asForeground ? given : "page.png",
                          c.asForeground ? "back.png" : given, "2"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.line);
        EXPECT_EQ(readFile(dir.file(c.kept)), image);
        EXPECT_FALSE(encoderRan(dir));
    }
}

} // namespace
