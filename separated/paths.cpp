// The three foreground paths: each writes output.sep section by section and
// closes it.
#include "launch/files.h"
#include "separated/encoders.h"

#include <cerrno>
#include <cmath>
#include <unistd.h>

// Large stream buffers: a page of many short runs stages tens of megabytes
// through the scratch file and copies them again into output.sep, and the
// standard 4 KiB buffers would make that a system call per 1024 runs.
constexpr size_t streamBufferSize = 256 * 1024;
static char outputBuffer[streamBufferSize];
static char scratchBuffer[streamBufferSize];
// The merge copies the scratch file between those two buffers; its block
// only needs to be big enough that the copy is not a call per few runs.
static unsigned char mergeBlock[12 * 1024];

// A stream over a descriptor just opened (-1 when that failed) with the
// given buffer, or the end of the run saying failure and why.
static FILE *bufferedStream(int descriptor, const char *mode, char *buffer,
                            size_t size, const char *failure)
{
    FILE *stream = descriptor < 0 ? nullptr : fdopen(descriptor, mode);
    if (stream == nullptr) {
        const int error = errno;
        if (descriptor >= 0)
            close(descriptor);
        errno = error;
        abortWithSystemError(failure);
    }
    setvbuf(stream, buffer, _IOFBF, size);
    return stream;
}

// A new file each run, never written through whatever had the name before
// (a link to another file would otherwise be overwritten).
FILE *openSeparatedFile()
{
    return bufferedStream(createReplacing(separatedFileName), "wb",
                          outputBuffer, sizeof outputBuffer,
                          "cannot create output.sep");
}

void closeSeparatedFile(FILE *output)
{
    // A write error can surface only when the last buffer goes out, so the
    // flush and the close are the final checks before the hand-over.
    if (fflush(output) != 0)
        abortWithSystemError("failed to write output.sep");
    if (fclose(output) != 0)
        abortWithSystemError("failed to close output.sep");
}

// Replaces *image by replacement, releasing the old one, or ends the run.
static void replaceImage(FIBITMAP **image, FIBITMAP *replacement,
                         const char *failure)
{
    if (replacement == nullptr)
        abortWithMessage(failure);
    FreeImage_Unload(*image);
    *image = replacement;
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

void appendBackground(FIBITMAP *background, int downsampleFactor,
                      unsigned foregroundWidth, unsigned foregroundHeight,
                      FILE *output)
{
    if (background == nullptr)
        return;
    FIMEMORY *memory = FreeImage_OpenMemory(nullptr, 0);
    if (memory == nullptr)
        abortWithMessage("cannot open a memory stream for the background\n");
    if (FreeImage_GetImageType(background) != FIT_BITMAP)
        replaceImage(&background, toEightBitsPerChannel(background),
                     "failed to bring the background to 8 bits a channel\n");
    if (FreeImage_GetBPP(background) != 24)
        replaceImage(&background, FreeImage_ConvertTo24Bits(background),
                     "failed to convert the background to 24 bits\n");
    if (downsampleFactor > 1) {
        const unsigned factor = static_cast<unsigned>(downsampleFactor);
        // The target size follows the foreground, not the background: the
        // encoder accepts only the foreground's size divided and rounded up.
        // The library's sides are ints; a side divided by 2 or more fits.
        const int width =
            static_cast<int>(reducedSide(foregroundWidth, factor));
        const int height =
            static_cast<int>(reducedSide(foregroundHeight, factor));
        replaceImage(
            &background,
            FreeImage_Rescale(background, width, height, FILTER_BICUBIC),
            "failed to reduce the background\n");
    }
    if (!FreeImage_SaveToMemory(FIF_PPMRAW, background, memory, 0))
        abortWithMessage("failed to save the background as PPM\n");
    BYTE *bytes = nullptr;
    DWORD size = 0;
    if (!FreeImage_AcquireMemory(memory, &bytes, &size))
        abortWithMessage("failed to save the background as PPM\n");
    if (fwrite(bytes, 1, size, output) != size)
        abortWithSystemError("failed to write the background to output.sep");
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(background);
}

void encodeBitonal(FIBITMAP *foreground, FIBITMAP *background,
                   int downsampleFactor)
{
    const unsigned width = FreeImage_GetWidth(foreground);
    const unsigned height = FreeImage_GetHeight(foreground);
    FILE *output = openSeparatedFile();
    writeBitonalHeader(static_cast<int>(width), static_cast<int>(height),
                       output);
    writeBitonalRows(foreground, output);
    appendBackground(background, downsampleFactor, width, height, output);
    closeSeparatedFile(output);
}

// The palette precedes the runs in the file but is complete only after the
// last run, so the runs are staged in a scratch file and merged afterwards.
struct PaletteForm {
    void (*resetPalette)();
    void (*writeRuns)(FIBITMAP *image, FILE *scratch);
    const RgbTriple *entries;
    const uint32_t *entryCount;
};

// The scratch file lies beside output.sep, in the working folder, which
// the user chose and which holds output.sep's own size anyway; it has no
// name, so it is gone however the run ends.
static FILE *openScratchFile()
{
    return bufferedStream(openNamelessFile("."), "w+b", scratchBuffer,
                          sizeof scratchBuffer,
                          "cannot create the scratch file");
}

// Copies the staged runs behind the palette.
static void mergeScratch(FILE *scratch, FILE *output)
{
    if (fflush(scratch) != 0)
        abortWithSystemError(scratchWriteFailure);
    if (fseek(scratch, 0, SEEK_SET) != 0)
        abortWithSystemError("failed to rewind the scratch file");
    size_t count;
    while ((count = fread(mergeBlock, 1, sizeof mergeBlock, scratch)) != 0)
        if (fwrite(mergeBlock, 1, count, output) != count)
            abortWithMessage("Merge file error: (disk full?)");
    if (ferror(scratch))
        abortWithSystemError("failed to read back the scratch file");
}

static void encodePaletteForm(const PaletteForm &form, FIBITMAP *foreground,
                              FIBITMAP *background, int downsampleFactor)
{
    const unsigned width = FreeImage_GetWidth(foreground);
    const unsigned height = FreeImage_GetHeight(foreground);
    FILE *output = openSeparatedFile();
    form.resetPalette();
    FILE *scratch = openScratchFile();
    form.writeRuns(foreground, scratch);
    // The encoder refuses a palette of no colors ("bad number of colors"),
    // so a page with nothing painted gets one entry that no run uses.
    static const RgbTriple unusedEntry = {0, 0, 0};
    const bool nothingPainted = *form.entryCount == 0;
    const uint32_t entryCount = nothingPainted ? 1 : *form.entryCount;
    writePaletteHeader(static_cast<int>(width), static_cast<int>(height),
                       entryCount, output);
    writePalette(nothingPainted ? &unusedEntry : form.entries, entryCount,
                 output);
    mergeScratch(scratch, output);
    fclose(scratch);
    appendBackground(background, downsampleFactor, width, height, output);
    closeSeparatedFile(output);
}

void encodeGray(FIBITMAP *foreground, FIBITMAP *background,
                int downsampleFactor)
{
    static const PaletteForm gray = {resetGrayPalette, writeGrayRuns,
                                     grayPalette.entries,
                                     &grayPalette.entryCount};
    encodePaletteForm(gray, foreground, background, downsampleFactor);
}

void encodeColor(FIBITMAP *foreground, FIBITMAP *background,
                 int downsampleFactor)
{
    static const PaletteForm color = {resetColorPalette, writeColorRuns,
                                      colorPalette.entries,
                                      &colorPalette.entryCount};
    encodePaletteForm(color, foreground, background, downsampleFactor);
}
