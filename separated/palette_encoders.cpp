// 24-bit colour and 8-bit gray foregrounds -> palette runs.  White is not
// painted: it becomes the transparent index, so the background shows.
// Palette indices are handed out in order of first appearance, scanning
// rows from the top and pixels from the left.
//
// The bytes are those of the plain one-pixel-at-a-time loops with a
// linear palette search (tests/support/reference_encoders); three things
// make them cheaper:
//   - a row is compared with itself moved on by one pixel, 16 pixels
//     (colour) or 32 bytes (gray) at a time with SSE2, and only the pixels
//     where a run starts are looked at on their own; without SSE2 the
//     comparison goes a pixel at a time, with no call per pixel;
//   - the palette index of a run comes from the table beside the palette
//     (separated_file.h) in constant time, however many colours it holds;
//   - a run word goes into the stream's own buffer with the unlocked stdio
//     macro: no call and no system call per run.
#include "separated/separated_file.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

ColorPalette colorPalette;
GrayPalette grayPalette;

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

// ---- run words -------------------------------------------------------------

#if defined(_WIN32)
#define TWOPLY_PUTC _putc_nolock
#else
#define TWOPLY_PUTC putc_unlocked
#endif

// writeRunWord (the same four bytes, the same failure), through
// the stream's buffer without a call per byte.  The tool has one thread.
inline void putRunWord(uint32_t index, uint32_t length, FILE *scratch)
{
    const uint32_t word = index << 20 | length;
    if (TWOPLY_PUTC(static_cast<int>(word >> 24), scratch) == EOF ||
        TWOPLY_PUTC(static_cast<int>(word >> 16 & 0xFF), scratch) == EOF ||
        TWOPLY_PUTC(static_cast<int>(word >> 8 & 0xFF), scratch) == EOF ||
        TWOPLY_PUTC(static_cast<int>(word & 0xFF), scratch) == EOF)
        abortWithMessage("failed to write to the RLE file");
}

// ---- colour palette --------------------------------------------------------

constexpr uint32_t slotMask = paletteHashSlots - 1;
constexpr uint32_t colourGenerationLimit = 16;

inline bool sameColour(RgbTriple a, RgbTriple b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The colour's stored pixel bytes, as load24 reads them from a row.
inline uint32_t keyOf(RgbTriple colour)
{
    return static_cast<uint32_t>(colour.red) << (8 * FI_RGBA_RED) |
           static_cast<uint32_t>(colour.green) << (8 * FI_RGBA_GREEN) |
           static_cast<uint32_t>(colour.blue) << (8 * FI_RGBA_BLUE);
}

inline uint32_t homeSlot(uint32_t key)
{
    return (key * 0x9E3779B1u) >> (32 - paletteHashBits);
}

void startColourGeneration()
{
    if (++colorPalette.hashGeneration >= colourGenerationLimit) {
        memset(colorPalette.hashSlots, 0, sizeof colorPalette.hashSlots);
        colorPalette.hashGeneration = 1;
    }
    colorPalette.hashedCount = 0;
}

// The slot holding colour in the current generation, or the free slot
// where it belongs.
inline uint16_t *findColourSlot(RgbTriple colour)
{
    const uint32_t generation = colorPalette.hashGeneration;
    for (uint32_t slot = homeSlot(keyOf(colour));;
         slot = (slot + 1) & slotMask) {
        uint16_t &entry = colorPalette.hashSlots[slot];
        if (static_cast<uint32_t>(entry >> 12) != generation ||
            sameColour(colorPalette.entries[entry & 0xFFF], colour))
            return &entry;
    }
}

inline bool isFree(const uint16_t *slot)
{
    return static_cast<uint32_t>(*slot >> 12) != colorPalette.hashGeneration;
}

inline void fillColourSlot(uint16_t *slot, uint32_t index)
{
    *slot = static_cast<uint16_t>(colorPalette.hashGeneration << 12 | index);
    ++colorPalette.hashedCount;
}

// The table after anything but getPalIndex changed the entry count (or
// before the first reset): the entries as they stand, first index of a
// colour winning as in a linear search.
void rebuildColourTable()
{
    startColourGeneration();
    const uint32_t count = colorPalette.entryCount;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t *slot = findColourSlot(colorPalette.entries[i]);
        if (isFree(slot))
            fillColourSlot(slot, i);
    }
    colorPalette.hashedCount = count;
}

inline uint32_t colourIndex(RgbTriple colour)
{
    if (colorPalette.hashedCount != colorPalette.entryCount ||
        colorPalette.hashGeneration == 0)
        rebuildColourTable();
    uint16_t *slot = findColourSlot(colour);
    if (!isFree(slot))
        return *slot & 0xFFFu;
    const uint32_t index = colorPalette.entryCount;
    colorPalette.entries[index] = colour;
    fillColourSlot(slot, index);
    if (++colorPalette.entryCount >= paletteLimit)
        abortWithMessage("getPalIndex: too many colors in input file");
    return index;
}

inline void putColourRun(RgbTriple colour, uint32_t rleLength, FILE *scratch)
{
    if (rleLength == 0)
        return;
    if (rleLength > maxRunLength)
        abortWithMessage("writeRun: too long rleLength");
    const uint32_t index = sameColour(colour, colorPalette.transparentColor)
                               ? transparentIndex
                               : colourIndex(colour);
    putRunWord(index, rleLength, scratch);
}

// A stretch of one colour within a row: runs of 0xFFFFF while that much
// remains, then the rest, as the pixel loop's count-reset rule gives them.
inline void putColourStretch(RgbTriple colour, unsigned length, FILE *scratch)
{
    while (length >= maxRunLength) {
        putColourRun(colour, maxRunLength, scratch);
        length -= maxRunLength;
    }
    putColourRun(colour, length, scratch);
}

#if defined(__SSE2__)
constexpr bool blockScans = true;

inline uint64_t equalBytes(const BYTE *a, const BYTE *b)
{
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)))));
}

// Pixels k to k + 15 of a 24-bit row (1 <= k, k + 16 <= width), each
// compared with the pixel before it: bit 3j is set when pixel k + j starts
// a new run.  The flags of a block do not depend on the runs found before
// it, so blocks need not wait for each other.
inline uint64_t colourBoundaries(const BYTE *row, unsigned k)
{
    const BYTE *here = row + static_cast<size_t>(k) * 3;
    const uint64_t equal = equalBytes(here, here - 3) |
                           equalBytes(here + 16, here + 13) << 16 |
                           equalBytes(here + 32, here + 29) << 32;
    const uint64_t differing = ~equal & 0xFFFFFFFFFFFFull;
    return (differing | differing >> 1 | differing >> 2) & 0x249249249249ull;
}
constexpr unsigned colourBlock = 16;

// Bytes k to k + 31 of a row (1 <= k, k + 32 <= width), each compared with
// the byte before it: bit j is set when byte k + j differs.
inline uint64_t byteBoundaries(const BYTE *row, unsigned k)
{
    const BYTE *here = row + k;
    return ~(equalBytes(here, here - 1) | equalBytes(here + 16, here + 15)
                                              << 16) &
           0xFFFFFFFFull;
}
constexpr unsigned byteBlock = 32;
#else
// Elsewhere the rows are compared a pixel at a time.
constexpr bool blockScans = false;
inline uint64_t colourBoundaries(const BYTE *, unsigned)
{
    return 0;
}
inline uint64_t byteBoundaries(const BYTE *, unsigned)
{
    return 0;
}
constexpr unsigned colourBlock = 16;
constexpr unsigned byteBlock = 32;
#endif

// FreeImage keeps 24-bit pixels as blue, green, red on little-endian hosts.
inline RgbTriple colourAt(const BYTE *pixel)
{
    return RgbTriple{pixel[FI_RGBA_RED], pixel[FI_RGBA_GREEN],
                     pixel[FI_RGBA_BLUE]};
}

// ---- gray palette ----------------------------------------------------------

constexpr uint32_t grayGenerationLimit = 1u << 20;

void startGrayGeneration()
{
    if (++grayPalette.levelGeneration >= grayGenerationLimit) {
        memset(grayPalette.levelSlots, 0, sizeof grayPalette.levelSlots);
        grayPalette.levelGeneration = 1;
    }
    grayPalette.hashedCount = 0;
}

void rebuildGrayTable()
{
    startGrayGeneration();
    const uint32_t count = grayPalette.entryCount;
    const uint32_t generation = grayPalette.levelGeneration;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t &slot = grayPalette.levelSlots[grayPalette.entries[i].red];
        if (slot >> 12 != generation)
            slot = generation << 12 | (i & 0xFFF);
    }
    grayPalette.hashedCount = count;
}

inline uint32_t grayIndex(unsigned char level)
{
    if (grayPalette.hashedCount != grayPalette.entryCount ||
        grayPalette.levelGeneration == 0)
        rebuildGrayTable();
    uint32_t &slot = grayPalette.levelSlots[level];
    const uint32_t generation = grayPalette.levelGeneration;
    if (slot >> 12 == generation)
        return slot & 0xFFF;
    // At most 256 levels can arrive here (255 only by a direct call, since
    // the run writer takes 255 as transparent).
    const uint32_t index = grayPalette.entryCount++;
    grayPalette.entries[index] = RgbTriple{level, level, level};
    slot = generation << 12 | index;
    ++grayPalette.hashedCount;
    return index;
}

inline void putGrayRun(unsigned char level, uint32_t rleLength, FILE *scratch)
{
    if (rleLength == 0)
        return;
    if (rleLength > maxRunLength)
        abortWithMessage("writeRun: too long rleLength");
    const uint32_t index = level == grayPalette.transparentGray
                               ? transparentIndex
                               : grayIndex(level);
    putRunWord(index, rleLength, scratch);
}

inline void putGrayStretch(unsigned char level, unsigned length, FILE *scratch)
{
    while (length >= maxRunLength) {
        putGrayRun(level, maxRunLength, scratch);
        length -= maxRunLength;
    }
    putGrayRun(level, length, scratch);
}

} // namespace

// ---- the encoders' interface -----------------------------------------------

void resetColorPalette()
{
    colorPalette.entryCount = 0;
    colorPalette.transparentColor = RgbTriple{255, 255, 255};
    startColourGeneration();
}

void resetGrayPalette()
{
    grayPalette.entryCount = 0;
    grayPalette.transparentGray = 255;
    startGrayGeneration();
}

uint32_t paletteHashSlot(RgbTriple colour)
{
    return homeSlot(keyOf(colour));
}

uint32_t getPalIndex(RgbTriple colour)
{
    return colourIndex(colour);
}

void writeRun(RgbTriple colour, uint32_t rleLength, FILE *scratch)
{
    putColourRun(colour, rleLength, scratch);
}

void writeColorRuns(FIBITMAP *image, FILE *scratch)
{
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    const BYTE *bits = FreeImage_GetBits(image);
    if (width == 0)
        return;

    for (unsigned y = height; y-- > 0;) {
        const BYTE *row = bits + static_cast<size_t>(y) * pitch;
        // A run ends where a pixel differs from the one before it.
        unsigned start = 0;
        unsigned x = 1;
        if (blockScans)
            for (; x + colourBlock <= width; x += colourBlock)
                for (uint64_t flags = colourBoundaries(row, x); flags != 0;
                     flags &= flags - 1) {
                    const unsigned end =
                        x + static_cast<unsigned>(lowestBit(flags)) / 3;
                    putColourStretch(
                        colourAt(row + static_cast<size_t>(start) * 3),
                        end - start, scratch);
                    start = end;
                }
        for (; x < width; ++x) {
            const BYTE *pixel = row + static_cast<size_t>(x) * 3;
            if (load24(pixel) != load24(pixel - 3)) {
                putColourStretch(colourAt(row + static_cast<size_t>(start) * 3),
                                 x - start, scratch);
                start = x;
            }
        }
        putColourStretch(colourAt(row + static_cast<size_t>(start) * 3),
                         width - start, scratch);
    }
}

uint32_t getGrayIndex(unsigned char level)
{
    return grayIndex(level);
}

void writeGrayRun(unsigned char level, uint32_t rleLength, FILE *scratch)
{
    putGrayRun(level, rleLength, scratch);
}

void writeGrayRuns(FIBITMAP *image, FILE *scratch)
{
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned height = FreeImage_GetHeight(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    const BYTE *bits = FreeImage_GetBits(image);
    const RGBQUAD *palette = FreeImage_GetPalette(image);
    if (palette == nullptr)
        abortWithMessage("the gray foreground has no palette\n");
    if (width == 0)
        return;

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
                        putGrayStretch(level, end - start, scratch);
                        start = end;
                        level = next;
                    }
                }
        for (; x < width; ++x) {
            if (row[x] == row[x - 1])
                continue;
            const unsigned char next = palette[row[x]].rgbRed;
            if (next != level) {
                putGrayStretch(level, x - start, scratch);
                start = x;
                level = next;
            }
        }
        putGrayStretch(level, width - start, scratch);
    }
}
