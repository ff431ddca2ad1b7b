/*
 * Encodes FreeImage images as runs, pixel by pixel from the top row down, though the library
 * stores the bottom row first. The bitonal form settles which bits are ink and then writes bare
 * counts that alternate between white and ink. The color and gray forms pass each finished run to
 * a helper that finds or appends its palette entry and writes one word of index and length. Those
 * two palettes are global: they hold the result until the next call of the same encoder empties
 * them, so callers read them in between. No run crosses a row.
 */
#include "support/reference_encoders.h"

ReferencePalette referenceColorPalette;
ReferencePalette referenceGrayPalette;

// ---- bitonal ---------------------------------------------------------------

static double grayOf(const RGBQUAD &entry)
{
    return 0.2126 * entry.rgbRed + 0.7152 * entry.rgbGreen +
           0.0722 * entry.rgbBlue;
}

// Whether any pixel of the image has that bit, one pixel at a time.
static bool anyPixelHas(FIBITMAP *image, unsigned bit)
{
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    for (unsigned y = 0; y < height; ++y) {
        const BYTE *row = FreeImage_GetScanLine(image, y);
        // The leftmost pixel is the high bit of its byte: x = 10 is in byte 1, shifted down by 5.
        for (unsigned x = 0; x < width; ++x)
            if ((row[x >> 3] >> (7 - (x & 7)) & 1) == bit)
                return true;
    }
    return false;
}

// With every pixel at entry 0 and entry 1 black, a gray of 60 in entry 0 gives 0, so the page is
// all ink, and one of 200 gives 1, so nothing is. A plain comparison would pick the black entry
// both times.
unsigned referenceInkBit(FIBITMAP *image)
{
    const RGBQUAD *palette = FreeImage_GetPalette(image);
    // Every pixel of one entry, the other black: the used entry alone
    // decides, ink when it is darker than the middle of the scale (the
    // black is what the library fills a palette of one colour up with).
    for (unsigned used = 0; used < 2; ++used)
        if (FreeImage_GetWidth(image) > 0 && FreeImage_GetHeight(image) > 0 &&
            !anyPixelHas(image, 1 - used) && grayOf(palette[1 - used]) == 0)
            return grayOf(palette[used]) < 127.5 ? used : 1 - used;
    return grayOf(palette[1]) < grayOf(palette[0]) ? 1 : 0;
}

bool referenceBitIsInk(FIBITMAP *image, unsigned bit)
{
    const RGBQUAD *palette = FreeImage_GetPalette(image);
    // referenceInkBit has to name one bit, so for two white entries it would make the pixels of
    // bit 0 ink; here both bits get the same answer.
    if (palette[0].rgbRed == palette[1].rgbRed &&
        palette[0].rgbGreen == palette[1].rgbGreen &&
        palette[0].rgbBlue == palette[1].rgbBlue)
        return grayOf(palette[0]) < 127.5;
    return bit == referenceInkBit(image);
}

WriteOutcome referenceBitonalRows(FIBITMAP *image, FILE *output)
{
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    const BYTE *bits = FreeImage_GetBits(image);
    // Asked once for each bit, since an answer can take a scan of the whole image. Both can be
    // true, or both false.
    const bool inkOf[2] = {referenceBitIsInk(image, 0),
                           referenceBitIsInk(image, 1)};

    for (unsigned y = height; y-- > 0;) {
        const BYTE *row = bits + static_cast<size_t>(y) * pitch;
        // Each row starts on white, so one that opens with ink first writes a white count of 0:
        // ink, ink, white, white, white gives 0, 2, 3.
        unsigned currentIsWhite = 1;
        uint32_t count = 0;
        for (unsigned x = 0; x < width; ++x) {
            const unsigned bit = row[x >> 3] >> (7 - (x & 7)) & 1;
            const unsigned isWhite = !inkOf[bit];
            if (isWhite == currentIsWhite) {
                ++count;
            } else {
                const WriteOutcome run = writeBitonalRun(count, output);
                if (failed(run))
                    return run;
                currentIsWhite = isWhite;
                count = 1;
            }
        }
        const WriteOutcome last = writeBitonalRun(count, output);
        if (failed(last))
            return last;
    }
    return writeDone;
}

// ---- color ----------------------------------------------------------------

namespace
{

// Pixels of this value get transparentIndex and take no palette entry.
const RgbTriple referenceTransparentColor{255, 255, 255};
const unsigned char referenceTransparentGray = 255;

bool sameColor(RgbTriple a, RgbTriple b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

uint32_t referencePaletteIndex(RgbTriple color)
{
    ReferencePalette &palette = referenceColorPalette;
    for (uint32_t i = 0; i < palette.entryCount; ++i)
        if (sameColor(palette.entries[i], color))
            return i;
    const uint32_t index = palette.entryCount;
    palette.entries[index] = color;
    // The color that brings the count to paletteLimit is stored but refused, so an encoding that
    // succeeds has at most paletteLimit - 1 entries.
    if (++palette.entryCount >= paletteLimit)
        return paletteFull;
    return index;
}

// The loops below never make a run longer than maxRunLength.
WriteOutcome referenceRun(RgbTriple color, uint32_t runLength, FILE *scratch)
{
    // The count is 0 when a run was just written at maxRunLength and the color then changes or the
    // row ends.
    if (runLength == 0)
        return writeDone;
    const uint32_t index = sameColor(color, referenceTransparentColor)
                               ? transparentIndex
                               : referencePaletteIndex(color);
    if (index == paletteFull)
        return WriteOutcome{tooManyColors, 0};
    return writeRunWord(index, runLength, scratch);
}

RgbTriple colorAt(const BYTE *row, unsigned x)
{
    const BYTE *pixel = row + static_cast<size_t>(x) * 3;
    return RgbTriple{pixel[FI_RGBA_RED], pixel[FI_RGBA_GREEN],
                     pixel[FI_RGBA_BLUE]};
}

// ---- gray ------------------------------------------------------------------

uint32_t referenceGrayIndex(unsigned char level)
{
    ReferencePalette &palette = referenceGrayPalette;
    for (uint32_t i = 0; i < palette.entryCount; ++i)
        if (palette.entries[i].red == level)
            return i;
    // No limit test is needed: referenceGrayRun keeps level 255 out, which leaves 255 levels at
    // most.
    const uint32_t index = palette.entryCount++;
    palette.entries[index] = RgbTriple{level, level, level};
    return index;
}

WriteOutcome referenceGrayRun(unsigned char level, uint32_t runLength,
                              FILE *scratch)
{
    if (runLength == 0)
        return writeDone;
    const uint32_t index = level == referenceTransparentGray
                               ? transparentIndex
                               : referenceGrayIndex(level);
    return writeRunWord(index, runLength, scratch);
}

} // namespace

WriteOutcome referenceColorRuns(FIBITMAP *image, FILE *scratch)
{
    referenceColorPalette.entryCount = 0;
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    const BYTE *bits = FreeImage_GetBits(image);
    // Pixel 0 of a row is read before the inner loop, so a width of 0 has to stop here.
    if (width == 0)
        return writeDone;

    WriteOutcome outcome;
    for (unsigned y = height; y-- > 0;) {
        const BYTE *row = bits + static_cast<size_t>(y) * pitch;
        RgbTriple current = colorAt(row, 0);
        uint32_t count = 1;
        for (unsigned x = 1; x < width; ++x) {
            const RgbTriple color = colorAt(row, x);
            if (sameColor(color, current)) {
                // A row of one color, maxRunLength + 3 pixels wide, gives words of maxRunLength
                // and 3. current stays as it is, so the second finds the same index.
                if (++count == maxRunLength) {
                    outcome = referenceRun(current, count, scratch);
                    if (failed(outcome))
                        return outcome;
                    count = 0;
                }
            } else {
                outcome = referenceRun(current, count, scratch);
                if (failed(outcome))
                    return outcome;
                current = color;
                count = 1;
            }
        }
        outcome = referenceRun(current, count, scratch);
        if (failed(outcome))
            return outcome;
    }
    return writeDone;
}

WriteOutcome referenceGrayRuns(FIBITMAP *image, FILE *scratch)
{
    referenceGrayPalette.entryCount = 0;
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    const BYTE *bits = FreeImage_GetBits(image);
    // FreeImage gives no palette for images deeper than 8 bits; those write nothing and leave the
    // reference palette empty.
    const RGBQUAD *palette = FreeImage_GetPalette(image);
    if (palette == nullptr || width == 0)
        return writeDone;

    WriteOutcome outcome;
    for (unsigned y = height; y-- > 0;) {
        const BYTE *row = bits + static_cast<size_t>(y) * pitch;
        unsigned char current = palette[row[0]].rgbRed;
        uint32_t count = 1;
        for (unsigned x = 1; x < width; ++x) {
            // Levels are compared, not indices, so neighbours with different indices but the same
            // red join one run. Reading row[x] relies on one byte per pixel.
            const unsigned char level = palette[row[x]].rgbRed;
            if (level == current) {
                if (++count == maxRunLength) {
                    outcome = referenceGrayRun(current, count, scratch);
                    if (failed(outcome))
                        return outcome;
                    count = 0;
                }
            } else {
                outcome = referenceGrayRun(current, count, scratch);
                if (failed(outcome))
                    return outcome;
                current = level;
                count = 1;
            }
        }
        outcome = referenceGrayRun(current, count, scratch);
        if (failed(outcome))
            return outcome;
    }
    return writeDone;
}
