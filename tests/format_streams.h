// Helpers of the separated-file tests: streams whose bytes can be read back,
// streams that refuse every byte, owned images, run words, and a run of a
// whole foreground path inside a fresh working directory.
#ifndef TWOPLY_TESTS_FORMAT_STREAMS_H
#define TWOPLY_TESTS_FORMAT_STREAMS_H

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ImageRelease {
    void operator()(FIBITMAP *image) const
    {
        FreeImage_Unload(image);
    }
};
using Image = std::unique_ptr<FIBITMAP, ImageRelease>;

// The bytes that write puts on a fresh anonymous stream.
std::string bytesWrittenBy(const std::function<void(FILE *)> &write);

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

using ForegroundPath = void (*)(FIBITMAP *, FIBITMAP *, int);

// Runs path with a fresh temporary working directory and returns the bytes
// of the output.sep it wrote there; the test's own working directory is
// back in place afterwards.
std::string separatedFileOfPath(ForegroundPath path, FIBITMAP *foreground,
                                Image background, int downsampleFactor);

#endif
