// twoply_bench_mask_change DRAWN.pbm DECODED.pbm: prints "changed ink" for
// two 1-bit masks of one size: the pixels that differ and the drawn mask's
// ink pixels.  Status 1 when they cannot be read or differ in size.
#include <FreeImage.h>

#include <cstdio>

static unsigned long long bitsSet(unsigned value)
{
    return static_cast<unsigned long long>(__builtin_popcount(value));
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: twoply_bench_mask_change DRAWN DECODED\n");
        return 2;
    }
    FIBITMAP *drawn = FreeImage_Load(FIF_PBMRAW, argv[1], 0);
    FIBITMAP *decoded = FreeImage_Load(FIF_PBMRAW, argv[2], 0);
    const bool alike =
        drawn != nullptr && decoded != nullptr &&
        FreeImage_GetWidth(drawn) == FreeImage_GetWidth(decoded) &&
        FreeImage_GetHeight(drawn) == FreeImage_GetHeight(decoded);
    unsigned long long changed = 0, ink = 0;
    if (alike) {
        // Both come from PBM with one palette, so bits compare as they are;
        // the bits past the width are left out.
        const unsigned width = FreeImage_GetWidth(drawn);
        const bool inkIsZero = FreeImage_GetPalette(drawn)[0].rgbRed == 0;
        for (unsigned y = 0; y < FreeImage_GetHeight(drawn); ++y) {
            const BYTE *a = FreeImage_GetScanLine(drawn, y);
            const BYTE *b = FreeImage_GetScanLine(decoded, y);
            for (unsigned x = 0; x < width; x += 8) {
                const unsigned keep = width - x >= 8
                                          ? 0xFFu
                                          : (0xFFu << (8 - (width - x))) & 0xFF;
                const unsigned byteA = a[x / 8] & keep;
                changed += bitsSet((byteA ^ b[x / 8]) & keep);
                ink += bitsSet(inkIsZero ? ~byteA & keep : byteA);
            }
        }
    }
    if (drawn != nullptr)
        FreeImage_Unload(drawn);
    if (decoded != nullptr)
        FreeImage_Unload(decoded);
    if (!alike) {
        fprintf(stderr,
                "twoply_bench_mask_change: %s and %s: not two masks "
                "of one size\n",
                argv[1], argv[2]);
        return 1;
    }
    printf("%llu %llu\n", changed, ink);
    return 0;
}
