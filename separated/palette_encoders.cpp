// 24-bit colour and 8-bit gray foregrounds -> palette runs.  White is not
// painted: it becomes the transparent index, so the background shows.
// Palette indices are handed out in order of first appearance, scanning
// rows from the top and pixels from the left.
#include "separated/separated_file.h"

ColorPalette colorPalette;
GrayPalette grayPalette;

void resetColorPalette()
{
    colorPalette.entryCount = 0;
    colorPalette.transparentColor = RgbTriple{255, 255, 255};
}

void resetGrayPalette()
{
    grayPalette.entryCount = 0;
    grayPalette.transparentGray = 255;
}

static bool sameColour(RgbTriple a, RgbTriple b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

uint32_t getPalIndex(RgbTriple colour)
{
    for (uint32_t i = 0; i < colorPalette.entryCount; ++i)
        if (sameColour(colorPalette.entries[i], colour))
            return i;
    const uint32_t index = colorPalette.entryCount;
    colorPalette.entries[index] = colour;
    if (++colorPalette.entryCount >= paletteLimit)
        abortWithMessage("getPalIndex: too many colors in input file");
    return index;
}

void writeRun(RgbTriple colour, uint32_t rleLength, FILE *scratch)
{
    if (rleLength == 0)
        return;
    if (rleLength > maxRunLength)
        abortWithMessage("writeRun: too long rleLength");
    const uint32_t index = sameColour(colour, colorPalette.transparentColor)
                               ? transparentIndex
                               : getPalIndex(colour);
    writeRunWord(index, rleLength, scratch);
}

// FreeImage keeps 24-bit pixels as blue, green, red on little-endian hosts.
static RgbTriple colourAt(const BYTE *row, unsigned x)
{
    const BYTE *pixel = row + static_cast<size_t>(x) * 3;
    return RgbTriple{pixel[FI_RGBA_RED], pixel[FI_RGBA_GREEN],
                     pixel[FI_RGBA_BLUE]};
}

void writeColorRuns(FIBITMAP *image, FILE *scratch)
{
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    const BYTE *bits = FreeImage_GetBits(image);
    if (width == 0)
        return;

    for (unsigned y = height; y-- > 0;) {
        const BYTE *row = bits + static_cast<size_t>(y) * pitch;
        RgbTriple current = colourAt(row, 0);
        uint32_t count = 1;
        for (unsigned x = 1; x < width; ++x) {
            const RgbTriple colour = colourAt(row, x);
            if (sameColour(colour, current)) {
                if (++count == maxRunLength) {
                    writeRun(current, count, scratch);
                    count = 0;
                }
            } else {
                writeRun(current, count, scratch);
                current = colour;
                count = 1;
            }
        }
        writeRun(current, count, scratch);
    }
}

uint32_t getGrayIndex(unsigned char level)
{
    for (uint32_t i = 0; i < grayPalette.entryCount; ++i)
        if (grayPalette.entries[i].red == level)
            return i;
    // At most 255 levels can arrive here, since 255 is transparent.
    const uint32_t index = grayPalette.entryCount++;
    grayPalette.entries[index] = RgbTriple{level, level, level};
    return index;
}

void writeGrayRun(unsigned char level, uint32_t rleLength, FILE *scratch)
{
    if (rleLength == 0)
        return;
    if (rleLength > maxRunLength)
        abortWithMessage("writeRun: too long rleLength");
    const uint32_t index = level == grayPalette.transparentGray
                               ? transparentIndex
                               : getGrayIndex(level);
    writeRunWord(index, rleLength, scratch);
}

void writeGrayRuns(FIBITMAP *image, FILE *scratch)
{
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    const BYTE *bits = FreeImage_GetBits(image);
    const RGBQUAD *palette = FreeImage_GetPalette(image);
    if (palette == nullptr)
        abortWithMessage("the gray foreground has no palette\n");
    if (width == 0)
        return;

    // The level of a pixel is the red byte of its palette record.
    for (unsigned y = height; y-- > 0;) {
        const BYTE *row = bits + static_cast<size_t>(y) * pitch;
        unsigned char current = palette[row[0]].rgbRed;
        uint32_t count = 1;
        for (unsigned x = 1; x < width; ++x) {
            const unsigned char level = palette[row[x]].rgbRed;
            if (level == current) {
                if (++count == maxRunLength) {
                    writeGrayRun(current, count, scratch);
                    count = 0;
                }
            } else {
                writeGrayRun(current, count, scratch);
                current = level;
                count = 1;
            }
        }
        writeGrayRun(current, count, scratch);
    }
}
