// The background's conversion to the 24-bit PPM the encoder takes, and the
// test for a background that is white all over.
#include "separated/background.h"

#include <cmath>

// Replaces *image by replacement, releasing the old one; false when there
// is no replacement.
static bool replaceImage(FIBITMAP **image, FIBITMAP *replacement)
{
    if (replacement == nullptr)
        return false;
    FreeImage_Unload(*image);
    *image = replacement;
    return true;
}

unsigned reducedSide(unsigned side, unsigned factor)
{
    return (side + factor - 1) / factor;
}

// One-channel samples to gray levels.  Integers map their type's whole
// range, lowest to highest, onto black to white by their high byte, as
// 16-bit gray from a scanner expects; floating-point values map 0..1 onto
// 0..255, rounded, with anything below or above (and not-a-number) clamped;
// a complex sample is shown by its magnitude, as a float.  The library's
// standard conversion would instead stretch each image from its own darkest
// to its own lightest value, so a flat or half-range picture came out with
// other tones than it has.
static BYTE grayOfSample(uint16_t sample)
{
    return static_cast<BYTE>(sample >> 8);
}

static BYTE grayOfSample(int16_t sample)
{
    return static_cast<BYTE>((sample + 32768) >> 8);
}

static BYTE grayOfSample(uint32_t sample)
{
    return static_cast<BYTE>(sample >> 24);
}

static BYTE grayOfSample(int32_t sample)
{
    return static_cast<BYTE>((static_cast<uint32_t>(sample) ^ 0x80000000u) >>
                             24);
}

static BYTE grayOfSample(double sample)
{
    if (!(sample > 0)) // not-a-number too
        return 0;
    if (sample >= 1)
        return 255;
    // The sample lies between 0 and 1 here, where adding a half rounds to
    // nearest.
    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
    return static_cast<BYTE>(sample * 255 + 0.5);
}

static BYTE grayOfSample(float sample)
{
    return grayOfSample(static_cast<double>(sample));
}

static BYTE grayOfSample(FICOMPLEX sample)
{
    return grayOfSample(std::hypot(sample.r, sample.i));
}

template <typename Sample> static FIBITMAP *toGray(FIBITMAP *image)
{
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    FIBITMAP *gray = FreeImage_Allocate(static_cast<int>(width),
                                        static_cast<int>(height), 8);
    if (gray == nullptr)
        return nullptr;
    RGBQUAD *palette = FreeImage_GetPalette(gray);
    for (unsigned level = 0; level < 256; ++level)
        palette[level] = {static_cast<BYTE>(level), static_cast<BYTE>(level),
                          static_cast<BYTE>(level), 0};
    for (unsigned y = 0; y < height; ++y) {
        const Sample *samples =
            reinterpret_cast<const Sample *>(FreeImage_GetScanLine(image, y));
        BYTE *levels = FreeImage_GetScanLine(gray, y);
        for (unsigned x = 0; x < width; ++x)
            levels[x] = grayOfSample(samples[x]);
    }
    return gray;
}

// Floating-point colour to 24 bits, each channel as a one-channel float is
// mapped; alpha is left out, as the 16-bit types' conversion leaves it.
template <typename Pixel> static FIBITMAP *toColor(FIBITMAP *image)
{
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    FIBITMAP *color = FreeImage_Allocate(static_cast<int>(width),
                                         static_cast<int>(height), 24);
    if (color == nullptr)
        return nullptr;
    for (unsigned y = 0; y < height; ++y) {
        const Pixel *pixels =
            reinterpret_cast<const Pixel *>(FreeImage_GetScanLine(image, y));
        BYTE *bytes = FreeImage_GetScanLine(color, y);
        for (unsigned x = 0; x < width; ++x, bytes += 3) {
            bytes[FI_RGBA_RED] = grayOfSample(pixels[x].red);
            bytes[FI_RGBA_GREEN] = grayOfSample(pixels[x].green);
            bytes[FI_RGBA_BLUE] = grayOfSample(pixels[x].blue);
        }
    }
    return color;
}

// A copy of an image of any other type than the plain bitmap with 8 bits a
// channel, or null for a type the library has no pictures of: 16-bit colour
// keeps its high bytes, floating-point colour maps 0..1 onto 0..255 as a
// one-channel float does (the library's tone mapping would stretch each
// picture by its own brightest value instead), and one-channel types
// become gray levels.
static FIBITMAP *toEightBitsPerChannel(FIBITMAP *image)
{
    switch (FreeImage_GetImageType(image)) {
    case FIT_RGB16:
    case FIT_RGBA16:
        return FreeImage_ConvertTo24Bits(image);
    case FIT_RGBF:
        return toColor<FIRGBF>(image);
    case FIT_RGBAF:
        return toColor<FIRGBAF>(image);
    case FIT_UINT16:
        return toGray<uint16_t>(image);
    case FIT_INT16:
        return toGray<int16_t>(image);
    case FIT_UINT32:
        return toGray<uint32_t>(image);
    case FIT_INT32:
        return toGray<int32_t>(image);
    case FIT_FLOAT:
        return toGray<float>(image);
    case FIT_DOUBLE:
        return toGray<double>(image);
    case FIT_COMPLEX:
        return toGray<FICOMPLEX>(image);
    default:
        return nullptr;
    }
}

// The background as the encoder gets it before any reduction: 8 bits a
// channel, 24 bits a pixel.  Takes over the image; null when a conversion
// fails.
static FIBITMAP *backgroundInTwentyFourBits(FIBITMAP *background)
{
    if (FreeImage_GetImageType(background) != FIT_BITMAP) {
        FIBITMAP *converted = toEightBitsPerChannel(background);
        FreeImage_Unload(background);
        background = converted;
    }
    if (background != nullptr && FreeImage_GetBPP(background) != 24) {
        FIBITMAP *converted = FreeImage_ConvertTo24Bits(background);
        FreeImage_Unload(background);
        background = converted;
    }
    return background;
}

// Whether every sample of a plain 24- or 32-bit image is white, the alpha
// of the 32-bit one left out as the conversion leaves it out.
static bool allPixelsWhite(FIBITMAP *image)
{
    const unsigned bytesPerPixel = FreeImage_GetBPP(image) / 8;
    const unsigned width = FreeImage_GetWidth(image);
    for (unsigned y = 0; y < FreeImage_GetHeight(image); ++y) {
        const BYTE *pixel = FreeImage_GetScanLine(image, y);
        for (unsigned x = 0; x < width; ++x, pixel += bytesPerPixel)
            if ((pixel[0] & pixel[1] & pixel[2]) != 0xFF)
                return false;
    }
    return true;
}

bool isUniformlyWhite(FIBITMAP *background)
{
    const unsigned depth = FreeImage_GetBPP(background);
    // The usual backgrounds are read in place; the rest are converted in a
    // copy, as the path would convert them.
    if (FreeImage_GetImageType(background) == FIT_BITMAP &&
        (depth == 24 || depth == 32))
        return allPixelsWhite(background);
    FIBITMAP *copy = FreeImage_Clone(background);
    FIBITMAP *converted =
        copy != nullptr ? backgroundInTwentyFourBits(copy) : nullptr;
    if (converted == nullptr)
        return false;
    const bool white = allPixelsWhite(converted);
    FreeImage_Unload(converted);
    return white;
}

// The background in 24 bits, reduced by the factor, in place of *image;
// writeDone or the step that failed.
static WriteOutcome prepareBackground(FIBITMAP **image, int downsampleFactor,
                                      unsigned foregroundWidth,
                                      unsigned foregroundHeight)
{
    if (FreeImage_GetImageType(*image) != FIT_BITMAP &&
        !replaceImage(image, toEightBitsPerChannel(*image)))
        return WriteOutcome{backgroundNotEightBits, 0};
    if (FreeImage_GetBPP(*image) != 24 &&
        !replaceImage(image, FreeImage_ConvertTo24Bits(*image)))
        return WriteOutcome{backgroundNotTwentyFourBits, 0};
    if (downsampleFactor <= 1)
        return writeDone;
    const unsigned factor = static_cast<unsigned>(downsampleFactor);
    // The target size follows the foreground, not the background: the
    // encoder accepts only the foreground's size divided and rounded up.
    // The library's sides are ints; a side divided by 2 or more fits.
    const int width = static_cast<int>(reducedSide(foregroundWidth, factor));
    const int height = static_cast<int>(reducedSide(foregroundHeight, factor));
    if (!replaceImage(image,
                      FreeImage_Rescale(*image, width, height, FILTER_BICUBIC)))
        return WriteOutcome{backgroundNotReduced, 0};
    return writeDone;
}

// The prepared background as a binary PPM, saved through memory.
static WriteOutcome writePpm(FIBITMAP *background, FIMEMORY *memory,
                             FILE *output)
{
    BYTE *bytes = nullptr;
    DWORD size = 0;
    if (!FreeImage_SaveToMemory(FIF_PPMRAW, background, memory, 0) ||
        !FreeImage_AcquireMemory(memory, &bytes, &size))
        return WriteOutcome{backgroundNotSaved, 0};
    if (fwrite(bytes, 1, size, output) != size)
        return WriteOutcome{backgroundNotWritten, errno};
    return writeDone;
}

WriteOutcome appendBackground(FIBITMAP *background, int downsampleFactor,
                              unsigned foregroundWidth,
                              unsigned foregroundHeight, FILE *output)
{
    if (background == nullptr)
        return writeDone;
    FIMEMORY *memory = FreeImage_OpenMemory(nullptr, 0);
    if (memory == nullptr) {
        FreeImage_Unload(background);
        return WriteOutcome{backgroundStreamNotOpened, 0};
    }
    WriteOutcome outcome = prepareBackground(&background, downsampleFactor,
                                             foregroundWidth, foregroundHeight);
    if (!failed(outcome))
        outcome = writePpm(background, memory, output);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(background);
    return outcome;
}
