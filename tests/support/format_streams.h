// Helpers of the separated-file tests: streams whose bytes can be read back,
// streams that refuse every byte, run words, and a run of a
// whole foreground path inside a fresh working directory.
#ifndef TWOPLY_TESTS_SUPPORT_FORMAT_STREAMS_H
#define TWOPLY_TESTS_SUPPORT_FORMAT_STREAMS_H

#include "separated/paths.h"
#include "support/test_images.h"

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The bytes that write puts on a fresh anonymous stream.
std::string bytesWrittenBy(const std::function<void(FILE *)> &write);

// What twoply prints when a writer stops with fault for the reason error
// (errno, or 0 where the fault has none).
std::string faultText(WriteFault fault, int error);

// Ends a death test's child as twoply ends once a writer has returned:
// after a fault with its words and failureStatus, otherwise with 0.
[[noreturn]] void endAsTwoply(WriteOutcome outcome);

// An unbuffered stream on /dev/full: every byte written to it fails with
// ENOSPC at once, not when a buffer would have filled.
FILE *openFullStream();

// Bytes in hex, "00 c0 ff", for failure messages.
std::string hexOf(const std::string &bytes);
std::string bytesOf(std::initializer_list<int> values);

struct RunWord {
    uint32_t index;
    uint32_t length;
    bool operator==(const RunWord &other) const
    {
        return index == other.index && length == other.length;
    }
};
// Splits bytes (a multiple of 4) into the run words of the palette form.
std::vector<RunWord> runWordsOf(const std::string &bytes);
std::string describeRuns(const std::vector<RunWord> &runs);

// What a palette encoder made of a foreground, as the bytes they are in
// output.sep: its run words, and its palette entries, 3 bytes each.
struct Encoded {
    std::string runs;
    std::string palette;
    WriteOutcome outcome = writeDone;
    uint32_t entryCount = 0;
};
std::string paletteBytesOf(const RgbTriple *entries, uint32_t count);
// What writeRuns stages of image, and the palette it leaves in entries and
// entryCount (read once the runs are written).
using RunWriter = std::function<WriteOutcome(FIBITMAP *image, FILE *scratch)>;
Encoded runsAndPalette(const RunWriter &writeRuns, FIBITMAP *image,
                       const RgbTriple *entries, const uint32_t &entryCount);
// writeColorRuns or writeGrayRuns on a freshly reset palette.
Encoded encodeColorRuns(FIBITMAP *image);
Encoded encodeGrayRuns(FIBITMAP *image);

// A writer of the tool's own files in folder; the test fails without one.
std::unique_ptr<SeparatedWriter> writerIn(const std::string &folder);

// Runs path with a writer of a fresh temporary folder and returns the
// bytes of the output.sep it wrote there, failing the test when the path
// reports that it stopped.
std::string separatedFileOfPath(ForegroundPath path, FIBITMAP *foreground,
                                Image background, int downsampleFactor);

#endif
