// twoply: a foreground and a background image in, one separated file
// (output.sep) out, on which the DjVu encoder csepdjvu is then started.
#include "app/arguments.h"
#include "app/contract.h"
#include "app/encoder_files.h"
#include "app/foreground_paths.h"
#include "app/image_loading.h"
#include "launch/files.h"
#include "launch/launch.h"

#include <cstdio>

// The refusals found after loading end with both images released, so that
// a leak check of the run stays clean.
static int refuseLoaded(ArgumentRefusal refusal, FIBITMAP *foreground,
                        FIBITMAP *background)
{
    const Message &line =
        refusal == refusalQualityText ? usageRefusal : factorOutOfRange;
    say(line, minDownsampleFactor, maxDownsampleFactor);
    FreeImage_Unload(foreground);
    FreeImage_Unload(background);
    return line.status;
}

// The separated file and the encoder's page are written by removing what
// stands at their names first: an image at either name, or a link to one,
// would be destroyed.  The name of the one it is, or null.
static const char *outputThatIs(const char *image)
{
    const FileIdentity input = identityOf(image);
    for (const char *output : {encoderFiles.separated, encoderFiles.page})
        if (sameFile(input, entryIdentityOf(output)))
            return output;
    return nullptr;
}

int main(int argc, char **argv)
{
    installLibraryMessages();

    Arguments arguments;
    readArguments(argc, argv, &arguments);
    if (arguments.question == questionHelp) {
        say(usageRefusal, minDownsampleFactor, maxDownsampleFactor);
        say(helpAnswer);
        return helpAnswer.status;
    }
    if (arguments.question == questionVersion) {
        say(versionAnswer, TWOPLY_VERSION);
        return versionAnswer.status;
    }
    if (!fileExists(encoderCheckedName)) {
        say(encoderNotFound, encoderCheckedName);
        return encoderNotFound.status;
    }
    if (arguments.refusal == refusalUsage) {
        say(usageRefusal, minDownsampleFactor, maxDownsampleFactor);
        return usageRefusal.status;
    }
    if (arguments.refusal == refusalChunksTooLong) {
        say(chunksTooLong, maxChunksLength);
        return chunksTooLong.status;
    }

    for (const char *image :
         {arguments.foregroundName, arguments.backgroundName}) {
        const char *output = outputThatIs(image);
        if (output != nullptr) {
            say(imageIsAnOutput, image, output);
            return imageIsAnOutput.status;
        }
    }

    FIBITMAP *foreground = nullptr;
    FIBITMAP *background = nullptr;
    const LoadOutcome loaded =
        loadImages(arguments.foregroundName, arguments.backgroundName, 0,
                   &foreground, &background);
    if (loaded.problem != imagesLoaded) {
        if (foreground != nullptr)
            FreeImage_Unload(foreground);
        const WordedLine line = loadOutcomeLine(loaded);
        sayLine(line);
        return line.status;
    }
    if (arguments.refusal != refusalNone)
        return refuseLoaded(arguments.refusal, foreground, background);

    // output.sep goes in the working folder, where the encoder starts.
    const PathOutcome path = encodeForeground(foreground, background,
                                              arguments.downsampleFactor, ".");
    if (path.kind != foregroundWritten) {
        const WordedLine line = pathOutcomeLine(path);
        sayLine(line);
        return line.status;
    }
    // Starting the encoder ends this process once the encoder runs; it
    // comes back only when the encoder could not start, with output.sep
    // complete.
    return sayLaunchFailure(launchEncoder(arguments.chunksString, encoderFiles),
                            encoderFiles);
}
