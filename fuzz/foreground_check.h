// Compares the foreground section of a decoded separated file with the image
// it was written from, pixel by pixel, as the encoder should see it.
#ifndef TWOPLY_FUZZ_FOREGROUND_CHECK_H
#define TWOPLY_FUZZ_FOREGROUND_CHECK_H

#include "support/sep_decoder.h"

#include <FreeImage.h>
#include <string>

// Empty when the section holds exactly the image's pixels: for 1-bit images
// the bitonal form with black where the colour type puts it, for 4, 8 and
// 24-bit images the palette form with white transparent and every other
// pixel painted in its own colour.  Otherwise the first difference.
std::string foregroundMismatch(FIBITMAP *image, const DecodedSeparated &file);

#endif
