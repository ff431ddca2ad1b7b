/*
 * Compares a decoded separated file with the image it was made from, pixel by pixel, and words the
 * first difference found. foregroundMismatch rules out a failed decode and a differing size, then
 * picks the comparison by depth: ink or no ink for 1-bit images, transparency and colour for 4-,
 * 8- and 24-bit ones. An empty string means the two agree. Rows are walked from the top, so a
 * reported position counts from the top left.
 */
#include "foreground_check.h"
#include "support/reference_encoders.h"

#include <array>

namespace
{

std::string at(const char *what, unsigned x, unsigned y)
{
    return std::string(what) + " at (" + std::to_string(x) + ", " +
           std::to_string(y) + ")";
}

const BYTE *rowFromTop(FIBITMAP *image, unsigned y)
{
    return FreeImage_GetScanLine(image, FreeImage_GetHeight(image) - 1 - y);
}

std::string bitonalMismatch(FIBITMAP *image, const DecodedSeparated &file)
{
    if (!file.bitonal)
        return "a 1-bit image was not written in the bitonal form";
    // Which bit value is ink is asked of the image once for both values, not assumed from the bit
    // itself.
    const bool inkOf[2] = {referenceBitIsInk(image, 0),
                           referenceBitIsInk(image, 1)};
    for (unsigned y = 0; y < file.height; ++y) {
        const BYTE *row = rowFromTop(image, y);
        for (unsigned x = 0; x < file.width; ++x) {
            // The leftmost pixel is the high bit: x = 10 takes byte 1 shifted right by 5.
            const unsigned bit = row[x >> 3] >> (7 - (x & 7)) & 1;
            const uint8_t black = inkOf[bit] ? 1 : 0;
            if (file.black[static_cast<size_t>(y) * file.width + x] != black)
                return at("bitonal pixel differs", x, y);
        }
    }
    return std::string();
}

std::array<uint8_t, 3> colorOf(FIBITMAP *image, const BYTE *row, unsigned x)
{
    const unsigned depth = FreeImage_GetBPP(image);
    if (depth == 24) {
        const BYTE *pixel = row + static_cast<size_t>(x) * 3;
        return {pixel[FI_RGBA_RED], pixel[FI_RGBA_GREEN], pixel[FI_RGBA_BLUE]};
    }
    // At 4 bits the left pixel of a pair is the high half: x = 5 takes the low half of byte 2.
    const unsigned index =
        depth == 8 ? row[x] : (row[x >> 1] >> (x & 1 ? 0 : 4)) & 0x0F;
    const RGBQUAD entry = FreeImage_GetPalette(image)[index];
    return {entry.rgbRed, entry.rgbGreen, entry.rgbBlue};
}

// Byte by byte: comparing the arrays whole goes through memcmp, which the
// fuzzer intercepts on every pixel.
bool sameColor(const std::array<uint8_t, 3> &a, const std::array<uint8_t, 3> &b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

std::string paletteMismatch(FIBITMAP *image, const DecodedSeparated &file)
{
    if (file.bitonal)
        return "a palette or colour image was written in the bitonal form";
    const std::array<uint8_t, 3> white = {255, 255, 255};
    for (unsigned y = 0; y < file.height; ++y) {
        const BYTE *row = rowFromTop(image, y);
        for (unsigned x = 0; x < file.width; ++x) {
            const std::array<uint8_t, 3> color = colorOf(image, row, x);
            const bool painted = isPainted(file, x, y);
            // White is judged by colour, not index, so a pixel of any pure white palette entry
            // must stay transparent and every other pixel must be painted.
            if (painted != !sameColor(color, white))
                return at(painted ? "white pixel painted"
                                  : "coloured pixel left transparent",
                          x, y);
            if (painted && !sameColor(paintedColor(file, x, y), color))
                return at("pixel painted in another colour", x, y);
        }
    }
    return std::string();
}

} // namespace

std::string foregroundMismatch(FIBITMAP *image, const DecodedSeparated &file)
{
    if (!file.ok)
        return "the separated file does not decode: " + file.error;
    // The loops run to the file's size while reading the image's rows, so unequal sizes must end
    // here.
    if (file.width != FreeImage_GetWidth(image) ||
        file.height != FreeImage_GetHeight(image))
        return "foreground size " + std::to_string(file.width) + " x " +
               std::to_string(file.height) + " differs from the image's";
    switch (FreeImage_GetBPP(image)) {
    case 1:
        return bitonalMismatch(image, file);
    case 4:
    case 8:
    case 24:
        return paletteMismatch(image, file);
    default:
        return "no foreground form exists for this depth";
    }
}
