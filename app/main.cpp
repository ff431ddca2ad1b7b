// twoply: a foreground and a background image in, one separated file
// (output.sep) out, handed over to the DjVu encoder csepdjvu.
#include "app/arguments.h"
#include "app/foreground_paths.h"
#include "app/image_loading.h"
#include "launch/launch.h"

#include <cstdio>

static const char usageText[] =
    "Usage : twoply <foreground file> <background file> "
    "[background downsample factor 1-12] [chunks string]\n";

static const char helpText[] =
    "Writes output.sep from the two images and starts ./csepdjvu on it,\n"
    "which writes demo.djvu; csepdjvu.exe must be in the working folder.\n"
    "  --help     this text\n"
    "  --version  the version\n";

constexpr int refusalStatus = -1;
// Every run that ends without handing a complete output.sep to the encoder.
constexpr int failureStatus = 1;

// The refusals found after loading end with both images released, so that
// a leak check of the run stays clean.
static int refuseLoaded(ArgumentRefusal refusal, FIBITMAP *foreground,
                        FIBITMAP *background)
{
    if (refusal == refusalQualityText)
        printf("%s", usageText);
    else
        printf("%s\n",
               "Wrong background downsample factor - not in range 1-12.");
    FreeImage_Unload(foreground);
    FreeImage_Unload(background);
    return refusalStatus;
}

int main(int argc, char **argv)
{
    installLibraryMessages();

    Arguments arguments;
    readArguments(argc, argv, &arguments);
    if (arguments.question == questionHelp) {
        printf("%s%s", usageText, helpText);
        return 0;
    }
    if (arguments.question == questionVersion) {
        printf("twoply %s\n", TWOPLY_VERSION);
        return 0;
    }
    if (!fileExists(encoderCheckedName)) {
        printf("File \"%s\" not found.\n", encoderCheckedName);
        return refusalStatus;
    }
    if (arguments.refusal == refusalUsage) {
        printf("%s", usageText);
        return refusalStatus;
    }
    if (arguments.refusal == refusalChunksTooLong) {
        printf("Chunks string too long - at most %zu characters.\n",
               maxChunksLength);
        return refusalStatus;
    }

    FIBITMAP *foreground = nullptr;
    FIBITMAP *background = nullptr;
    if (!loadImages(arguments.foregroundName, arguments.backgroundName, 0,
                    &foreground, &background)) {
        if (foreground != nullptr)
            FreeImage_Unload(foreground);
        return failureStatus;
    }
    if (arguments.refusal != refusalNone)
        return refuseLoaded(arguments.refusal, foreground, background);

    if (encodeForeground(foreground, background, arguments.downsampleFactor) !=
        foregroundWritten)
        return failureStatus;
    // Only a hand-over that could not start the encoder comes back; it has
    // said why, and output.sep stays complete.
    launchEncoder(arguments.chunksString);
    return failureStatus;
}
