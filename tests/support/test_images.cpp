#include "support/test_images.h"

#include <cstring>

static BYTE *rowFromTop(FIBITMAP *image, unsigned y)
{
    return FreeImage_GetScanLine(image, FreeImage_GetHeight(image) - 1 - y);
}

FIBITMAP *newBitonal(unsigned width, unsigned height, bool minIsWhite)
{
    FIBITMAP *image = FreeImage_Allocate(width, height, 1);
    RGBQUAD *palette = FreeImage_GetPalette(image);
    const BYTE first = minIsWhite ? 255 : 0;
    palette[0] = RGBQUAD{first, first, first, 0};
    palette[1] = RGBQUAD{static_cast<BYTE>(255 - first),
                         static_cast<BYTE>(255 - first),
                         static_cast<BYTE>(255 - first), 0};
    return image;
}

void setBit(FIBITMAP *image, unsigned x, unsigned y, bool bit)
{
    BYTE *row = rowFromTop(image, y);
    const BYTE mask = static_cast<BYTE>(0x80 >> (x & 7));
    row[x >> 3] = static_cast<BYTE>(bit ? row[x >> 3] | mask
                                        : row[x >> 3] & ~mask);
}

bool getBit(FIBITMAP *image, unsigned x, unsigned y)
{
    return rowFromTop(image, y)[x >> 3] >> (7 - (x & 7)) & 1;
}

FIBITMAP *newGray(unsigned width, unsigned height)
{
    FIBITMAP *image = FreeImage_Allocate(width, height, 8);
    RGBQUAD *palette = FreeImage_GetPalette(image);
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i),
                             static_cast<BYTE>(i), 0};
    return image;
}

void setIndex(FIBITMAP *image, unsigned x, unsigned y, BYTE index)
{
    rowFromTop(image, y)[x] = index;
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

void fillColor(FIBITMAP *image, BYTE red, BYTE green, BYTE blue)
{
    for (unsigned y = 0; y < FreeImage_GetHeight(image); ++y)
        for (unsigned x = 0; x < FreeImage_GetWidth(image); ++x)
            setColor(image, x, y, red, green, blue);
}

std::string saveImage(FIBITMAP *image, const std::string &dir,
                      const std::string &name, FREE_IMAGE_FORMAT format,
                      int flags)
{
    const std::string path = dir + "/" + name;
    if (!FreeImage_Save(format, image, path.c_str(), flags))
        return std::string();
    return path;
}
