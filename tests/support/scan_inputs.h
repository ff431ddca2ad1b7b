// The inputs the tests of real scans and odd files share.
#ifndef TWOPLY_TESTS_SUPPORT_SCAN_INPUTS_H
#define TWOPLY_TESTS_SUPPORT_SCAN_INPUTS_H

#include "support/test_images.h"

#include <FreeImage.h>

#include <string>

// All white: a page of any size compresses to almost nothing.
inline FIBITMAP *whitePage(unsigned width, unsigned height)
{
    return newBitonal(width, height, true);
}

// The format the image library gives a file of that name.
inline FREE_IMAGE_FORMAT formatOfName(const std::string &name)
{
    return FreeImage_GetFIFFromFilename(name.c_str());
}

#endif
