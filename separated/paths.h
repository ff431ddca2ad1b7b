// The three foreground paths, each writing the whole of output.sep (the
// format is drawn in format.h): the bitonal form for 1-bit foregrounds, the
// palette form for gray and colour ones, each followed by the background.
#ifndef TWOPLY_SEPARATED_PATHS_H
#define TWOPLY_SEPARATED_PATHS_H

#include "separated/format.h"

#include <FreeImage.h>

#include <cstdio>

// The palette form's runs are staged in a scratch file and copied behind
// the palette in blocks of this size, between the two streams' own large
// buffers: it only needs to be big enough that the copy is not a call per
// few runs.
constexpr size_t mergeBlockSize = 12 * 1024;

// The files a path writes, opened by the caller's functions at the moment
// the path needs them, so that a path that fails before it writes leaves
// whatever was there alone: output.sep, created afresh, and the scratch
// file the palette form stages its runs in.  Each returns a stream open
// for writing (the scratch one for reading too), or null with errno set.
struct PathFiles {
    FILE *(*createOutput)();
    FILE *(*openScratch)();
};

// Each path writes output.sep and closes it.  It takes over the background
// image and releases it however it ends; the foreground stays with the
// caller.  writeDone means the whole file is written; on a fault output.sep
// is closed as far as it got.
using ForegroundPath = WriteOutcome (*)(FIBITMAP *foreground,
                                        FIBITMAP *background,
                                        int downsampleFactor,
                                        const PathFiles &files);
WriteOutcome encodeBitonal(FIBITMAP *foreground, FIBITMAP *background,
                           int downsampleFactor, const PathFiles &files);
WriteOutcome encodeGray(FIBITMAP *foreground, FIBITMAP *background,
                        int downsampleFactor, const PathFiles &files);
WriteOutcome encodeColor(FIBITMAP *foreground, FIBITMAP *background,
                         int downsampleFactor, const PathFiles &files);

#endif
