// 1-bit foreground -> rows of alternating white and black run lengths.
#include "separated/separated_file.h"

void writeBitonalRows(FIBITMAP *image, FILE *output)
{
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    const BYTE *bits = FreeImage_GetBits(image);
    // Which bit value is white depends on the colour type alone, not on
    // the palette's colours: only "minimum is white" turns a set bit black.
    const unsigned whiteBit =
        FreeImage_GetColorType(image) == FIC_MINISWHITE ? 0 : 1;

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
