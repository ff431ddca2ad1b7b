// The command line as a user meets it: the built twoply run in a fresh
// working directory with a fake encoder, its standard output and exit
// status compared byte for byte, and output.sep read back by the test
// decoder when the run gets that far.
#include "app/arguments.h"
#include "app/contract.h"
#include "app/image_loading.h"
#include "support/sep_decoder.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace
{

// A line of the contract with its values put in.
std::string lineOf(Message message, ...)
{
    // vsnprintf cuts what does not fit, so a line of 1024 characters or more would be compared in
    // its cut form. The message comes by value because va_start must not be given a parameter of
    // reference type.
    char text[1024];
    va_list values;
    va_start(values, message);
    // The format is not a literal here, so the compiler cannot match the values to it. Callers
    // must pass them in the order and type the text asks for, hence the u on the pixel counts.
    vsnprintf(text, sizeof text, message.text, values);
    va_end(values);
    return text;
}

// This and the next four strings are built once, before the tests run, and the case tables below
// refer to them. Each comes from the program's own table; the first Contract test is what ties
// that table to fixed words.
const std::string usageText =
    lineOf(usageRefusal, minDownsampleFactor, maxDownsampleFactor);
const std::string encoderMissing = lineOf(encoderNotFound, "csepdjvu.exe");
const std::string factorRefused =
    lineOf(factorOutOfRange, minDownsampleFactor, maxDownsampleFactor);
const std::string unsupportedMode = lineOf(unsupportedColorModeLine);
const std::string chunksRefused = lineOf(chunksTooLong, maxChunksLength);

// The contract's lines byte for byte, with their streams and statuses: the
// scripts that run twoply parse them, so any change here is one they meet.  The
// other tests read the table; this one holds it to the words.
TEST(Contract, KeepsEveryLineWordForWord)
{
    // Each row sets two independent sources side by side: line is put together from the program's
    // table and its limits, expected is typed out in full. A changed limit such as maxChunksLength
    // therefore fails here, because the 232 in the literal does not follow it.
    const struct {
        const char *name;
        Message message;
        std::string line; // with the values below put in
        std::string expected;
        MessageStream stream;
        int status;
    } rows[] = {
        {"usage", usageRefusal, usageText,
         "Usage : twoply <foreground file> <background file> "
         "[background downsample factor 1-12] [chunks string]\n",
         standardOutput, -1},
        {"help", helpAnswer, lineOf(helpAnswer),
         "Writes output.sep from the two images and starts ./csepdjvu on "
         "it,\nwhich writes demo.djvu; csepdjvu.exe must be in the working "
         "folder.\n  --help     this text\n  --version  the version\n",
         standardOutput, 0},
        {"version", versionAnswer, lineOf(versionAnswer, "0.1"), "twoply 0.1\n",
         standardOutput, 0},
        {"encoder missing", encoderNotFound, encoderMissing,
         "File \"csepdjvu.exe\" not found.\n", standardOutput, -1},
        {"chunks too long", chunksTooLong, chunksRefused,
         "Chunks string too long - at most 232 characters.\n", standardOutput,
         -1},
        {"factor", factorOutOfRange, factorRefused,
         "Wrong background downsample factor - not in range 1-12.\n",
         standardOutput, -1},
        {"image missing", imageNotFound, lineOf(imageNotFound, "a.png"),
         "File \"a.png\" not found.\n", standardOutput, 1},
        {"not identified", imageNotIdentified,
         lineOf(imageNotIdentified, "a.png"),
         "File \"a.png\" is not an image the image library can identify.\n",
         standardOutput, 1},
        {"unreadable", imageUnreadable, lineOf(imageUnreadable, "a.png"),
         "File \"a.png\" could not be read: it is damaged, or of a kind the "
         "image library cannot read.\n",
         standardOutput, 1},
        {"data lost", imageDataLost, lineOf(imageDataLost, "a.png", "missing"),
         "File \"a.png\" could not be read whole: part of its data is "
         "missing.\n",
         standardOutput, 1},
        {"too many pixels", imageTooManyPixels,
         lineOf(imageTooManyPixels, "a.png", 40000u, 30000u, maxImagePixels),
         "File \"a.png\" is 40000 x 30000 pixels: more than the 1073741824 "
         "pixels an image may have.\n",
         standardOutput, 1},
        {"page too large", pageTooLarge,
         lineOf(pageTooLarge, "a.png", 70000u, 10u, maxPageSide, maxPageSide),
         "File \"a.png\" is 70000 x 10 pixels: a DjVu page is at most 65535 "
         "pixels wide and 65535 pixels tall.\n",
         standardOutput, 1},
        {"unsupported mode", unsupportedColorModeLine, unsupportedMode,
         "Unsupported color mode.\n", standardOutput, 1},
        {"foreground not converted", foregroundNotConverted,
         lineOf(foregroundNotConverted),
         "failed to convert the foreground to 24 bits\n", standardError, 1},
        {"background size", backgroundSizeRefused,
         lineOf(backgroundSizeRefused, 40u, 30u, 25u, 13u,
                maxBackgroundReduction, maxBackgroundReduction),
         "The background is 40 x 30 pixels, which the encoder cannot place "
         "behind a 25 x 13 foreground: it takes the foreground's size or that "
         "size divided by 2 to 12, rounded up.  A factor from 2 to 12 resizes "
         "the background.\n",
         standardError, 1},
        {"encoder chunks too long", encoderChunksTooLong,
         lineOf(encoderChunksTooLong, encoderProgram, maxChunksLength),
         "cannot start the encoder csepdjvu: the chunks string is longer than "
         "232 characters\n",
         standardError, 1},
        {"no encoder to start", noEncoderToStart,
         lineOf(noEncoderToStart, encoderProgram, encoderProgram,
                encoderProgram, encoderProgram, encoderProgram),
         "cannot start the encoder csepdjvu: no csepdjvu.com, csepdjvu.exe, "
         "csepdjvu.bat or csepdjvu.cmd in the working directory\n",
         standardError, 1},
        {"old page stays", encoderOldPageStays,
         lineOf(encoderOldPageStays, encoderProgram, "demo.djvu",
                "Is a directory"),
         "cannot start the encoder csepdjvu: cannot remove the old demo.djvu: "
         "Is a directory\n",
         standardError, 1},
        {"encoder not started", encoderNotStarted,
         lineOf(encoderNotStarted, "./csepdjvu.exe", "Permission denied"),
         "cannot start the encoder ./csepdjvu.exe: Permission denied\n",
         standardError, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.line, row.expected);
        EXPECT_EQ(row.message.stream, row.stream);
        // The status is compared as the table holds it, so a refusal reads -1 here. The tests that
        // run the tool see the same refusal as 255.
        EXPECT_EQ(row.message.status, row.status);
    }
}

// What stopped a writer, as twoply prints it; all end the run with status 1.
TEST(Contract, KeepsEveryWriterFaultWordForWord)
{
    // The wording of an errno belongs to the platform, so it is asked for here and not typed out.
    // It is copied into a string at once because a later strerror call may overwrite the buffer it
    // returned.
    const std::string full = strerror(ENOSPC);
    // Two irregularities are part of the contract. Of these rows only bitonalRunNotWritten goes to
    // standard output, and it, tooManyColors and scratchNotMerged end without a newline. Adding
    // the newline for neatness would change the bytes that callers parse.
    const struct {
        WriteFault fault;
        std::string expected; // with ENOSPC as the reason
        MessageStream stream;
    } rows[] = {
        {outputNotCreated, "cannot create output.sep: " + full + "\n",
         standardError},
        {headerNotWritten,
         "failed to write the header of output.sep: " + full + "\n",
         standardError},
        {paletteNotWritten,
         "failed to write the palette of output.sep: " + full + "\n",
         standardError},
        {bitonalRunNotWritten,
         "failed to write to the RLE file.  Errno=" + std::to_string(ENOSPC) +
             " (" + full + ")",
         standardOutput},
        {scratchNotCreated, "cannot create the scratch file: " + full + "\n",
         standardError},
        {scratchNotWritten, "failed to write to the RLE file: " + full + "\n",
         standardError},
        {tooManyColors, "getPalIndex: too many colors in input file",
         standardError},
        {grayWithoutPalette, "the gray foreground has no palette\n",
         standardError},
        {scratchNotRewound, "failed to rewind the scratch file: " + full + "\n",
         standardError},
        {scratchNotMerged, "Merge file error: (disk full?)", standardError},
        {scratchNotReadBack,
         "failed to read back the scratch file: " + full + "\n", standardError},
        {backgroundStreamNotOpened,
         "cannot open a memory stream for the background\n", standardError},
        {backgroundNotEightBits,
         "failed to bring the background to 8 bits a channel\n", standardError},
        {backgroundNotTwentyFourBits,
         "failed to convert the background to 24 bits\n", standardError},
        {backgroundNotReduced, "failed to reduce the background\n",
         standardError},
        {backgroundNotSaved, "failed to save the background as PPM\n",
         standardError},
        {backgroundNotWritten,
         "failed to write the background to output.sep: " + full + "\n",
         standardError},
        {outputNotFlushed, "failed to write output.sep: " + full + "\n",
         standardError},
        {outputNotClosed, "failed to close output.sep: " + full + "\n",
         standardError},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.expected);
        char text[256];
        const int length = formatWriteFault(WriteOutcome{row.fault, ENOSPC},
                                            text, sizeof text);
        EXPECT_EQ(std::string(text), row.expected);
        // The returned length must count the text without its terminating zero, so that a caller
        // can write exactly that many bytes.
        EXPECT_EQ(static_cast<size_t>(length), row.expected.size());
        EXPECT_EQ(writeFaultMessage(row.fault).stream, row.stream);
    }
}

// A report line with its file names put in, as launch/crash_report
// assembles it from the row's pieces.
std::string reportLineOf(ReportMessage message, const char *first,
                         const char *second = nullptr)
{
    // The pieces join as head, first name, then between and the second name if there is one, then
    // tail. With a.png and b.png, the quotes around both names and the word "and" all come from
    // the pieces.
    std::string line = std::string(message.head) + first;
    // Without a second name the between piece is not read at all, so a row about one file need not
    // have one.
    if (second != nullptr)
        line += std::string(message.between) + second;
    return line + message.tail;
}

// The lines a crash or a runaway read inside the image library leaves; all
// on standard output, ending the run with status 1.
TEST(Contract, KeepsEveryReportLineWordForWord)
{
    char timeTail[128];
    // The tail of this row is itself a format that takes the seconds as an unsigned long long,
    // which is why the value is written 3ull. It has to be filled in before the pieces are joined,
    // since reportLineOf copies them as they stand.
    snprintf(timeTail, sizeof timeTail, libraryTookTooLong.tail, 3ull);
    // Work on a copy, so that the table's row keeps its unfilled tail. The copy points into
    // timeTail, which must stay alive until the line has been built from it.
    ReportMessage tookThreeSeconds = libraryTookTooLong;
    tookThreeSeconds.tail = timeTail;
    // In the last row the line comes from the filled copy, while message is the table's own row,
    // so the stream and status checked below are still the program's.
    const struct {
        const char *name;
        ReportMessage message;
        std::string line;
        std::string expected;
    } rows[] = {
        {"crashed", libraryCrashed, reportLineOf(libraryCrashed, "a.png"),
         "File \"a.png\": the image library crashed reading it.\n"},
        {"crashed on one of two", libraryCrashedOnOneOfTwo,
         reportLineOf(libraryCrashedOnOneOfTwo, "a.png", "b.png"),
         "Files \"a.png\" and \"b.png\": the image library crashed on one of "
         "them.\n"},
        {"took too long", libraryTookTooLong,
         reportLineOf(tookThreeSeconds, "a.png"),
         "File \"a.png\": the image library took more than 3 s of processor "
         "time reading it.\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.line, row.expected);
        EXPECT_EQ(row.message.stream, standardOutput);
        EXPECT_EQ(row.message.status, 1);
    }
}

// The block a message of the image library is shown in.
TEST(Contract, KeepsTheLibrarysMessageBlockWordForWord)
{
    // The order is head, format name, afterFormat, message text, tail. libraryBlocks further down
    // takes printed output apart by this same shape, so a change to the block has to be made in
    // both places.
    const std::string block = std::string(libraryMessageBlock.head) + "TIFF" +
                              libraryMessageBlock.afterFormat + "Bad value" +
                              libraryMessageBlock.tail;
    EXPECT_EQ(block, "\n*** TIFF Format\nBad value ***\n");
}

// Puts the two usual file names in front of the arguments a case is about: withFiles({"3"}) gives
// page.png, back.png, 3. An empty list gives the plain two-file call.
std::vector<std::string> withFiles(const std::vector<std::string> &rest)
{
    std::vector<std::string> args = {"page.png", "back.png"};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

// The foreground section of a decoded output.sep against the image it came
// from: black pixels for the bitonal form; for the palette forms every
// non-white pixel painted in its own colour and every white one left clear.
void expectForegroundOf(const DecodedSeparated &file, FIBITMAP *source,
                        bool bitonal)
{
    // A failed ASSERT leaves only this function; the calling test goes on with its next statement.
    // Callers should therefore not rely on the file being well formed after this returns.
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_EQ(file.bitonal, bitonal);
    const unsigned width = FreeImage_GetWidth(source);
    // The sizes must agree before the loop, because the decoded pixels are indexed with the width
    // and height of the source.
    ASSERT_EQ(file.width, width);
    ASSERT_EQ(file.height, FreeImage_GetHeight(source));
    // FreeImage keeps the bottom row first, while the decoded file is read from the top. The
    // pixels are fetched in top-down order so that y * width + x means the same pixel on both
    // sides.
    const std::vector<std::array<BYTE, 3>> pixels = pixelsFromTop(source);
    const std::array<BYTE, 3> white = {255, 255, 255};
    const std::array<BYTE, 3> black = {0, 0, 0};
    for (unsigned y = 0; y < file.height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const std::array<BYTE, 3> &expected = pixels[y * width + x];
            if (bitonal) {
                // Only exact black counts as ink in this form; a pixel of any other colour must
                // come out as 0.
                ASSERT_EQ(file.black[y * width + x], expected == black ? 1 : 0)
                    << "pixel " << x << "," << y;
                continue;
            }
            // White means exactly 255, 255, 255. A pixel of 254, 255, 255 has to be painted, and
            // the pages drawn below contain such near-whites to hold the tool to that.
            ASSERT_EQ(isPainted(file, x, y), expected != white)
                << "pixel " << x << "," << y;
            // A clear pixel has no colour in the file, so the colour is asked for only where
            // something was painted.
            if (expected != white) {
                ASSERT_EQ(paintedColor(file, x, y), expected)
                    << "pixel " << x << "," << y;
            }
        }
}

// Together with the Loading tests these cases fix the order of the checks: the encoder first, then
// the number of arguments, then the length of the chunks string, then the loading of the images,
// and the factor after that. Moving a check changes which message a user with two mistakes gets.
TEST(CommandLine, RefusalsPrintTheirTextAndEndWithMinusOne)
{
    struct Case {
        const char *what;
        const char *encoderName; // fake encoder written under this name, if any
        std::vector<std::string> args;
        const std::string &out;
    };
    // The value 4294967297 is 2^32 + 1: cut down to 32 bits it would become 1, a valid factor, so
    // this row fails if the number is narrowed before its range is checked. The row "-Q" shows
    // that the option word is case-sensitive: it is read as a factor and refused as one.
    const Case cases[] = {
        {"no encoder, no arguments", nullptr, {}, encoderMissing},
        {"no encoder, two files", nullptr, withFiles({}), encoderMissing},
        // The driver's check knows only the .exe name.
        {"encoder only as .com", "csepdjvu.com", withFiles({}), encoderMissing},
        {"no arguments", "csepdjvu.exe", {}, usageText},
        {"one argument", "csepdjvu.exe", {"page.png"}, usageText},
        {"factor 0", "csepdjvu.exe", withFiles({"0"}), factorRefused},
        {"factor 13", "csepdjvu.exe", withFiles({"13"}), factorRefused},
        {"factor -1", "csepdjvu.exe", withFiles({"-1"}), factorRefused},
        {"factor a word", "csepdjvu.exe", withFiles({"abc"}), factorRefused},
        {"factor empty", "csepdjvu.exe", withFiles({""}), factorRefused},
        {"-Q is not the option word", "csepdjvu.exe", withFiles({"-Q", "x"}),
         factorRefused},
        {"factor beyond int", "csepdjvu.exe", withFiles({"4294967297"}),
         factorRefused},
        {"factor 13 before chunks", "csepdjvu.exe",
         withFiles({"13", "-q", "abc"}), factorRefused},
        {"-q with nothing after it", "csepdjvu.exe", withFiles({"-q"}),
         usageText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own directory, so that a file left by one run cannot satisfy or spoil
        // the checks of the next.
        WorkDir dir;
        writeUsualInputs(dir);
        if (c.encoderName != nullptr)
            writeFakeEncoder(dir, c.encoderName);
        const ToolRun run = runTool(dir, c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        // The tool ends with -1, and an exit status keeps only the low eight bits of it, which
        // makes 255.
        EXPECT_EQ(run.status, 255);
        expectNothingWritten(dir);
    }
}

// The tool answers about itself wherever it runs, encoder or not; any other
// use still meets the encoder check first.
TEST(CommandLine, HelpAndVersionAloneAnswerWithoutTheEncoder)
{
    // The output is held only to its beginning, outStart. For --help that is the whole usage line
    // and the first words of the explanation; the full text is checked in the Contract test.
    const struct {
        std::vector<std::string> args;
        bool withEncoder;
        std::string outStart;
        int status;
    } cases[] = {
        {{"--help"}, false, usageText + "Writes output.sep", 0},
        {{"--help"}, true, usageText + "Writes output.sep", 0},
        {{"--version"}, false, "twoply " TWOPLY_VERSION "\n", 0},
        {{"--version"}, true, "twoply " TWOPLY_VERSION "\n", 0},
        {{"--help", "back.png"}, false, encoderMissing, 255},
        {{"--version", "x"}, false, encoderMissing, 255},
        {{"-h"}, false, encoderMissing, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + (c.withEncoder ? " with encoder" : ""));
        // No images are written here. The two answers must not need them, and the other cases end
        // at the encoder check before a file name matters.
        WorkDir dir;
        if (c.withEncoder)
            writeFakeEncoder(dir, "csepdjvu.exe");
        const ToolRun run = runTool(dir, c.args);
        // Compares just the first outStart.size() characters. Output shorter than that also counts
        // as different, so an empty answer fails.
        EXPECT_EQ(run.out.compare(0, c.outStart.size(), c.outStart), 0)
            << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, c.status);
        expectNothingWritten(dir);
    }
}

// Also shows how leniently the factor is read: leading blanks and a plus sign are accepted and
// reading stops at the first non-digit, so "7x" is 7. A fourth argument on its own, as in "3
// extra", changes nothing.
TEST(CommandLine, FactorSetsTheBackgroundSize)
{
    struct Case {
        std::vector<std::string> rest;
        // Each side is divided and rounded up on its own. Factor 12 gives 25 / 12 = 2.08, so 3,
        // and 13 / 12 = 1.08, so 2; factor 7 gives 3.57 and 1.86, so 4 x 2.
        unsigned width, height; // background in output.sep
    };
    // The foreground is 25 x 13, the background 13 x 7: without reduction
    // the background keeps its own size, with one it follows the
    // foreground's, rounded up.  Factor 2 makes 13 x 7 too, so no row here
    // could tell it from none.
    const Case cases[] = {
        {{}, 13, 7},
        {{"1"}, 13, 7},
        {{"12"}, 3, 2},
        {{"7x"}, 4, 2},
        {{" 3"}, 9, 5},
        {{"+4"}, 7, 4},
        {{"3", "extra"}, 9, 5},
        {{"-q", "abc"}, 13, 7},
        {{"5", "-q", "abc"}, 5, 3},
    };
    for (const Case &c : cases) {
        // The label must not touch rest[0] when there are no extra arguments, since indexing an
        // empty vector is undefined.
        SCOPED_TRACE(c.rest.empty() ? std::string("no factor") : c.rest[0]);
        WorkDir dir;
        writeUsualInputs(dir);
        writeFakeEncoder(dir);
        const ToolRun run = runTool(dir, withFiles(c.rest));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        const DecodedSeparated file =
            decodeSeparated(readFile(dir.file("output.sep")));
        // Stop before the sizes are looked at: they mean something only if the whole file could be
        // decoded.
        ASSERT_TRUE(file.ok) << file.error;
        EXPECT_EQ(file.backgroundWidth, c.width);
        EXPECT_EQ(file.backgroundHeight, c.height);
        // The background is the last part of the file, so a byte after it would mean that the
        // sizes in the header and the data written do not agree.
        EXPECT_EQ(file.trailingBytes, 0u);
        // The fake encoder leaves behind the arguments it was started with, its own name among
        // them. An empty list thus means that it was never started.
        EXPECT_FALSE(encoderArguments(dir).empty());
    }
}

std::string sizeRefusal(unsigned width, unsigned height)
{
    // The 25 and 13 are the size of the usual page, so this text fits only runs that use that page
    // as the foreground.
    return lineOf(backgroundSizeRefused, width, height, 25u, 13u,
                  maxBackgroundReduction, maxBackgroundReduction);
}

TEST(CommandLine, BackgroundOfAnotherSizeIsRefusedWithoutAFactor)
{
    // Factor 1 and a bare "-q" call both count as no reduction: the background goes through
    // unchanged if its size fits and is refused if not. From 2 on the size of back.png no longer
    // matters, so 40 x 30 with factor 2 arrives as 13 x 7.
    struct Case {
        unsigned width, height; // of back.png
        std::vector<std::string> rest;
        bool refused;
        // Not looked at for a refused case, which is why those rows carry zeros.
        unsigned sentWidth, sentHeight; // background in output.sep
    };
    // The foreground is 25 x 13; the encoder takes 25 x 13, 13 x 7, 9 x 5,
    // 7 x 4, ... down to 3 x 2 (divided by 12) behind it, nothing else.
    const Case cases[] = {
        {25, 13, {}, false, 25, 13},
        {9, 5, {"1"}, false, 9, 5},
        {3, 2, {"-q", "abc"}, false, 3, 2},
        {2, 1, {}, true, 0, 0}, // divided by 13
        {26, 13, {}, true, 0, 0},
        {25, 14, {"1"}, true, 0, 0},
        {13, 5, {}, true, 0, 0}, // the width divided by 2, the height by 3
        {40, 30, {"-q", "abc"}, true, 0, 0},
        {40, 30, {"2"}, false, 13, 7}, // resized
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        WorkDir dir;
        // The two images are written by hand here instead of by writeUsualInputs, because back.png
        // needs a different size in each case.
        writeFakeEncoder(dir);
        Image page(drawUsualPage());
        Image back(newColor(c.width, c.height));
        // saveImage answers with the path it wrote, or an empty one on failure. Without this stop,
        // a file that was not saved would show up as a puzzling refusal by the tool.
        ASSERT_FALSE(
            saveImage(page.get(), dir.path, "page.png", FIF_PNG).empty());
        ASSERT_FALSE(
            saveImage(back.get(), dir.path, "back.png", FIF_PNG).empty());
        const ToolRun run = runTool(dir, withFiles(c.rest));
        EXPECT_EQ(run.out, "");
        // This refusal needs the sizes of both images, so it comes after loading. Unlike the
        // argument refusals it goes to standard error and ends with 1, not 255.
        if (c.refused) {
            EXPECT_EQ(run.err, sizeRefusal(c.width, c.height));
            EXPECT_EQ(run.status, 1);
            // The size has to be judged before output.sep is created and the encoder started, or a
            // refused run would leave a useless file behind.
            expectNothingWritten(dir);
            continue;
        }
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        const DecodedSeparated file =
            decodeSeparated(readFile(dir.file("output.sep")));
        ASSERT_TRUE(file.ok) << file.error;
        EXPECT_EQ(file.backgroundWidth, c.sentWidth);
        EXPECT_EQ(file.backgroundHeight, c.sentHeight);
        EXPECT_FALSE(encoderArguments(dir).empty());
    }
}

TEST(CommandLine, ChunksStringLongerThanTheCommandTextIsRefusedUnread)
{
    // The limit of 232 counts the words joined by single spaces. "-q", one space and 229
    // characters make 2 + 1 + 229 = 232, the longest that is accepted; two words of 115 and 116
    // characters make 115 + 1 + 116 = 232 likewise.
    const std::string word229(229, 'w');
    struct Case {
        const char *what;
        std::vector<std::string> rest;
        bool refused;
        // The words are listed one by one because the encoder must receive them as separate
        // arguments; the joined form matters only for the length. The "-q" is passed on as well,
        // while a factor such as "3" is not.
        std::vector<std::string> encoderWords; // between the file names
    };
    const Case cases[] = {
        {"-q and 229 characters: 232", {"-q", word229}, false, {"-q", word229}},
        {"-q and 230 characters: 233", {"-q", word229 + "w"}, true, {}},
        {"two words of 232",
         {"3", std::string(115, 'a'), std::string(116, 'b')},
         false,
         {std::string(115, 'a'), std::string(116, 'b')}},
        {"two words of 233",
         {"3", std::string(116, 'a'), std::string(116, 'b')},
         true,
         {}},
        {"far too long", {"-q", std::string(5000, 'x')}, true, {}},
        {"long but ignored fourth argument",
         {"3", std::string(5000, 'x')},
         false,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeUsualInputs(dir);
        writeFakeEncoder(dir);
        // A refused run must not even look at its files: a missing
        // foreground would otherwise add its own message.
        std::vector<std::string> args = {c.refused ? "missing.png" : "page.png",
                                         "back.png"};
        args.insert(args.end(), c.rest.begin(), c.rest.end());
        const ToolRun run = runTool(dir, args);
        EXPECT_EQ(run.err, "");
        if (c.refused) {
            EXPECT_EQ(run.out, chunksRefused);
            // The 255 also tells this refusal apart from a failed load, which would end with 1.
            EXPECT_EQ(run.status, 255);
            expectNothingWritten(dir);
            continue;
        }
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 0);
        // The first entry is the name the encoder was started under, with its ./ prefix. The
        // user's words follow, then the input and the output file, in that order.
        std::vector<std::string> expected = {"./csepdjvu.exe"};
        expected.insert(expected.end(), c.encoderWords.begin(),
                        c.encoderWords.end());
        expected.push_back("output.sep");
        expected.push_back("demo.djvu");
        // The lists are compared whole, so a word that was split, dropped, doubled or moved fails
        // the case. The last row shows this from the other side: its 5000 characters are neither
        // refused nor passed on.
        EXPECT_EQ(encoderArguments(dir), expected);
    }
}

// Every block the library hook printed: "\n*** <format> Format\n<text> ***\n".
std::vector<std::string> libraryBlocks(const std::string &out,
                                       const std::string &format,
                                       std::string *rest)
{
    std::vector<std::string> texts;
    // The format name is part of what is searched for. A block of another format therefore ends
    // the scan and stays in rest, where the caller's comparison catches it.
    const std::string head = "\n*** " + format + " Format\n";
    size_t at = 0;
    // Blocks are taken only while they follow each other without a gap from the start of the
    // output. When at has reached the end, compare sees an empty remainder, finds it different and
    // ends the loop.
    while (out.compare(at, head.size(), head) == 0) {
        const size_t end = out.find(" ***\n", at + head.size());
        // A block without its closing mark is not counted; it is left in rest from its first
        // character.
        if (end == std::string::npos)
            break;
        // For "\n*** PNG Format\nbad data ***\n" this takes "bad data": what lies between the end
        // of the head and the blank before the closing stars.
        texts.push_back(out.substr(at + head.size(), end - at - head.size()));
        // The closing mark " ***\n" is five characters long: a blank, three stars and the newline.
        at = end + 5;
    }
    *rest = out.substr(at);
    return texts;
}

// The usual inputs and the fake encoder, and the usual page saved as name in
// format and cut to its first half.
void writeHalfAPage(const WorkDir &dir, const std::string &name,
                    FREE_IMAGE_FORMAT format)
{
    // This must come first: if name is page.png, the later save replaces the usual page, and in
    // the other order the sound page would overwrite the damaged one.
    writeUsualInputs(dir);
    writeFakeEncoder(dir);
    Image page(drawUsualPage());
    const std::string path = saveImage(page.get(), dir.path, name, format);
    // A failure here ends only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_FALSE(path.empty());
    const std::string whole = readFile(path);
    // The first half keeps the opening bytes by which the format is recognised. The tool thus gets
    // as far as loading the file and fails there, not at identifying it.
    writeFile(path, whole.substr(0, whole.size() / 2));
}

TEST(Loading, EveryFailedLoadNamesTheFileAndEndsWithOne)
{
    // The three answers differ in how far the tool got: no such file, a file whose content and
    // name both tell nothing, and a file of a known format that cannot be loaded. A missing file
    // is reported as missing even if its extension is unknown.
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string out;
    };
    // gone-back.png is missing too: the background must not be opened once
    // the foreground failed, or its own message would follow.
    const Case cases[] = {
        {"foreground missing",
         {"gone.png", "gone-back.png"},
         notFound("gone.png")},
        {"load fails before the factor is read",
         {"gone.png", "back.png", "13"},
         notFound("gone.png")},
        {"background missing", {"page.png", "gone.png"}, notFound("gone.png")},
        {"missing, an extension the library does not know",
         {"page.png", "back.xyz"},
         notFound("back.xyz")},
        {"missing foreground, unknown extension",
         {"page.xyz", "back.png"},
         notFound("page.xyz")},
        {"unknown content and extension",
         {"notes.xyz", "back.png"},
         notIdentified("notes.xyz")},
        {"a PDF as foreground",
         {"letter.pdf", "back.png"},
         notIdentified("letter.pdf")},
        {"a PDF as background",
         {"page.png", "letter.pdf"},
         notIdentified("letter.pdf")},
        // G3 is a format the library knows by its extension but cannot read.
        {"a format the library cannot read",
         {"fax.g3", "back.png"},
         notReadable("fax.g3")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeUsualInputs(dir);
        writeFakeEncoder(dir);
        // The three odd files are written for every case, so that each row can name whichever it
        // needs; the runs that do not name them are not affected.
        writeFile(dir.file("notes.xyz"), "just some words, not an image\n");
        writeFile(dir.file("letter.pdf"),
                  "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n");
        // These bytes match no format the library recognises by content, so the name fax.g3 is
        // what decides. That is why the answer is "could not be read" and not "not an image".
        writeFile(dir.file("fax.g3"), std::string(300, '\x55'));
        const ToolRun run = runTool(dir, c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
        expectNothingWritten(dir);
    }
}

TEST(Loading, ContentDecidesOverTheExtension)
{
    WorkDir dir;
    writeFakeEncoder(dir);
    Image page(drawUsualPage());
    Image back(drawUsualBackground());
    // The names and the contents are crossed: a PNG called .jpg and a JPEG called .png. A loader
    // that went by the extension would hand each file to the wrong decoder and fail.
    ASSERT_FALSE(saveImage(page.get(), dir.path, "page.jpg", FIF_PNG).empty());
    ASSERT_FALSE(saveImage(back.get(), dir.path, "back.png", FIF_JPEG).empty());
    const ToolRun run = runTool(dir, {"page.jpg", "back.png"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
    const DecodedSeparated file =
        decodeSeparated(readFile(dir.file("output.sep")));
    // PNG keeps pixels exactly, so the foreground can be compared with the image as drawn. JPEG
    // does not, so for the background only the size is checked.
    expectForegroundOf(file, page.get(), true);
    EXPECT_EQ(file.backgroundWidth, usualBackWidth);
    EXPECT_EQ(file.backgroundHeight, usualBackHeight);
}

TEST(Loading, BrokenFileShowsTheLibraryBlockBeforeTheToolsOwnLine)
{
    struct Case {
        const char *name;
        FREE_IMAGE_FORMAT format;
        const char *formatName;
    };
    const Case cases[] = {
        {"page.png", FIF_PNG, "PNG"},
        {"page.tif", FIF_TIFF, "TIFF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        ASSERT_NO_FATAL_FAILURE(writeHalfAPage(dir, c.name, c.format));
        // The background is the sound back.png, so the messages can only be about the damaged
        // foreground.
        const ToolRun run = runTool(dir, {c.name, "back.png"});
        std::string rest;
        const std::vector<std::string> texts =
            libraryBlocks(run.out, c.formatName, &rest);
        ASSERT_FALSE(texts.empty()) << run.out;
        for (const std::string &text : texts)
            EXPECT_FALSE(text.empty());
        // What is left after the blocks must be the tool's line and nothing else. This checks the
        // order too: a line printed before or between the blocks would end the scan early and
        // leave a block in rest.
        EXPECT_EQ(rest, notReadable(c.name));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
        expectNothingWritten(dir);
    }
}

TEST(Loading, BrokenTiffSaysWhyInTheTiffLibrarysOwnWords)
{
    WorkDir dir;
    ASSERT_NO_FATAL_FAILURE(writeHalfAPage(dir, "page.tif", FIF_TIFF));
    const ToolRun run = runTool(dir, {"page.tif", "back.png"});
    std::string rest;
    const std::vector<std::string> texts =
        libraryBlocks(run.out, "TIFF", &rest);
    // Beside the image library's own summary, the TIFF library tells which
    // structure of the file it could not read.
    bool tiffLibraryReason = false;
    // One block that mentions the directory is enough. How many blocks there are and in which
    // order they come is left open, since that is up to the libraries.
    for (const std::string &text : texts)
        tiffLibraryReason |= text.find("directory") != std::string::npos;
    EXPECT_TRUE(tiffLibraryReason) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(Loading, ValidTiffLoadsInSilence)
{
    WorkDir dir;
    writeUsualInputs(dir);
    writeFakeEncoder(dir);
    Image page(drawUsualPage());
    // A resolution makes the library write and read back more tags.
    FreeImage_SetDotsPerMeterX(page.get(), 11811);
    // 11811 dots a metre is 300 dots an inch: 300 / 0.0254 = 11811.02.
    FreeImage_SetDotsPerMeterY(page.get(), 11811);
    ASSERT_FALSE(saveImage(page.get(), dir.path, "page.tif", FIF_TIFF).empty());
    // The same page serves as background. It has exactly the foreground's size, so the run needs
    // no factor to be accepted.
    ASSERT_FALSE(saveImage(page.get(), dir.path, "back.tif", FIF_TIFF).empty());

    const ToolRun run = runTool(dir, {"page.tif", "back.tif"});
    // What the library has to say appears as a block on standard output, so empty output means
    // that reading the extra tags raised no message.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    expectForegroundOf(decodeSeparated(readFile(dir.file("output.sep"))),
                       page.get(), true);
}

TEST(CommandLine, ExistingOutputIsReplaced)
{
    WorkDir dir;
    writeUsualInputs(dir);
    writeFakeEncoder(dir);
    // The old file is made far longer than the new one. If it were overwritten in place without
    // being emptied first, the rest of the x characters would show up as trailing bytes below.
    writeFile(dir.file("output.sep"), std::string(200000, 'x'));
    const ToolRun run = runTool(dir, withFiles({}));
    EXPECT_EQ(run.status, 0);
    const DecodedSeparated file =
        decodeSeparated(readFile(dir.file("output.sep")));
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_EQ(file.trailingBytes, 0u);
}

// ---- the foreground decision ----------------------------------------------

enum class Route { bitonal, palette, unsupported };

// At 23 pixels a row does not fill whole 32-bit units at 1, 4, 8, 16 or 24 bits a pixel, so the
// stored rows end in padding. Code that takes the rows as packed would shift the picture and fail
// the pixel comparison.
constexpr unsigned decisionWidth = 23;
constexpr unsigned decisionHeight = 9;

// Pixel (x, y) takes palette entry (x + 3y) mod count, so every entry shows.
FIBITMAP *newPalettePage(unsigned bitsPerPixel,
                         const std::vector<PaletteColor> &colors)
{
    // The caller owns the image returned, as with the other page functions here; the test hands it
    // to an Image at once.
    FIBITMAP *image =
        newPaletted(decisionWidth, decisionHeight, bitsPerPixel, colors.data(),
                    static_cast<unsigned>(colors.size()));
    // The list must not be empty, because the index is taken modulo count, nor longer than the
    // depth can address: 16 colours at 4 bits, 256 at 8. With six colours, pixel (5, 2) takes
    // entry (5 + 6) mod 6 = 5.
    const unsigned count = static_cast<unsigned>(colors.size());
    for (unsigned y = 0; y < decisionHeight; ++y)
        for (unsigned x = 0; x < decisionWidth; ++x)
            setIndex(image, x, y, static_cast<BYTE>((x + 3 * y) % count));
    return image;
}

FIBITMAP *bitonalPage()
{
    FIBITMAP *image = newBitonal(decisionWidth, decisionHeight, false);
    for (unsigned y = 0; y < decisionHeight; ++y)
        for (unsigned x = 0; x < decisionWidth; ++x)
            setBit(image, x, y, (x + y) % 3 != 0);
    return image;
}

FIBITMAP *fourBitColorPage()
{
    // The entry 254, 255, 255 is one step from white and has to be painted, not left clear. The
    // last entry is a gray among colours and must keep its place too.
    return newPalettePage(4, {{255, 255, 255},
                              {200, 0, 0},
                              {0, 150, 0},
                              {10, 20, 250},
                              {254, 255, 255},
                              {90, 90, 90}});
}

FIBITMAP *grayPage()
{
    FIBITMAP *image = newGray(decisionWidth, decisionHeight);
    // White stands twice and 254 once, so clear pixels and the nearest gray to them lie side by
    // side. Since 5 and 6 have no common factor, x * 5 + y reaches all six places of the list
    // within a row.
    const BYTE levels[] = {0, 17, 128, 254, 255, 255};
    for (unsigned y = 0; y < decisionHeight; ++y)
        for (unsigned x = 0; x < decisionWidth; ++x)
            setIndex(image, x, y, levels[(x * 5 + y) % 6]);
    return image;
}

FIBITMAP *eightBitColorPage()
{
    // White is the second entry, so a tool that takes entry 0 for the clear colour fails here. The
    // last entry misses being gray by one step in blue alone.
    return newPalettePage(8, {{255, 0, 0},
                              {255, 255, 255},
                              {0, 0, 255},
                              {30, 200, 60},
                              {128, 128, 127}});
}

// Gray up front, colour behind: read as gray levels of the red bytes, the
// red entry would turn white and vanish.
FIBITMAP *firstThreeGrayColorPage()
{
    // The fifth entry is at risk in the same way as the fourth: its red byte is 255 as well.
    return newPalettePage(8, {{0, 0, 0},
                              {128, 128, 128},
                              {255, 255, 255},
                              {255, 0, 0},
                              {255, 200, 0},
                              {0, 90, 255}});
}

// Every entry gray but the very last one.
FIBITMAP *lastEntryColorPage()
{
    std::vector<PaletteColor> colors;
    // The grays run from 0 to 254, so the palette has no white and every pixel of this page must
    // come out painted.
    for (unsigned i = 0; i < 255; ++i)
        colors.push_back(
            {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i)});
    colors.push_back({255, 0, 0});
    FIBITMAP *image =
        newPaletted(decisionWidth, decisionHeight, 8, colors.data(), 256);
    for (unsigned y = 0; y < decisionHeight; ++y)
        for (unsigned x = 0; x < decisionWidth; ++x)
            setIndex(image, x, y, (x + y) % 4 == 0 ? 255 : (x * 40) % 255);
    return image;
}

FIBITMAP *sixteenBitPage()
{
    // The pixels are not drawn because the run is to be refused for the format alone; the same
    // holds for the 32-bit page and the 16-bit gray page below.
    FIBITMAP *image =
        FreeImage_Allocate(decisionWidth, decisionHeight, 16, FI16_565_RED_MASK,
                           FI16_565_GREEN_MASK, FI16_565_BLUE_MASK);
    return image;
}

FIBITMAP *colorPage()
{
    FIBITMAP *image = newColor(decisionWidth, decisionHeight);
    fillColor(image, 255, 255, 255);
    for (unsigned y = 0; y < decisionHeight; ++y)
        for (unsigned x = 0; x < decisionWidth; ++x)
            if ((x + y) % 2 == 0)
                setColor(image, x, y, static_cast<BYTE>(x * 11),
                         static_cast<BYTE>(y * 29), 77);
    return image;
}

FIBITMAP *thirtyTwoBitPage()
{
    return FreeImage_Allocate(decisionWidth, decisionHeight, 32);
}

FIBITMAP *sixteenBitGrayPage()
{
    // This has the same 16 bits a pixel as the 5-6-5 page but another image type, which is why the
    // test checks both the type and the depth.
    return FreeImage_AllocateT(FIT_UINT16, decisionWidth, decisionHeight, 16);
}

TEST(ForegroundDecision, EachPixelFormatTakesItsPath)
{
    struct Case {
        const char *what;
        // A function and not an image, so that each page is drawn only when its case runs and is
        // freed at the end of it.
        FIBITMAP *(*draw)();
        const char *name;
        FREE_IMAGE_FORMAT format;
        FREE_IMAGE_TYPE loadedType;
        unsigned loadedDepth;
        Route route;
    };
    // The 5-6-5 page goes into a BMP because PNG has no such pixel format.
    const Case cases[] = {
        {"1-bit", bitonalPage, "page.png", FIF_PNG, FIT_BITMAP, 1,
         Route::bitonal},
        {"4-bit colour", fourBitColorPage, "page.png", FIF_PNG, FIT_BITMAP, 4,
         Route::palette},
        {"8-bit gray", grayPage, "page.png", FIF_PNG, FIT_BITMAP, 8,
         Route::palette},
        {"8-bit colour", eightBitColorPage, "page.png", FIF_PNG, FIT_BITMAP, 8,
         Route::palette},
        {"8-bit colour, first three gray", firstThreeGrayColorPage, "page.png",
         FIF_PNG, FIT_BITMAP, 8, Route::palette},
        {"8-bit colour, only the last entry", lastEntryColorPage, "page.bmp",
         FIF_BMP, FIT_BITMAP, 8, Route::palette},
        {"16-bit", sixteenBitPage, "page.bmp", FIF_BMP, FIT_BITMAP, 16,
         Route::unsupported},
        {"24-bit", colorPage, "page.png", FIF_PNG, FIT_BITMAP, 24,
         Route::palette},
        {"32-bit", thirtyTwoBitPage, "page.png", FIF_PNG, FIT_BITMAP, 32,
         Route::unsupported},
        {"16-bit gray samples", sixteenBitGrayPage, "page.png", FIF_PNG,
         FIT_UINT16, 16, Route::unsupported},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeUsualInputs(dir);
        writeFakeEncoder(dir);
        Image drawn(c.draw());
        const std::string path =
            saveImage(drawn.get(), dir.path, c.name, c.format);
        ASSERT_FALSE(path.empty());
        // Judge against what the file holds, and make sure it holds the
        // pixel format the case is about.
        Image stored(FreeImage_Load(c.format, path.c_str(), 0));
        ASSERT_TRUE(stored);
        ASSERT_EQ(FreeImage_GetImageType(stored.get()), c.loadedType);
        ASSERT_EQ(FreeImage_GetBPP(stored.get()), c.loadedDepth);

        // A factor, so that any background size goes.
        const ToolRun run = runTool(dir, {c.name, "back.png", "2"});
        EXPECT_EQ(run.err, "");
        if (c.route == Route::unsupported) {
            EXPECT_EQ(run.out, unsupportedMode);
            EXPECT_EQ(run.status, 1);
            expectNothingWritten(dir);
            continue;
        }
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 0);
        // The comparison is with the stored image, and its last argument also demands the right
        // form: a 1-bit page written as a palette page would fail even with every pixel right.
        expectForegroundOf(decodeSeparated(readFile(dir.file("output.sep"))),
                           stored.get(), c.route == Route::bitonal);
        EXPECT_FALSE(encoderArguments(dir).empty());
    }
}

} // namespace
