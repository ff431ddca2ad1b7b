// The DjVu tools the tests read their books and pages back with
// (djvulibre-bin): the check that they are installed, and the one reader of
// what ddjvu decodes.
#ifndef TWOPLY_TESTS_SUPPORT_DJVU_TOOLS_H
#define TWOPLY_TESTS_SUPPORT_DJVU_TOOLS_H

#include "support/tool_run.h"

#include <FreeImage.h>

#include <array>
#include <string>
#include <vector>

// Skips the test when a DjVu tool the tests run is not installed.
#define REQUIRE_DJVU_TOOLS()                                                   \
    if (const char *missing = missingProgram(                                  \
            {"csepdjvu", "djvm", "ddjvu", "djvused", "djvudump", "djvutxt"}))  \
    GTEST_SKIP() << missing << " (djvulibre-bin) is not installed"

// A P4 (a mask) or P6 (a picture) file as ddjvu writes it, read byte for
// byte: any other kind, a maximum other than 255 or samples of another
// length than the size needs leaves it not ok.
struct Netpbm {
    bool ok = false;
    char kind = 0; // '4' or '6'
    unsigned width = 0;
    unsigned height = 0;
    std::string samples;
};
Netpbm readNetpbm(const std::string &path);

// Whether a mask's pixel is black (x, y from the top left).
bool maskBit(const Netpbm &mask, unsigned x, unsigned y);
// A mask's black pixels, rows from the top.
std::vector<bool> maskBits(const Netpbm &mask);
// A picture's pixel: red, green, blue.
std::array<BYTE, 3> pixelOf(const Netpbm &image, unsigned x, unsigned y);

// Runs ddjvu in dir on book with options (-format=pbm or -format=ppm, and
// -mode=, -page= as needed) and reads what it wrote, leaving no file
// behind.  A failed run fails the test and is not ok.
Netpbm decodeWithDdjvu(const WorkDir &dir, const std::string &book,
                       const std::vector<std::string> &options);

#endif
