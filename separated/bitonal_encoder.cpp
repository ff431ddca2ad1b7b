// 1-bit foreground -> rows of alternating white and black run lengths.
//
// A run ends where a pixel's colour differs from the one before it; each
// row starts white and ends with the run that reaches its width.  The runs
// are found 64 pixels at a time: the row's bytes are read as big-endian words
// (pixel x is the most significant bit of its word), each word is compared with
// itself moved on by one pixel, and every set bit of the difference starts a
// run; leading-zero counts find them in turn.  A word of one colour throughout
// costs a few instructions and no test per pixel.
#include "separated/encoders.h"

#include <cstring>

namespace
{

inline uint64_t bigEndianWord(const BYTE *bytes)
{
#if defined(__GNUC__) || defined(__clang__)
    uint64_t word;
    memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
#else
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i)
        word = word << 8 | bytes[i];
    return word;
#endif
}

inline unsigned leadingZeros(uint64_t word) // word != 0
{
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_clzll(word));
#else
    unsigned count = 0;
    for (; (word & 0x8000000000000000ull) == 0; word <<= 1)
        ++count;
    return count;
#endif
}

// The 8 bytes of the row from byte on, as a word; the bytes past the row's
// last (rowBytes) read as 0, never from memory.
inline uint64_t wordAt(const BYTE *row, unsigned byte, unsigned rowBytes)
{
    if (byte + 8 <= rowBytes)
        return bigEndianWord(row + byte);
    BYTE tail[8] = {};
    memcpy(tail, row + byte, rowBytes - byte);
    return bigEndianWord(tail);
}

// Asks for the bytes of a row the scan reaches soon: rows are read from
// the last stored one down, a pattern the hardware does not foresee well,
// and a row takes so little work that its loads would otherwise wait.
inline void prefetchRow(const BYTE *row, unsigned rowBytes)
{
#if defined(__GNUC__) || defined(__clang__)
    for (unsigned i = 0; i < rowBytes; i += 64)
        __builtin_prefetch(row + i);
#else
    (void)row;
    (void)rowBytes;
#endif
}

// The luminance of a palette entry in the library's own weights (those of
// its gray conversions), scaled by 10000.
inline unsigned luminance(const RGBQUAD &entry)
{
    return 2126u * entry.rgbRed + 7152u * entry.rgbGreen + 722u * entry.rgbBlue;
}

// A colour darker than this is ink when it stands alone: the middle of
// the luminance scale.
constexpr unsigned inkLuminanceBelow = 10000u * 255 / 2;

inline bool inkWhenAlone(const RGBQUAD &entry)
{
    return luminance(entry) < inkLuminanceBelow;
}

// True, with the value in *bit, when every pixel has the same bit value.
inline bool singleBitValue(FIBITMAP *image, unsigned *bit)
{
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    if (width == 0 || height == 0)
        return false;
    const unsigned fullBytes = width / 8;
    const unsigned tailBits = width % 8;
    const BYTE tailMask = static_cast<BYTE>(0xFF00u >> tailBits);
    const BYTE first = FreeImage_GetScanLine(image, 0)[0] & 0x80 ? 0xFF : 0x00;
    for (unsigned y = 0; y < height; ++y) {
        const BYTE *row = FreeImage_GetScanLine(image, y);
        for (unsigned i = 0; i < fullBytes; ++i)
            if (row[i] != first)
                return false;
        if (tailBits != 0 && ((row[fullBytes] ^ first) & tailMask) != 0)
            return false;
    }
    *bit = first & 1;
    return true;
}

// The bit value that is white (left unpainted).  "Minimum is white" and
// "minimum is black" name it; for any other palette the darker entry is the
// ink (lookAlike takes the palettes of two equally dark entries first).
// A palette image whose pixels all use one entry, the other black, is
// decided by the used entry alone, ink when it is dark: that black is what
// the library fills in for a palette of one colour (a PNG's), no colour of
// the file's, and the page would come out inverted against it.
inline unsigned whiteBit(FIBITMAP *image)
{
    switch (FreeImage_GetColorType(image)) {
    case FIC_MINISWHITE:
        return 0;
    case FIC_MINISBLACK:
        return 1;
    default:
        break;
    }
    const RGBQUAD *palette = FreeImage_GetPalette(image);
    if (palette == nullptr)
        return 1;
    unsigned used;
    if (singleBitValue(image, &used) && luminance(palette[1 - used]) == 0)
        return inkWhenAlone(palette[used]) ? 1 - used : used;
    return luminance(palette[1]) < luminance(palette[0]) ? 0 : 1;
}

// True, with *ink telling which, when every pixel looks the same whatever
// its bit: a palette of two entries of one colour.  Neither is darker, so
// the bits cannot say which is the ink; the colour decides alone, as for a
// palette of one colour, and taking either entry as the ink would draw the
// unseen bits as a picture.  Two colours only equally light still differ
// to the eye, and keep the rule for ties.
inline bool lookAlike(FIBITMAP *image, bool *ink)
{
    if (FreeImage_GetColorType(image) != FIC_PALETTE)
        return false;
    const RGBQUAD *palette = FreeImage_GetPalette(image);
    if (palette == nullptr || palette[0].rgbRed != palette[1].rgbRed ||
        palette[0].rgbGreen != palette[1].rgbGreen ||
        palette[0].rgbBlue != palette[1].rgbBlue)
        return false;
    *ink = inkWhenAlone(palette[0]);
    return true;
}

// Every row one run: all white, or a white run of 0 and then all black (a
// row of width 0 is one run of 0 either way), as the scan below writes a
// row of one colour.
WriteOutcome writeUniformRows(unsigned width, unsigned height, bool ink,
                              FILE *output)
{
    for (unsigned y = 0; y < height; ++y) {
        if (ink && width != 0) {
            const WriteOutcome white = writeBitonalRun(0, output);
            if (failed(white))
                return white;
        }
        const WriteOutcome run = writeBitonalRun(width, output);
        if (failed(run))
            return run;
    }
    return writeDone;
}

} // namespace

WriteOutcome writeBitonalRows(FIBITMAP *image, FILE *output)
{
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    bool ink;
    if (lookAlike(image, &ink))
        return writeUniformRows(width, height, ink, output);
    const BYTE *bits = FreeImage_GetBits(image);
    const unsigned rowBytes = width / 8 + (width % 8 != 0);
    const uint64_t whiteWord = whiteBit(image) ? ~0ull : 0;

    for (unsigned y = height; y-- > 0;) {
        const BYTE *row = bits + static_cast<size_t>(y) * pitch;
        if (y >= 2)
            prefetchRow(row - 2 * static_cast<size_t>(pitch), rowBytes);
        // Runs alternate from white, so a row that starts black starts with
        // a white run of 0; the last run, the one reaching the width, is
        // always written (a row of width 0 is one run of 0).
        unsigned start = 0;
        uint64_t previous = whiteWord & 1; // the bit before pixel 0: white
        for (unsigned byte = 0; byte < rowBytes; byte += 8) {
            const uint64_t word = wordAt(row, byte, rowBytes);
            // A set bit marks a pixel whose colour differs from the one
            // before it: a run starts there.
            uint64_t starts = word ^ (word >> 1 | previous << 63);
            previous = word & 1;
            const unsigned first = byte * 8;
            if (width - first < 64) // padding bits and beyond: no pixels
                starts &= ~0ull << (64 - (width - first));
            while (starts != 0) {
                const unsigned offset = leadingZeros(starts);
                const WriteOutcome run =
                    writeBitonalRun(first + offset - start, output);
                if (failed(run))
                    return run;
                start = first + offset;
                starts &= ~(0x8000000000000000ull >> offset);
            }
        }
        const WriteOutcome last = writeBitonalRun(width - start, output);
        if (failed(last))
            return last;
    }
    return writeDone;
}
