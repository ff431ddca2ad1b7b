/*
 * Runs writers on temporary streams and reads their bytes back, turns bytes into run words or hex
 * for failure messages, and drives whole foreground paths. encodeColorRuns and encodeGrayRuns each
 * reset a palette that lives as long as the process, then runsAndPalette runs the encoder through
 * bytesWrittenBy and copies the palette afterwards. Because an encoding clears the palette of the
 * one before it, results are kept as copies in Encoded. separatedFileOfPath instead lets a path
 * write output.sep in a fresh folder and reads that file.
 */
#include "support/format_streams.h"
#include "app/contract.h"
#include "app/foreground_paths.h"
#include "separated/encoders.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sstream>
#include <unistd.h>

std::string bytesWrittenBy(const std::function<void(FILE *)> &write)
{
    FILE *stream = tmpfile();
    if (stream == nullptr)
        return "<no tmpfile>";
    write(stream);
    fflush(stream);
    rewind(stream);
    std::string bytes;
    char block[4096];
    size_t count;
    while ((count = fread(block, 1, sizeof block, stream)) != 0)
        bytes.append(block, count);
    fclose(stream);
    return bytes;
}

std::string faultText(WriteFault fault, int error)
{
    char text[256];
    formatWriteFault(WriteOutcome{fault, error}, text, sizeof text);
    return text;
}

void endAsTwoply(WriteOutcome outcome)
{
    if (!failed(outcome))
        exit(0);
    sayWriteFault(outcome);
    exit(failureStatus);
}

FILE *openFullStream()
{
    FILE *stream = fopen("/dev/full", "wb");
    // setvbuf has to come before any other operation on the stream.
    if (stream != nullptr)
        setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

std::string hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes.size() && i < 64; ++i) {
        // Where char is signed, 0xff would be -1 and shift to a negative index into digits.
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (i != 0)
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    if (bytes.size() > 64)
        text += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

std::string bytesOf(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

std::vector<RunWord> runWordsOf(const std::string &bytes)
{
    std::vector<RunWord> runs;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        uint32_t word = 0;
        for (size_t i = 0; i < 4; ++i)
            word = word << 8 | static_cast<unsigned char>(bytes[at + i]);
        // The bytes are taken high first, 12 bits of index above 20 of length: 00 50 00 0a gives
        // the word 0x0050000a, index 5 and length 10.
        runs.push_back(RunWord{word >> 20, word & 0xFFFFF});
    }
    // No whole word gives this pair, as its index is at most 0xFFF, so a torn tail cannot compare
    // equal to a real run.
    if (bytes.size() % 4 != 0)
        runs.push_back(RunWord{0xFFFFFFFF, 0xFFFFFFFF}); // a torn word
    return runs;
}

std::string describeRuns(const std::vector<RunWord> &runs)
{
    std::ostringstream text;
    for (size_t i = 0; i < runs.size() && i < 32; ++i)
        text << " (" << std::hex << runs[i].index << ", " << std::dec
             << runs[i].length << ")";
    if (runs.size() > 32)
        text << " ... " << runs.size() << " runs";
    return text.str();
}

std::string paletteBytesOf(const RgbTriple *entries, uint32_t count)
{
    return std::string(reinterpret_cast<const char *>(entries),
                       sizeof(RgbTriple) * count);
}

// entryCount is a reference because the callers name it before writeRuns has run: a copy would
// still hold the count left by the reset.
Encoded runsAndPalette(const RunWriter &writeRuns, FIBITMAP *image,
                       const RgbTriple *entries, const uint32_t &entryCount)
{
    Encoded encoded;
    encoded.runs = bytesWrittenBy(
        [&](FILE *scratch) { encoded.outcome = writeRuns(image, scratch); });
    encoded.palette = paletteBytesOf(entries, entryCount);
    encoded.entryCount = entryCount;
    return encoded;
}

// One palette of each kind for every encoding of a test, so that each
// encoding after the first starts from a reset of a palette used before:
// a reset that left anything behind shows.
static ColorPalette testColorPalette;
static GrayPalette testGrayPalette;

Encoded encodeColorRuns(FIBITMAP *image)
{
    ColorPalette *palette = &testColorPalette;
    resetColorPalette(palette);
    return runsAndPalette(
        [&](FIBITMAP *each, FILE *scratch) {
            return writeColorRuns(palette, each, scratch);
        },
        image, palette->entries, palette->entryCount);
}

Encoded encodeGrayRuns(FIBITMAP *image)
{
    GrayPalette *palette = &testGrayPalette;
    resetGrayPalette(palette);
    return runsAndPalette(
        [&](FIBITMAP *each, FILE *scratch) {
            return writeGrayRuns(palette, each, scratch);
        },
        image, palette->entries, palette->entryCount);
}

std::unique_ptr<SeparatedWriter> writerIn(const std::string &folder)
{
    std::unique_ptr<SeparatedWriter> writer =
        makeSeparatedWriter(folderFiles(folder));
    // An EXPECT lets the function go on and return null, so callers have to test the writer.
    EXPECT_NE(writer, nullptr) << "no memory for a writer";
    return writer;
}

std::string separatedFileOfPath(ForegroundPath path, FIBITMAP *foreground,
                                Image background, int downsampleFactor)
{
    WorkDir dir;
    EXPECT_FALSE(dir.path.empty());
    const std::unique_ptr<SeparatedWriter> writer = writerIn(dir.path);
    if (writer == nullptr)
        return "";
    // Ownership of background ends here with release; on the early return above, Image still frees
    // it. foreground is not freed here in either case.
    const WriteOutcome written =
        path(foreground, background.release(), downsampleFactor, writer.get());
    EXPECT_FALSE(failed(written))
        << "the path stopped with fault " << written.fault;
    return readFile(dir.file("output.sep"));
}
