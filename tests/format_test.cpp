// The element writers of output.sep, byte for byte, and how twoply ends
// when their bytes cannot reach the file.
#include "separated/encoders.h"
#include "support/format_streams.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace
{

// One row of a 1-bit image, all white or all black, through the bitonal
// encoder: the shortest way to put a run of exactly that length on a row.
std::function<void(FILE *)> bitonalRow(unsigned width, bool black)
{
    return [=](FILE *output) {
        // Zero bits are white when entry 0 is white, black otherwise.
        Image image(newBitonal(width, 1, !black));
        writeBitonalRows(image.get(), output);
    };
}

std::function<void(FILE *)> runWord(uint32_t index, uint32_t length)
{
    return [=](FILE *output) {
        EXPECT_FALSE(failed(writeRunWord(index, length, output)));
    };
}

struct ByteCase {
    const char *name;
    std::function<void(FILE *)> write;
    std::string expected;
};

TEST(FormatWriters, WriteTheBytesOfTheFormat)
{
    const RgbTriple two[] = {{1, 2, 3}, {250, 128, 0}};
    const ByteCase cases[] = {
        {"row of 5 black", bitonalRow(5, true), bytesOf({0x00, 0x05})},
        {"row of 191 white", bitonalRow(191, false), bytesOf({0xBF})},
        {"row of 192 white", bitonalRow(192, false), bytesOf({0xC0, 0xC0})},
        {"row of 300 white", bitonalRow(300, false), bytesOf({0xC1, 0x2C})},
        {"row of 16383 white", bitonalRow(16383, false), bytesOf({0xFF, 0xFF})},
        {"row of 16384 white", bitonalRow(16384, false),
         bytesOf({0xFF, 0xFF, 0x00, 0x01})},
        {"row of 40000 white", bitonalRow(40000, false),
         bytesOf({0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xDC, 0x42})},
        // Two whole pieces and nothing left: no empty run after them.
        {"row of 32766 black", bitonalRow(32766, true),
         bytesOf({0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF})},
        {"run of 0", [](FILE *output) { writeBitonalRun(0, output); },
         bytesOf({0x00})},
        {"bitonal header 600 x 800",
         [](FILE *output) { writeBitonalHeader(600, 800, output); },
         "R4\n600 800\n"},
        {"palette header 600 x 800, 17 colours",
         [](FILE *output) { writePaletteHeader(600, 800, 17, output); },
         "R6\r600 800\r17\r"},
        {"palette header with no colour",
         [](FILE *output) { writePaletteHeader(1, 2, 0, output); },
         "R6\r1 2\r0\r"},
        {"palette of two entries",
         [&](FILE *output) { writePalette(two, 2, output); },
         bytesOf({1, 2, 3, 250, 128, 0})},
        {"palette of no entry",
         [&](FILE *output) { writePalette(two, 0, output); }, ""},
        {"transparent run of 600", runWord(0xFFF, 600),
         bytesOf({0xFF, 0xF0, 0x02, 0x58})},
        {"3 pixels of index 2", runWord(2, 3),
         bytesOf({0x00, 0x20, 0x00, 0x03})},
        {"longest run of the last index", runWord(4078, 0xFFFFF),
         bytesOf({0xFE, 0xEF, 0xFF, 0xFF})},
    };
    for (const ByteCase &c : cases) {
        const std::string written = bytesWrittenBy(c.write);
        EXPECT_EQ(written, c.expected) << c.name << ": wrote " << hexOf(written)
                                       << ", expected " << hexOf(c.expected);
    }
}

TEST(FormatWritersDeathTest, RunWordThatCannotBeWrittenStopsTheRun)
{
    EXPECT_EXIT(endAsTwoply(writeRunWord(5, 17, openFullStream())),
                ::testing::ExitedWithCode(1),
                ::testing::StrEq(faultText(scratchNotWritten, ENOSPC)));
}

// Headers and palette are checked too: a file that lacks them would be
// handed to the encoder as if it were complete.
TEST(FormatWritersDeathTest, HeaderOrPaletteThatCannotBeWrittenStopsTheRun)
{
    const RgbTriple entry[] = {{9, 8, 7}};
    const struct {
        std::function<WriteOutcome(FILE *)> write;
        WriteFault fault;
    } writers[] = {
        {[](FILE *full) { return writeBitonalHeader(600, 800, full); },
         headerNotWritten},
        {[](FILE *full) { return writePaletteHeader(600, 800, 17, full); },
         headerNotWritten},
        {[&](FILE *full) { return writePalette(entry, 1, full); },
         paletteNotWritten},
    };
    for (const auto &each : writers)
        EXPECT_EXIT(endAsTwoply(each.write(openFullStream())),
                    ::testing::ExitedWithCode(1),
                    ::testing::StrEq(faultText(each.fault, ENOSPC)));
}

// The bitonal form's fault is printed on standard output, once: the run stops
// at the first byte, since going on would only fail again for a file
// nobody can use.
TEST(FormatWritersDeathTest, BitonalRunThatCannotBeWrittenSaysSoOnceOnOutput)
{
    WorkDir dir;
    const std::string printed = dir.file("stdout.txt");
    EXPECT_EXIT(
        {
            if (freopen(printed.c_str(), "w", stdout) == nullptr)
                _exit(90);
            endAsTwoply(writeBitonalRun(40000, openFullStream()));
        },
        ::testing::ExitedWithCode(1), ::testing::StrEq(""));
    EXPECT_EQ(readFile(printed), faultText(bitonalRunNotWritten, ENOSPC));
}

} // namespace
