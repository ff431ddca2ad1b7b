// twoply's command line, read once into a plain record that the driver then
// acts on in the order its messages must appear.
#ifndef TWOPLY_APP_ARGUMENTS_H
#define TWOPLY_APP_ARGUMENTS_H

#include "app/encoder_files.h"
#include "separated/background.h"

#include <cstddef>

// Why a command line is refused.  The first two are printed before any
// image is read; the last two only after both are loaded, so that a file
// that is missing or unreadable is reported first.
enum ArgumentRefusal {
    refusalNone,
    refusalUsage,         // fewer than two file arguments
    refusalChunksTooLong, // the chunks string would not fit the command text
    refusalQualityText,   // "-q" with nothing after it: the usage again
    refusalFactor,        // a factor outside the range below
};

// The background downsample factor: 1 keeps the background as it is, and
// the largest is the encoder's largest reduction.
constexpr int minDownsampleFactor = 1;
constexpr int maxDownsampleFactor = static_cast<int>(maxBackgroundReduction);

// The chunks string always fits a command text; anything longer is refused.
constexpr size_t chunksStringSize = commandTextSize;

// "--help" or "--version" as the only argument asks about the tool itself:
// answered wherever the tool runs, before the encoder is looked for.
enum ArgumentQuestion { questionNone, questionHelp, questionVersion };

struct Arguments {
    ArgumentQuestion question;
    const char *foregroundName;
    const char *backgroundName;
    int downsampleFactor; // 0 when not given; 0 and 1 keep the background
    char chunksString[chunksStringSize];
    ArgumentRefusal refusal;
};

void readArguments(int argc, char **argv, Arguments *arguments);

#endif
