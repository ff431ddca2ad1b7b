// 24-bit color and 8-bit gray foregrounds -> palette runs.  White is not
// painted: it becomes the transparent index, so the background shows.
// Palette indices are handed out in order of first appearance, scanning
// rows from the top and pixels from the left.
//
// A run ends where a pixel differs from the one before it (for gray, where
// the two pixels' levels differ), and a row always ends one.  Three things
// make finding the runs cheap:
//   - a row is compared with itself moved on by one pixel, 16 pixels
//     (color) or 32 bytes (gray) at a time with SSE2, and only the pixels
//     where a run starts are looked at on their own; without SSE2 (or with
//     TWOPLY_VECTOR_SCANS off) the comparison goes a pixel at a time, with
//     no call per pixel;
//   - the palette index of a run comes from the table beside the palette
//     (encoders.h) in constant time, however many colors it holds;
//   - a run word goes into the stream's own buffer (writeRunWord).
#include "separated/encoders.h"

#include <cstring>
#if defined(__SSE2__) && !defined(TWOPLY_PLAIN_SCANS)
#define TWOPLY_SSE2_SCANS 1
#include <emmintrin.h>
#endif

namespace
{

// ---- machine words ---------------------------------------------------------

#if defined(__GNUC__) || defined(__clang__)
inline unsigned lowestBit(uint64_t word) // word != 0
{
    return static_cast<unsigned>(__builtin_ctzll(word));
}
#else
inline unsigned lowestBit(uint64_t word)
{
    unsigned bit = 0;
    for (; (word & 1) == 0; word >>= 1)
        ++bit;
    return bit;
}
#endif

// The 3 stored bytes of a 24-bit pixel, first byte lowest.
inline uint32_t load24(const BYTE *pixel)
{
    return static_cast<uint32_t>(pixel[0]) |
           static_cast<uint32_t>(pixel[1]) << 8 |
           static_cast<uint32_t>(pixel[2]) << 16;
}

// ---- runs ------------------------------------------------------------------

// A stretch of one index within a row (length >= 1): runs of maxRunLength
// while that much remains, then the rest, if any.
// False when a byte did not reach the scratch file (errno tells why).
inline bool writeStretch(uint32_t index, unsigned length, FILE *scratch)
{
    for (; length >= maxRunLength; length -= maxRunLength)
        if (failed(writeRunWord(index, maxRunLength, scratch)))
            return false;
    return length == 0 || !failed(writeRunWord(index, length, scratch));
}

// What stopped a stretch: the palette reaching its limit, or else the
// scratch file.
inline WriteOutcome stretchFault(uint32_t entryCount)
{
    if (entryCount >= paletteLimit)
        return WriteOutcome{tooManyColors, 0};
    return WriteOutcome{scratchNotWritten, errno};
}

// ---- color palette ---------------------------------------------------------

constexpr uint32_t slotMask = paletteHashSlots - 1;

inline bool sameColor(RgbTriple a, RgbTriple b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The color's stored pixel bytes, as load24 reads them from a row.
inline uint32_t keyOf(RgbTriple color)
{
    return static_cast<uint32_t>(color.red) << (8 * FI_RGBA_RED) |
           static_cast<uint32_t>(color.green) << (8 * FI_RGBA_GREEN) |
           static_cast<uint32_t>(color.blue) << (8 * FI_RGBA_BLUE);
}

// Fibonacci hashing: the top bits of key times 2^32 / golden ratio.
inline uint32_t homeSlot(uint32_t key)
{
    return (key * 0x9E3779B1u) >> (32 - paletteHashBits);
}

// The slot holding color, or the free slot where it belongs.
inline uint16_t *findColorSlot(ColorPalette &palette, RgbTriple color)
{
    for (uint32_t slot = homeSlot(keyOf(color));;
         slot = (slot + 1) & slotMask) {
        uint16_t &entry = palette.hashSlots[slot];
        if (entry == 0 || sameColor(palette.entries[entry - 1], color))
            return &entry;
    }
}

inline uint32_t colorIndex(ColorPalette &palette, RgbTriple color)
{
    uint16_t *slot = findColorSlot(palette, color);
    if (*slot != 0)
        return *slot - 1u;
    const uint32_t index = palette.entryCount;
    palette.entries[index] = color;
    *slot = static_cast<uint16_t>(index + 1);
    if (++palette.entryCount >= paletteLimit)
        return paletteFull;
    return index;
}

inline uint32_t colorRunIndex(ColorPalette &palette, RgbTriple color)
{
    return sameColor(color, transparentColor) ? transparentIndex
                                              : colorIndex(palette, color);
}

// The vector scans compare this many pixels of a 24-bit row, or bytes of
// an 8-bit row, at once.
constexpr unsigned colorBlock = 16;
constexpr unsigned byteBlock = 32;

#if defined(TWOPLY_SSE2_SCANS)
constexpr bool blockScans = true;

// Bit j set when byte j of a equals byte j of b, for 16 bytes.
inline uint64_t equalBytes(const BYTE *a, const BYTE *b)
{
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)))));
}

constexpr unsigned colorBlockBytes = 3 * colorBlock; // three 16-byte loads
constexpr uint64_t colorBlockMask = (1ull << colorBlockBytes) - 1;
// Bit 3j for j = 0..15: the first byte of each pixel of the block.
constexpr uint64_t firstBytesOfPixels = 0x249249249249ull;
static_assert(colorBlockMask == 0xFFFFFFFFFFFFull &&
                  (firstBytesOfPixels & ~colorBlockMask) == 0,
              "one flag bit per byte of the block's 16 pixels");

// Pixels k to k + 15 of a 24-bit row (1 <= k, k + 16 <= width), each
// compared with the pixel before it: bit 3j is set when pixel k + j starts
// a new run.  The block's 48 bytes are compared in three loads of 16 with
// the bytes 3 before them (one pixel back); a pixel differs when any of its
// three bytes does.  The flags of a block do not depend on the runs found
// before it, so blocks need not wait for each other.
inline uint64_t colorBoundaries(const BYTE *row, unsigned k)
{
    const BYTE *here = row + static_cast<size_t>(k) * 3;
    const uint64_t equal = equalBytes(here, here - 3) |
                           equalBytes(here + 16, here + 16 - 3) << 16 |
                           equalBytes(here + 32, here + 32 - 3) << 32;
    const uint64_t differing = ~equal & colorBlockMask;
    return (differing | differing >> 1 | differing >> 2) & firstBytesOfPixels;
}

constexpr uint64_t byteBlockMask = (1ull << byteBlock) - 1;

// Bytes k to k + 31 of a row (1 <= k, k + 32 <= width), each compared with
// the byte before it: bit j is set when byte k + j differs.
inline uint64_t byteBoundaries(const BYTE *row, unsigned k)
{
    const BYTE *here = row + k;
    return ~(equalBytes(here, here - 1) | equalBytes(here + 16, here + 16 - 1)
                                              << 16) &
           byteBlockMask;
}
#else
// The rows are compared a pixel at a time: the block loops never run.
constexpr bool blockScans = false;
inline uint64_t colorBoundaries(const BYTE *, unsigned)
{
    return 0;
}
inline uint64_t byteBoundaries(const BYTE *, unsigned)
{
    return 0;
}
#endif

// FreeImage keeps 24-bit pixels as blue, green, red on little-endian hosts.
inline RgbTriple colorAt(const BYTE *pixel)
{
    return RgbTriple{pixel[FI_RGBA_RED], pixel[FI_RGBA_GREEN],
                     pixel[FI_RGBA_BLUE]};
}

// False when the palette is full or the stretch was not written.
inline bool writeColorStretch(ColorPalette &palette, const BYTE *row,
                              unsigned start, unsigned end, FILE *scratch)
{
    const uint32_t index =
        colorRunIndex(palette, colorAt(row + static_cast<size_t>(start) * 3));
    return index != paletteFull && writeStretch(index, end - start, scratch);
}

// ---- gray palette ----------------------------------------------------------

inline uint32_t grayIndex(GrayPalette &palette, unsigned char level)
{
    uint16_t &slot = palette.levelSlots[level];
    if (slot != 0)
        return slot - 1u;
    // At most 256 levels can arrive here (255 only by a direct call, since
    // the runs take 255 as transparent): the limit is never reached.
    const uint32_t index = palette.entryCount++;
    palette.entries[index] = RgbTriple{level, level, level};
    slot = static_cast<uint16_t>(index + 1);
    return index;
}

inline uint32_t grayRunIndex(GrayPalette &palette, unsigned char level)
{
    return level == transparentGray ? transparentIndex
                                    : grayIndex(palette, level);
}

} // namespace

// ---- the encoders' interface -----------------------------------------------

void resetColorPalette(ColorPalette *palette)
{
    palette->entryCount = 0;
    memset(palette->hashSlots, 0, sizeof palette->hashSlots);
}

void resetGrayPalette(GrayPalette *palette)
{
    palette->entryCount = 0;
    memset(palette->levelSlots, 0, sizeof palette->levelSlots);
}

uint32_t paletteHashSlot(RgbTriple color)
{
    return homeSlot(keyOf(color));
}

uint32_t colorPaletteIndex(ColorPalette *palette, RgbTriple color)
{
    return colorIndex(*palette, color);
}

uint32_t grayPaletteIndex(GrayPalette *palette, unsigned char level)
{
    return grayIndex(*palette, level);
}

WriteOutcome writeColorRuns(ColorPalette *colors, FIBITMAP *image,
                            FILE *scratch)
{
    ColorPalette &palette = *colors;
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    const BYTE *bits = FreeImage_GetBits(image);
    if (width == 0)
        return writeDone;

    for (unsigned y = height; y-- > 0;) {
        const BYTE *row = bits + static_cast<size_t>(y) * pitch;
        unsigned start = 0;
        unsigned x = 1;
        if (blockScans)
            for (; x + colorBlock <= width; x += colorBlock)
                for (uint64_t flags = colorBoundaries(row, x); flags != 0;
                     flags &= flags - 1) {
                    const unsigned end = x + lowestBit(flags) / 3;
                    if (!writeColorStretch(palette, row, start, end, scratch))
                        return stretchFault(palette.entryCount);
                    start = end;
                }
        for (; x < width; ++x) {
            const BYTE *pixel = row + static_cast<size_t>(x) * 3;
            if (load24(pixel) != load24(pixel - 3)) {
                if (!writeColorStretch(palette, row, start, x, scratch))
                    return stretchFault(palette.entryCount);
                start = x;
            }
        }
        if (!writeColorStretch(palette, row, start, width, scratch))
            return stretchFault(palette.entryCount);
    }
    return writeDone;
}

WriteOutcome writeGrayRuns(GrayPalette *levels, FIBITMAP *image, FILE *scratch)
{
    GrayPalette &grays = *levels;
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    const BYTE *bits = FreeImage_GetBits(image);
    const RGBQUAD *palette = FreeImage_GetPalette(image);
    if (palette == nullptr)
        return WriteOutcome{grayWithoutPalette, 0};
    if (width == 0)
        return writeDone;

    // The level of a pixel is the red byte of its palette record.  A run
    // can end only where a pixel's byte differs from the one before it, and
    // ends there when the two records' levels differ.
    for (unsigned y = height; y-- > 0;) {
        const BYTE *row = bits + static_cast<size_t>(y) * pitch;
        unsigned char level = palette[row[0]].rgbRed;
        unsigned start = 0;
        unsigned x = 1;
        if (blockScans)
            for (; x + byteBlock <= width; x += byteBlock)
                for (uint64_t flags = byteBoundaries(row, x); flags != 0;
                     flags &= flags - 1) {
                    const unsigned end = x + lowestBit(flags);
                    const unsigned char next = palette[row[end]].rgbRed;
                    if (next != level) {
                        if (!writeStretch(grayRunIndex(grays, level),
                                          end - start, scratch))
                            return stretchFault(grays.entryCount);
                        start = end;
                        level = next;
                    }
                }
        for (; x < width; ++x) {
            if (row[x] == row[x - 1])
                continue;
            const unsigned char next = palette[row[x]].rgbRed;
            if (next != level) {
                if (!writeStretch(grayRunIndex(grays, level), x - start,
                                  scratch))
                    return stretchFault(grays.entryCount);
                start = x;
                level = next;
            }
        }
        if (!writeStretch(grayRunIndex(grays, level), width - start, scratch))
            return stretchFault(grays.entryCount);
    }
    return writeDone;
}
