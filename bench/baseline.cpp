// twoply_baseline FOREGROUND BACKGROUND [FACTOR]: the library work that a
// run of twoply cannot avoid, with the same FreeImage calls in the same
// order, and nothing else: load both images, convert to 24 bits where
// twoply does (a 4- or 8-bit colour-palette foreground; a background not of
// 24 bits), reduce the background bicubically to the foreground's size
// divided by the factor (rounded up), save it as a binary PPM into memory,
// and release what twoply releases.  No separated file, no runs, no
// encoder.  Whatever twoply costs beyond this program is its own.
#include "app/foreground_paths.h"
#include "app/image_loading.h"
#include "separated/background.h"

#include <FreeImage.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{

FIBITMAP *replace(FIBITMAP *image, FIBITMAP *replacement)
{
    if (replacement == nullptr) {
        fprintf(stderr, "twoply_baseline: the library refused\n");
        exit(1);
    }
    FreeImage_Unload(image);
    return replacement;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr,
                "usage: twoply_baseline FOREGROUND BACKGROUND [FACTOR]\n");
        return 2;
    }
    const int factor = argc > 3 ? atoi(argv[3]) : 0;
    FIBITMAP *foreground = nullptr;
    FIBITMAP *background = nullptr;
    if (loadImages(argv[1], argv[2], 0, &foreground, &background).problem !=
        imagesLoaded) {
        fprintf(stderr, "twoply_baseline: cannot load the images\n");
        return 1;
    }

    // The foreground conversion of the run driver.
    if (choosePath(foreground).toTwentyFour)
        foreground = replace(foreground, FreeImage_ConvertTo24Bits(foreground));
    const unsigned width = FreeImage_GetWidth(foreground);
    const unsigned height = FreeImage_GetHeight(foreground);

    // The background section.
    FIMEMORY *memory = FreeImage_OpenMemory(nullptr, 0);
    if (FreeImage_GetBPP(background) != 24)
        background = replace(background, FreeImage_ConvertTo24Bits(background));
    if (factor > 1) {
        const unsigned f = static_cast<unsigned>(factor);
        background =
            replace(background,
                    FreeImage_Rescale(background,
                                      static_cast<int>(reducedSide(width, f)),
                                      static_cast<int>(reducedSide(height, f)),
                                      FILTER_BICUBIC));
    }
    BYTE *bytes = nullptr;
    DWORD size = 0;
    if (!FreeImage_SaveToMemory(FIF_PPMRAW, background, memory, 0) ||
        !FreeImage_AcquireMemory(memory, &bytes, &size)) {
        fprintf(stderr, "twoply_baseline: cannot save the background\n");
        return 1;
    }
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(background);
    // twoply releases the foreground once its path has written the file,
    // starts the encoder, and ends at once without exit processing; so does
    // the baseline.
    FreeImage_Unload(foreground);
    fflush(stdout);
    _exit(size != 0 ? 0 : 1);
}
