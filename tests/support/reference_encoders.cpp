#include "support/reference_encoders.h"

ReferencePalette referenceColorPalette;
ReferencePalette referenceGrayPalette;

// ---- bitonal ---------------------------------------------------------------

static double grayOf(const RGBQUAD &entry)
{
    return 0.2126 * entry.rgbRed + 0.7152 * entry.rgbGreen +
           0.0722 * entry.rgbBlue;
}

unsigned referenceInkBit(FIBITMAP *image)
{
    const RGBQUAD *palette = FreeImage_GetPalette(image);
    return grayOf(palette[1]) < grayOf(palette[0]) ? 1 : 0;
}

void referenceBitonalRows(FIBITMAP *image, FILE *output)
{
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    const BYTE *bits = FreeImage_GetBits(image);
    const unsigned whiteBit = 1 - referenceInkBit(image);

    for (unsigned y = height; y-- > 0;) {
        const BYTE *row = bits + static_cast<size_t>(y) * pitch;
        unsigned currentIsWhite = 1;
        uint32_t count = 0;
        for (unsigned x = 0; x < width; ++x) {
            const unsigned bit = row[x >> 3] >> (7 - (x & 7)) & 1;
            const unsigned isWhite = bit == whiteBit;
            if (isWhite == currentIsWhite) {
                ++count;
            } else {
                writeBitonalRun(count, output);
                currentIsWhite = isWhite;
                count = 1;
            }
        }
        writeBitonalRun(count, output);
    }
}

// ---- color ----------------------------------------------------------------

namespace
{

const RgbTriple referenceTransparentColor{255, 255, 255};
const unsigned char referenceTransparentGray = 255;

bool sameColor(RgbTriple a, RgbTriple b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

uint32_t referencePalIndex(RgbTriple color)
{
    ReferencePalette &palette = referenceColorPalette;
    for (uint32_t i = 0; i < palette.entryCount; ++i)
        if (sameColor(palette.entries[i], color))
            return i;
    const uint32_t index = palette.entryCount;
    palette.entries[index] = color;
    if (++palette.entryCount >= paletteLimit)
        abortWithMessage("getPalIndex: too many colors in input file");
    return index;
}

void referenceRun(RgbTriple color, uint32_t rleLength, FILE *scratch)
{
    if (rleLength == 0)
        return;
    if (rleLength > maxRunLength)
        abortWithMessage("writeRun: too long rleLength");
    const uint32_t index = sameColor(color, referenceTransparentColor)
                               ? transparentIndex
                               : referencePalIndex(color);
    writeRunWord(index, rleLength, scratch);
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
    const uint32_t index = palette.entryCount++;
    palette.entries[index] = RgbTriple{level, level, level};
    return index;
}

void referenceGrayRun(unsigned char level, uint32_t rleLength, FILE *scratch)
{
    if (rleLength == 0)
        return;
    if (rleLength > maxRunLength)
        abortWithMessage("writeRun: too long rleLength");
    const uint32_t index = level == referenceTransparentGray
                               ? transparentIndex
                               : referenceGrayIndex(level);
    writeRunWord(index, rleLength, scratch);
}

} // namespace

void referenceColorRuns(FIBITMAP *image, FILE *scratch)
{
    referenceColorPalette.entryCount = 0;
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    const BYTE *bits = FreeImage_GetBits(image);
    if (width == 0)
        return;

    for (unsigned y = height; y-- > 0;) {
        const BYTE *row = bits + static_cast<size_t>(y) * pitch;
        RgbTriple current = colorAt(row, 0);
        uint32_t count = 1;
        for (unsigned x = 1; x < width; ++x) {
            const RgbTriple color = colorAt(row, x);
            if (sameColor(color, current)) {
                if (++count == maxRunLength) {
                    referenceRun(current, count, scratch);
                    count = 0;
                }
            } else {
                referenceRun(current, count, scratch);
                current = color;
                count = 1;
            }
        }
        referenceRun(current, count, scratch);
    }
}

void referenceGrayRuns(FIBITMAP *image, FILE *scratch)
{
    referenceGrayPalette.entryCount = 0;
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    const BYTE *bits = FreeImage_GetBits(image);
    const RGBQUAD *palette = FreeImage_GetPalette(image);
    if (palette == nullptr || width == 0)
        return;

    for (unsigned y = height; y-- > 0;) {
        const BYTE *row = bits + static_cast<size_t>(y) * pitch;
        unsigned char current = palette[row[0]].rgbRed;
        uint32_t count = 1;
        for (unsigned x = 1; x < width; ++x) {
            const unsigned char level = palette[row[x]].rgbRed;
            if (level == current) {
                if (++count == maxRunLength) {
                    referenceGrayRun(current, count, scratch);
                    count = 0;
                }
            } else {
                referenceGrayRun(current, count, scratch);
                current = level;
                count = 1;
            }
        }
        referenceGrayRun(current, count, scratch);
    }
}
