// Small images drawn by the tests, with y counted from the top row as the
// separated file counts it (FreeImage stores rows bottom-up).
#ifndef TWOPLY_TESTS_SUPPORT_TEST_IMAGES_H
#define TWOPLY_TESTS_SUPPORT_TEST_IMAGES_H

#include <FreeImage.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

// An image the test owns: released when it goes out of scope.
struct ImageRelease {
    void operator()(FIBITMAP *image) const
    {
        FreeImage_Unload(image);
    }
};
using Image = std::unique_ptr<FIBITMAP, ImageRelease>;

// A 1-bit image whose palette makes colour type MINISWHITE (entry 0 white)
// or MINISBLACK (entry 0 black); all bits 0.
FIBITMAP *newBitonal(unsigned width, unsigned height, bool minIsWhite);
void setBit(FIBITMAP *image, unsigned x, unsigned y, bool bit);
bool getBit(FIBITMAP *image, unsigned x, unsigned y);

// An 8-bit image with the gray ramp palette (entry i is (i, i, i)).
FIBITMAP *newGray(unsigned width, unsigned height);
// Sets the palette index of a pixel of an 8-bit or a 4-bit image.
void setIndex(FIBITMAP *image, unsigned x, unsigned y, BYTE index);
// Sets every byte of every stored row, padding included, to fill.
void fillStoredRows(FIBITMAP *image, BYTE fill);

// A 4-bit or 8-bit image whose palette holds the given colours (entries
// beyond them black), every pixel at index 0.
struct PaletteColor {
    BYTE red;
    BYTE green;
    BYTE blue;
};
FIBITMAP *newPaletted(unsigned width, unsigned height, unsigned bitsPerPixel,
                      const PaletteColor *colors, unsigned colorCount);

// A 24-bit image, all black.
FIBITMAP *newColor(unsigned width, unsigned height);
void setColor(FIBITMAP *image, unsigned x, unsigned y, BYTE red, BYTE green,
              BYTE blue);
void fillColor(FIBITMAP *image, BYTE red, BYTE green, BYTE blue);

// Every pixel's red, green and blue, rows from the top, through the
// library's own 24-bit conversion: what the image shows, whatever its depth.
std::vector<std::array<BYTE, 3>> pixelsFromTop(FIBITMAP *image);

// Saves image as dir/name in format (flags 0); returns the path, or an
// empty string when the library refused.
std::string saveImage(FIBITMAP *image, const std::string &dir,
                      const std::string &name, FREE_IMAGE_FORMAT format,
                      int flags = 0);

// The bytes of image saved in format (flags 0), or an empty string when the
// library refused.  Saved through a temporary file so that the same image
// always gives the same bytes.
std::string encodeThroughFile(FIBITMAP *image, FREE_IMAGE_FORMAT format);

#endif
