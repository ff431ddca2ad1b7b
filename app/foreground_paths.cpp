#include "app/foreground_paths.h"
#include "separated/separated_file.h"

#include <cstdio>

// Testing only the first entries would send colour images with a few grays
// up front down the gray path, which encodes their red bytes as levels.
bool hasGrayPalette(FIBITMAP *image)
{
    const RGBQUAD *palette = FreeImage_GetPalette(image);
    const unsigned entries = FreeImage_GetColorsUsed(image);
    if (palette == nullptr)
        return false;
    for (unsigned i = 0; i < entries; ++i)
        if (palette[i].rgbBlue != palette[i].rgbGreen ||
            palette[i].rgbGreen != palette[i].rgbRed)
            return false;
    return true;
}

static FIBITMAP *convertForegroundTo24Bits(FIBITMAP *foreground)
{
    FIBITMAP *converted = FreeImage_ConvertTo24Bits(foreground);
    if (converted == nullptr) {
        fputs("failed to convert the foreground to 24 bits\n", stderr);
        return nullptr;
    }
    FreeImage_Unload(foreground);
    return converted;
}

static int refuseColorMode(FIBITMAP *foreground, FIBITMAP *background)
{
    printf("%s\n", "Unsupported color mode.");
    FreeImage_Unload(foreground);
    FreeImage_Unload(background);
    return 0;
}

static int releaseAndEnd(FIBITMAP *foreground, FIBITMAP *background, int status)
{
    FreeImage_Unload(foreground);
    FreeImage_Unload(background);
    return status;
}

// Sends the foreground down the path its pixel format calls for; returns
// the exit status when the path does not end the process itself.
int encodeForeground(FIBITMAP *foreground, FIBITMAP *background,
                     int downsampleFactor, const char *chunksString)
{
    if (FreeImage_GetImageType(foreground) != FIT_BITMAP)
        return refuseColorMode(foreground, background);
    const unsigned depth = FreeImage_GetBPP(foreground);
    int (*path)(FIBITMAP *, FIBITMAP *, int, const char *) = nullptr;
    bool toTwentyFour = false;
    if (depth == 24) {
        path = encodeColor;
    } else if (depth == 8 && hasGrayPalette(foreground)) {
        path = encodeGray;
    } else if (depth == 8 || depth == 4) {
        path = encodeColor;
        toTwentyFour = true;
    } else if (depth == 1) {
        path = encodeBitonal;
    } else {
        return refuseColorMode(foreground, background);
    }
    if (toTwentyFour) {
        FIBITMAP *converted = convertForegroundTo24Bits(foreground);
        if (converted == nullptr)
            return releaseAndEnd(foreground, background, 1);
        foreground = converted;
    }
    path(foreground, background, downsampleFactor, chunksString);
    // Only a failed hand-over comes back here; the path has said why.
    FreeImage_Unload(foreground);
    return 1;
}
