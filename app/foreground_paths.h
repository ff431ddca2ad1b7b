// Chooses the foreground path from the foreground's pixel format and sends
// both images down it.
#ifndef TWOPLY_APP_FOREGROUND_PATHS_H
#define TWOPLY_APP_FOREGROUND_PATHS_H

#include "separated/background.h" // maxBackgroundReduction
#include "separated/paths.h"

#include <FreeImage.h>

#include <string>

// The color mode of an image that no foreground path takes, for messages
// ("16-bit gray", "32-bit color with alpha", ...); null for the modes the
// paths take: 1-bit, 4- and 8-bit palette, 8-bit gray and 24-bit images.
const char *unsupportedColorMode(FIBITMAP *image);

enum ForegroundOutcome {
    foregroundWritten,     // output.sep is complete and closed
    foregroundUnsupported, // a pixel format no path takes
    foregroundFailed,      // the 24-bit conversion failed
    backgroundMismatched,  // a background size the encoder refuses
    foregroundNotWritten,  // a writer stopped
};

// What a path came to, with what its line takes; each program words it
// (twoply by its contract, pathOutcomeLine).
struct PathOutcome {
    ForegroundOutcome kind;
    WriteOutcome written; // foregroundNotWritten: what stopped the writer
    // backgroundMismatched: the two sizes.
    unsigned foregroundWidth;
    unsigned foregroundHeight;
    unsigned backgroundWidth;
    unsigned backgroundHeight;
};

// Whether a background fits the foreground as the encoder takes it
// (maxBackgroundReduction): a factor above 1 resizes the background to such
// a size, without one it must already have it.
bool backgroundSizeFits(unsigned foregroundWidth, unsigned foregroundHeight,
                        unsigned backgroundWidth, unsigned backgroundHeight);

// output.sep in folder, made anew each run, never written through whatever
// had the name before (a link to another file would otherwise be
// overwritten), and the palette form's scratch file beside it, in the
// folder the page is written in, which holds output.sep's own size anyway;
// the scratch file has no name, so it is gone however the run ends.
PathFiles folderFiles(const std::string &folder);

// The path a foreground's pixel format calls for, and whether the
// foreground is brought to 24 bits first (4- and 8-bit colour palettes);
// a null path for a format no path takes.
struct PathChoice {
    ForegroundPath path;
    bool toTwentyFour;
};
PathChoice choosePath(FIBITMAP *foreground);

// Sends the foreground down the path its pixel format calls for, which
// writes output.sep in folder (twoply's is its working folder, the book's
// each page's own), with a writer of its own.  Takes over both images and
// releases them.  Nothing is written unless the encoder can take the
// result; a null background gives a file without a background section.
PathOutcome encodeForeground(FIBITMAP *foreground, FIBITMAP *background,
                             int downsampleFactor, const std::string &folder);

#endif
