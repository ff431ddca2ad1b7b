// The three foreground paths, each writing the whole of output.sep (the
// format is drawn in format.h): the bitonal form for 1-bit foregrounds, the
// palette form for gray and colour ones, each followed by the background.
#ifndef TWOPLY_SEPARATED_PATHS_H
#define TWOPLY_SEPARATED_PATHS_H

#include "separated/encoders.h"
#include "separated/format.h"

#include <FreeImage.h>

#include <cstdio>
#include <memory>
#include <string>

// The palette form's runs are staged in a scratch file and copied behind
// the palette in blocks of this size, between the two streams' own large
// buffers: it only needs to be big enough that the copy is not a call per
// few runs.
constexpr size_t mergeBlockSize = 12 * 1024;

// Large stream buffers: a page of many short runs stages tens of megabytes
// through the scratch file and copies them again into output.sep, and the
// standard 4 KiB buffers would make that a system call per 1024 runs.
constexpr size_t streamBufferSize = 256 * 1024;

// Opens one of a path's files in folder: a stream open for writing (the
// scratch one for reading too), or null with errno set.
using PathFileOpener = FILE *(*)(const std::string &folder);

// The files a path writes, in the caller's folder, opened by the caller's
// openers at the moment the path needs them, so that a path that fails
// before it writes leaves whatever was there alone: output.sep, created
// afresh, and the scratch file the palette form stages its runs in.
struct PathFiles {
    std::string folder;
    PathFileOpener createOutput;
    PathFileOpener openScratch;
};

// Everything a path keeps while it writes one page: where its files go,
// the palettes and the streams' buffers.  The caller owns it, one for each
// page written at the same time, so that pages written side by side in one
// process never share a palette or a buffer.  Too large for a stack.
struct SeparatedWriter {
    PathFiles files;
    ColorPalette colorPalette;
    GrayPalette grayPalette;
    char outputBuffer[streamBufferSize];
    char scratchBuffer[streamBufferSize];
    unsigned char mergeBlock[mergeBlockSize];
};

// A writer whose files go where files names; null when there is no memory
// for one.
std::unique_ptr<SeparatedWriter> makeSeparatedWriter(const PathFiles &files);

// Each path writes output.sep through the writer and closes it.  It takes
// over the background image and releases it however it ends; the
// foreground stays with the caller.  writeDone means the whole file is
// written; on a fault output.sep is closed as far as it got.
using ForegroundPath = WriteOutcome (*)(FIBITMAP *foreground,
                                        FIBITMAP *background,
                                        int downsampleFactor,
                                        SeparatedWriter *writer);
WriteOutcome encodeBitonal(FIBITMAP *foreground, FIBITMAP *background,
                           int downsampleFactor, SeparatedWriter *writer);
WriteOutcome encodeGray(FIBITMAP *foreground, FIBITMAP *background,
                        int downsampleFactor, SeparatedWriter *writer);
WriteOutcome encodeColor(FIBITMAP *foreground, FIBITMAP *background,
                         int downsampleFactor, SeparatedWriter *writer);

#endif
