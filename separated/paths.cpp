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
// given buffer; null with the fault and the system's reason in *outcome
// when there is none.
static FILE *bufferedStream(int descriptor, const char *mode, char *buffer,
                            size_t size, WriteFault fault,
                            WriteOutcome *outcome)
{
    FILE *stream = descriptor < 0 ? nullptr : fdopen(descriptor, mode);
    if (stream == nullptr) {
        *outcome = WriteOutcome{fault, errno};
        if (descriptor >= 0)
            close(descriptor);
        return nullptr;
    }
    setvbuf(stream, buffer, _IOFBF, size);
    return stream;
}

// A new file each run, never written through whatever had the name before
// (a link to another file would otherwise be overwritten).
static FILE *openSeparatedFile(WriteOutcome *outcome)
{
    return bufferedStream(createReplacing(separatedFileName), "wb",
                          outputBuffer, sizeof outputBuffer, outputNotCreated,
                          outcome);
}

// A write error can surface only when the last buffer goes out, so the
// flush and the close are the final checks before the hand-over.  The
// stream is closed either way.
static WriteOutcome closeSeparatedFile(FILE *output)
{
    if (fflush(output) != 0) {
        const WriteOutcome notFlushed = {outputNotFlushed, errno};
        fclose(output);
        return notFlushed;
    }
    if (fclose(output) != 0)
        return WriteOutcome{outputNotClosed, errno};
    return writeDone;
}

// Closes output.sep as far as a path got when a fault stopped it, keeping
// the fault: the file is left with what reached it.
static WriteOutcome abandonSeparatedFile(FILE *output, WriteOutcome fault)
{
    fclose(output);
    return fault;
}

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

// The palette precedes the runs in the file but is complete only after the
// last run, so the runs are staged in a scratch file and merged afterwards.
struct PaletteForm {
    void (*resetPalette)();
    WriteOutcome (*writeRuns)(FIBITMAP *image, FILE *scratch);
    const RgbTriple *entries;
    const uint32_t *entryCount;
};

// The scratch file lies beside output.sep, in the working folder, which
// the user chose and which holds output.sep's own size anyway; it has no
// name, so it is gone however the run ends.
static FILE *openScratchFile(WriteOutcome *outcome)
{
    return bufferedStream(openNamelessFile("."), "w+b", scratchBuffer,
                          sizeof scratchBuffer, scratchNotCreated, outcome);
}

// Copies the staged runs behind the palette.
static WriteOutcome mergeScratch(FILE *scratch, FILE *output)
{
    if (fflush(scratch) != 0)
        return WriteOutcome{scratchNotWritten, errno};
    if (fseek(scratch, 0, SEEK_SET) != 0)
        return WriteOutcome{scratchNotRewound, errno};
    size_t count;
    while ((count = fread(mergeBlock, 1, sizeof mergeBlock, scratch)) != 0)
        if (fwrite(mergeBlock, 1, count, output) != count)
            return WriteOutcome{scratchNotMerged, 0};
    if (ferror(scratch))
        return WriteOutcome{scratchNotReadBack, errno};
    return writeDone;
}

// The foreground section: the runs staged in scratch while the palette is
// built, then the header, the palette and the runs.
static WriteOutcome writePaletteSection(const PaletteForm *palette,
                                        FIBITMAP *foreground, FILE *output)
{
    const PaletteForm &form = *palette;
    form.resetPalette();
    WriteOutcome outcome = writeDone;
    FILE *scratch = openScratchFile(&outcome);
    if (scratch == nullptr)
        return outcome;
    outcome = form.writeRuns(foreground, scratch);
    // The encoder refuses a palette of no colors ("bad number of colors"),
    // so a page with nothing painted gets one entry that no run uses.
    static const RgbTriple unusedEntry = {0, 0, 0};
    const bool nothingPainted = *form.entryCount == 0;
    const uint32_t entryCount = nothingPainted ? 1 : *form.entryCount;
    if (!failed(outcome))
        outcome = writePaletteHeader(
            static_cast<int>(FreeImage_GetWidth(foreground)),
            static_cast<int>(FreeImage_GetHeight(foreground)), entryCount,
            output);
    if (!failed(outcome))
        outcome = writePalette(nothingPainted ? &unusedEntry : form.entries,
                               entryCount, output);
    if (!failed(outcome))
        outcome = mergeScratch(scratch, output);
    fclose(scratch);
    return outcome;
}

static WriteOutcome writeBitonalSection(const PaletteForm *,
                                        FIBITMAP *foreground, FILE *output)
{
    const WriteOutcome header = writeBitonalHeader(
        static_cast<int>(FreeImage_GetWidth(foreground)),
        static_cast<int>(FreeImage_GetHeight(foreground)), output);
    return failed(header) ? header : writeBitonalRows(foreground, output);
}

using SectionWriter = WriteOutcome (*)(const PaletteForm *form,
                                       FIBITMAP *foreground, FILE *output);

// output.sep: the foreground section, then the background's.
static WriteOutcome writeSeparatedFile(SectionWriter writeSection,
                                       const PaletteForm *form,
                                       FIBITMAP *foreground,
                                       FIBITMAP *background,
                                       int downsampleFactor)
{
    WriteOutcome outcome = writeDone;
    FILE *output = openSeparatedFile(&outcome);
    if (output == nullptr) {
        FreeImage_Unload(background);
        return outcome;
    }
    outcome = writeSection(form, foreground, output);
    if (failed(outcome)) {
        FreeImage_Unload(background);
        return abandonSeparatedFile(output, outcome);
    }
    outcome = appendBackground(background, downsampleFactor,
                               FreeImage_GetWidth(foreground),
                               FreeImage_GetHeight(foreground), output);
    if (failed(outcome))
        return abandonSeparatedFile(output, outcome);
    return closeSeparatedFile(output);
}

WriteOutcome encodeBitonal(FIBITMAP *foreground, FIBITMAP *background,
                           int downsampleFactor)
{
    return writeSeparatedFile(writeBitonalSection, nullptr, foreground,
                              background, downsampleFactor);
}

WriteOutcome encodeGray(FIBITMAP *foreground, FIBITMAP *background,
                        int downsampleFactor)
{
    static const PaletteForm gray = {resetGrayPalette, writeGrayRuns,
                                     grayPalette.entries,
                                     &grayPalette.entryCount};
    return writeSeparatedFile(writePaletteSection, &gray, foreground,
                              background, downsampleFactor);
}

WriteOutcome encodeColor(FIBITMAP *foreground, FIBITMAP *background,
                         int downsampleFactor)
{
    static const PaletteForm color = {resetColorPalette, writeColorRuns,
                                      colorPalette.entries,
                                      &colorPalette.entryCount};
    return writeSeparatedFile(writePaletteSection, &color, foreground,
                              background, downsampleFactor);
}
