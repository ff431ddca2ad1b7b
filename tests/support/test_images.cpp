/*
 * Creates, draws on, reads and saves FreeImage bitmaps for the tests. The pixel functions reach
 * their row through rowFromTop, which turns a y counted from the top into the library's bottom-up
 * row, and they check neither coordinates nor, except in setIndex, the pixel depth. Saving goes to
 * a named file or, through four callbacks on a C stream, to a temporary file whose bytes are read
 * back.
 */
#include "support/test_images.h"

#include <cstdio>
#include <cstring>

// In an image 10 rows high, y = 0 is stored row 9 and y = 9 is row 0. y must be below the height,
// or the unsigned subtraction wraps.
static BYTE *rowFromTop(FIBITMAP *image, unsigned y)
{
    return FreeImage_GetScanLine(image, FreeImage_GetHeight(image) - 1 - y);
}

FIBITMAP *newBitonal(unsigned width, unsigned height, bool minIsWhite)
{
    FIBITMAP *image = FreeImage_Allocate(width, height, 1);
    RGBQUAD *palette = FreeImage_GetPalette(image);
    // Entry 0 is the colour of a 0 bit and entry 1 its opposite, so a new image is all white with
    // minIsWhite and all black without.
    const BYTE first = minIsWhite ? 255 : 0;
    palette[0] = RGBQUAD{first, first, first, 0};
    palette[1] =
        RGBQUAD{static_cast<BYTE>(255 - first), static_cast<BYTE>(255 - first),
                static_cast<BYTE>(255 - first), 0};
    return image;
}

void setBit(FIBITMAP *image, unsigned x, unsigned y, bool bit)
{
    BYTE *row = rowFromTop(image, y);
    // The highest bit is the leftmost pixel: x = 10 gives byte 1 and mask 0x20. The other seven
    // pixels of the byte are kept.
    const BYTE mask = static_cast<BYTE>(0x80 >> (x & 7));
    row[x >> 3] =
        static_cast<BYTE>(bit ? row[x >> 3] | mask : row[x >> 3] & ~mask);
}

bool getBit(FIBITMAP *image, unsigned x, unsigned y)
{
    return rowFromTop(image, y)[x >> 3] >> (7 - (x & 7)) & 1;
}

FIBITMAP *newGray(unsigned width, unsigned height)
{
    FIBITMAP *image = FreeImage_Allocate(width, height, 8);
    RGBQUAD *palette = FreeImage_GetPalette(image);
    // With this ramp an index is also the gray level it shows, so setIndex can be used to set
    // levels directly.
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i),
                             static_cast<BYTE>(i), 0};
    return image;
}

void setIndex(FIBITMAP *image, unsigned x, unsigned y, BYTE index)
{
    BYTE *row = rowFromTop(image, y);
    // Any depth other than 4 is treated as one byte a pixel; bits of a 1-bit image are set with
    // setBit.
    if (FreeImage_GetBPP(image) != 4) {
        row[x] = index;
        return;
    }
    // Two pixels a byte, the left one in the high nibble.
    BYTE &pair = row[x >> 1];
    // Only the half that belongs to x changes: x = 5 is the low nibble of byte 2, and x = 4 the
    // high one. An index above 15 loses its upper bits in either case.
    pair = (x & 1) != 0 ? static_cast<BYTE>((pair & 0xF0) | (index & 0x0F))
                        : static_cast<BYTE>((pair & 0x0F) | (index << 4));
}

void fillStoredRows(FIBITMAP *image, BYTE fill)
{
    // The pitch is the stored length of a row, rounded up to a multiple of 4 bytes: a 1-bit row of
    // 10 pixels takes 4 bytes, though its pixels reach only into the second.
    memset(FreeImage_GetBits(image), fill,
           static_cast<size_t>(FreeImage_GetPitch(image)) *
               FreeImage_GetHeight(image));
}

FIBITMAP *newPaletted(unsigned width, unsigned height, unsigned bitsPerPixel,
                      const PaletteColor *colors, unsigned colorCount)
{
    FIBITMAP *image =
        FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height),
                           static_cast<int>(bitsPerPixel));
    RGBQUAD *palette = FreeImage_GetPalette(image);
    const unsigned entries = FreeImage_GetColorsUsed(image);
    // Cleared first, so that entries without a given colour are black whatever palette the library
    // starts with.
    for (unsigned i = 0; i < entries; ++i)
        palette[i] = RGBQUAD{0, 0, 0, 0};
    // Colours beyond the palette's size are ignored: of 20 colours a 4-bit image takes the first
    // 16. The samples go in as blue, green, red, the field order of RGBQUAD on little-endian
    // machines.
    for (unsigned i = 0; i < colorCount && i < entries; ++i)
        palette[i] = RGBQUAD{colors[i].blue, colors[i].green, colors[i].red, 0};
    return image;
}

FIBITMAP *newColor(unsigned width, unsigned height)
{
    return FreeImage_Allocate(width, height, 24);
}

void setColor(FIBITMAP *image, unsigned x, unsigned y, BYTE red, BYTE green,
              BYTE blue)
{
    BYTE *pixel = rowFromTop(image, y) + static_cast<size_t>(x) * 3;
    pixel[FI_RGBA_RED] = red;
    pixel[FI_RGBA_GREEN] = green;
    pixel[FI_RGBA_BLUE] = blue;
}

// Writes pixels only; the padding at the end of each row keeps its bytes, unlike with
// fillStoredRows.
void fillColor(FIBITMAP *image, BYTE red, BYTE green, BYTE blue)
{
    for (unsigned y = 0; y < FreeImage_GetHeight(image); ++y)
        for (unsigned x = 0; x < FreeImage_GetWidth(image); ++x)
            setColor(image, x, y, red, green, blue);
}

// Pixel (x, y) is element y * width + x. The result is empty when the library cannot convert the
// image.
std::vector<std::array<BYTE, 3>> pixelsFromTop(FIBITMAP *image)
{
    std::vector<std::array<BYTE, 3>> pixels;
    FIBITMAP *copy = FreeImage_ConvertTo24Bits(image);
    if (copy == nullptr)
        return pixels;
    const unsigned width = FreeImage_GetWidth(copy);
    const unsigned height = FreeImage_GetHeight(copy);
    for (unsigned y = 0; y < height; ++y) {
        const BYTE *row = rowFromTop(copy, y);
        for (unsigned x = 0; x < width; ++x) {
            const BYTE *pixel = row + static_cast<size_t>(x) * 3;
            pixels.push_back({pixel[FI_RGBA_RED], pixel[FI_RGBA_GREEN],
                              pixel[FI_RGBA_BLUE]});
        }
    }
    // The conversion gives a new bitmap even for a 24-bit image, so it is released here while
    // image stays with the caller.
    FreeImage_Unload(copy);
    return pixels;
}

// dir must exist already, since nothing here creates it.
std::string saveImage(FIBITMAP *image, const std::string &dir,
                      const std::string &name, FREE_IMAGE_FORMAT format,
                      int flags)
{
    const std::string path = dir + "/" + name;
    if (!FreeImage_Save(format, image, path.c_str(), flags))
        return std::string();
    return path;
}

// The library's IO on a standard stream.
static unsigned DLL_CALLCONV readFromStream(void *buffer, unsigned size,
                                            unsigned count, fi_handle handle)
{
    return static_cast<unsigned>(
        fread(buffer, size, count, static_cast<FILE *>(handle)));
}

static unsigned DLL_CALLCONV writeToStream(void *buffer, unsigned size,
                                           unsigned count, fi_handle handle)
{
    return static_cast<unsigned>(
        fwrite(buffer, size, count, static_cast<FILE *>(handle)));
}

// The library uses the C constants for origin and expects 0 for success, so fseek's arguments and
// result pass through unchanged.
static int DLL_CALLCONV seekInStream(fi_handle handle, long offset, int origin)
{
    return fseek(static_cast<FILE *>(handle), offset, origin);
}

static long DLL_CALLCONV tellInStream(fi_handle handle)
{
    return ftell(static_cast<FILE *>(handle));
}

// Saved through a temporary file rather than a memory stream: the TIFF
// writer seeks past the end, and the gap a memory stream leaves then holds
// whatever was in memory, so the same image would give other bytes on
// every run.  A file's gap reads as zeros.
std::string encodeThroughFile(FIBITMAP *image, FREE_IMAGE_FORMAT format)
{
    FILE *file = tmpfile();
    std::string bytes;
    if (file == nullptr)
        return bytes;
    FreeImageIO io = {readFromStream, writeToStream, seekInStream,
                      tellInStream};
    if (FreeImage_SaveToHandle(format, image, &io, file, 0)) {
        // The writer may leave the position anywhere, and C requires a reposition between writing
        // to a stream and reading from it.
        rewind(file);
        char buffer[4096];
        size_t got;
        // With an item size of 1 the result counts bytes, so the shorter last block is appended in
        // full.
        while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, got);
    }
    // Closing also deletes the temporary file, and it happens whether or not the save succeeded.
    fclose(file);
    return bytes;
}
