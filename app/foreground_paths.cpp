/*
 * Picks how a foreground image is encoded from its pixel format and sends it, with an optional
 * background, down that path to write the separated file. encodeForeground drives the rest: it
 * chooses the path, checks the background's size, converts palette images to 24 bits where the
 * path needs it, then runs the path with a writer made for that one call. The checks and the
 * conversion come before the writer, so a refusal there leaves no new file behind. Both images are
 * used up whatever the outcome, and failures come back as a PathOutcome, not as printed text.
 */
#include "app/foreground_paths.h"
#include "app/encoder_files.h"
#include "launch/files.h"
#include "separated/background.h"

#include <cerrno>
#include <cstdio>
#include <memory>

// True when every palette entry of an 8-bit image is a gray: only then is
// it encoded as gray levels, otherwise as 24-bit colour.  Testing only the
// first entries would send colour images with a few grays up front down the
// gray path, which encodes their red bytes as levels.
static bool hasGrayPalette(FIBITMAP *image)
{
    // Null for an image without a palette, which therefore never counts as gray.
    const RGBQUAD *palette = FreeImage_GetPalette(image);
    const unsigned entries = FreeImage_GetColorsUsed(image);
    if (palette == nullptr)
        return false;
    // An entry of (90, 90, 90) passes; a single (90, 90, 91) makes the whole image colour.
    for (unsigned i = 0; i < entries; ++i)
        if (palette[i].rgbBlue != palette[i].rgbGreen ||
            palette[i].rgbGreen != palette[i].rgbRed)
            return false;
    return true;
}

const char *unsupportedColorMode(FIBITMAP *image)
{
    // The type is tested before the depth because depths repeat across types: a 32-bit float gray
    // and a 32-bit colour bitmap both report 32 bits a pixel.
    switch (FreeImage_GetImageType(image)) {
    case FIT_BITMAP:
        switch (FreeImage_GetBPP(image)) {
        case 1:
        case 4:
        case 8:
        case 24:
            return nullptr;
        case 16:
            return "16-bit color (5 or 6 bits a channel)";
        case 32:
            return "32-bit color with alpha";
        default:
            return "bitmap of an odd depth";
        }
    case FIT_UINT16:
        return "16-bit gray";
    case FIT_INT16:
        return "16-bit signed gray";
    case FIT_UINT32:
    case FIT_INT32:
        return "32-bit gray";
    case FIT_FLOAT:
        return "32-bit floating-point gray";
    case FIT_DOUBLE:
        return "64-bit floating-point gray";
    case FIT_COMPLEX:
        return "complex-valued";
    case FIT_RGB16:
        return "48-bit color (16 bits a channel)";
    case FIT_RGBA16:
        return "64-bit color with alpha (16 bits a channel)";
    case FIT_RGBF:
        return "96-bit floating-point color";
    case FIT_RGBAF:
        return "128-bit floating-point color with alpha";
    default:
        return "unknown";
    }
}

static PathOutcome outcomeOf(ForegroundOutcome kind)
{
    // Starts with no write fault and zero sizes; callers fill in only the fields their kind uses.
    return PathOutcome{kind, WriteOutcome{writeFaultNone, 0}, 0, 0, 0, 0};
}

// For the exits before a path runs, when both images are still held here; FreeImage_Unload accepts
// the null of an absent background.
static PathOutcome releaseBoth(FIBITMAP *foreground, FIBITMAP *background,
                               PathOutcome outcome)
{
    FreeImage_Unload(foreground);
    FreeImage_Unload(background);
    return outcome;
}

bool backgroundSizeFits(unsigned foregroundWidth, unsigned foregroundHeight,
                        unsigned backgroundWidth, unsigned backgroundHeight)
{
    // One r must match both sides: a width that fits only r = 2 with a height that fits only r = 3
    // is refused.
    for (unsigned r = 1; r <= maxBackgroundReduction; ++r)
        if (reducedSide(foregroundWidth, r) == backgroundWidth &&
            reducedSide(foregroundHeight, r) == backgroundHeight)
            return true;
    return false;
}

// Without a factor the background goes in at its own size, which the
// encoder would refuse only after twoply has ended; false with both sizes
// in *outcome.
static bool backgroundUsable(FIBITMAP *foreground, FIBITMAP *background,
                             int downsampleFactor, PathOutcome *outcome)
{
    // A factor of 1 or less counts as no factor. This exit leaves *outcome untouched, while a
    // fitting size below still leaves it marked as mismatched, so callers must read it only after
    // false.
    if (downsampleFactor > 1 || background == nullptr)
        return true;
    *outcome = outcomeOf(backgroundMismatched);
    outcome->foregroundWidth = FreeImage_GetWidth(foreground);
    outcome->foregroundHeight = FreeImage_GetHeight(foreground);
    outcome->backgroundWidth = FreeImage_GetWidth(background);
    outcome->backgroundHeight = FreeImage_GetHeight(background);
    return backgroundSizeFits(
        outcome->foregroundWidth, outcome->foregroundHeight,
        outcome->backgroundWidth, outcome->backgroundHeight);
}

static FILE *createSeparatedFile(const std::string &folder)
{
    const std::string path = folder + "/" + separatedFileName;
    return streamOf(createReplacing(path.c_str()), "wb");
}

static FILE *openScratchFile(const std::string &folder)
{
    return streamOf(openNamelessFile(folder.c_str()), "w+b");
}

PathFiles folderFiles(const std::string &folder)
{
    // Opens nothing yet: the two functions travel with the folder to be called later.
    return PathFiles{folder, createSeparatedFile, openScratchFile};
}

// The path with a writer of its own; output.sep is not made when there is
// no memory for one.
static WriteOutcome writeThroughPath(ForegroundPath path, FIBITMAP *foreground,
                                     FIBITMAP *background, int downsampleFactor,
                                     const std::string &folder)
{
    std::unique_ptr<SeparatedWriter> writer =
        makeSeparatedWriter(folderFiles(folder));
    // The path would have disposed of the background; since it never runs, that is done here. The
    // foreground stays with encodeForeground, which unloads it after either return.
    if (writer == nullptr) {
        FreeImage_Unload(background);
        return WriteOutcome{outputNotCreated, ENOMEM};
    }
    return path(foreground, background, downsampleFactor, writer.get());
}

PathChoice choosePath(FIBITMAP *foreground)
{
    // A depth of 0 matches no test below, so unsupported images end at the null path.
    const unsigned depth = unsupportedColorMode(foreground) == nullptr
                               ? FreeImage_GetBPP(foreground)
                               : 0;
    if (depth == 24)
        return PathChoice{encodeColor, false};
    if (depth == 8 && hasGrayPalette(foreground))
        return PathChoice{encodeGray, false};
    // Reached by 8-bit images whose palette has a colour, and by every 4-bit image, even one with
    // a gray palette.
    if (depth == 8 || depth == 4)
        return PathChoice{encodeColor, true};
    if (depth == 1)
        return PathChoice{encodeBitonal, false};
    return PathChoice{nullptr, false};
}

PathOutcome encodeForeground(FIBITMAP *foreground, FIBITMAP *background,
                             int downsampleFactor, const std::string &folder)
{
    const PathChoice choice = choosePath(foreground);
    if (choice.path == nullptr)
        return releaseBoth(foreground, background,
                           outcomeOf(foregroundUnsupported));
    // The kind given here is only a filler; this value is returned only when the check replaces it
    // with the mismatch.
    PathOutcome mismatch = outcomeOf(foregroundWritten);
    if (!backgroundUsable(foreground, background, downsampleFactor, &mismatch))
        return releaseBoth(foreground, background, mismatch);
    if (choice.toTwentyFour) {
        FIBITMAP *converted = FreeImage_ConvertTo24Bits(foreground);
        if (converted == nullptr)
            return releaseBoth(foreground, background,
                               outcomeOf(foregroundFailed));
        // The converted copy takes the original's place, so the single unload after the path
        // releases whichever image was used.
        FreeImage_Unload(foreground);
        foreground = converted;
    }
    const WriteOutcome written = writeThroughPath(
        choice.path, foreground, background, downsampleFactor, folder);
    // Only the foreground is released: the background went with the call above, and unloading it
    // here would free it twice.
    FreeImage_Unload(foreground);
    if (!failed(written))
        return outcomeOf(foregroundWritten);
    PathOutcome outcome = outcomeOf(foregroundNotWritten);
    outcome.written = written;
    return outcome;
}
