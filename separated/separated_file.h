// twoply's separated file: the one file the tool writes itself, read by the
// DjVu encoder csepdjvu.  It is a plain concatenation, no container:
//
//   foreground section (bitonal form or palette form)
//   background section (binary PPM, exactly as FreeImage saves it)
//
// Bitonal form (1-bit foregrounds)
//
//   "R4\n" "<width> <height>\n"          text header
//   rows, top row first, no separator:   white, black, white ... run lengths
//                                         adding up to the width; a row that
//                                         starts black starts with a 0 run
//   one run length n:
//     .--------.                          n in 0..191
//     |   n    |
//     `--------'
//     .--------+--------.                 n in 192..16383
//     |11 n>>8 | n&0xff |                 (first byte 0xc0..0xff)
//     `--------+--------'
//     n >= 16384: 0xff 0xff 0x00 (16383, then an empty run of the other
//     colour) repeated while n >= 16384, then the rest in a form above
//
// Palette form (gray and colour foregrounds)
//
//   "R6\r<width> <height>\r<entries>\r"  text header, carriage returns
//   entries x [red green blue]           palette, index order
//   runs, top row first, 32 bits each, most significant byte first:
//     .------------------------+----------------------------------------.
//     | index (12 bits)        | length (20 bits)                       |
//     `------------------------+----------------------------------------'
//     31                     20 19                                     0
//     index 0..4078 into the palette, 0xfff transparent (background shows)
//     length 1..0xfffff; runs never cross a row
#ifndef TWOPLY_SEPARATED_SEPARATED_FILE_H
#define TWOPLY_SEPARATED_SEPARATED_FILE_H

#include "separated/separated_name.h"

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>

// ---- format writers --------------------------------------------------------

// Writes text to standard error unchanged and ends the process with status 1
// through exit, so that open streams are flushed and the scratch file goes.
[[noreturn]] void abortWithMessage(const char *text);
// The same, with "<what>: <the system's reason>" and a newline.
[[noreturn]] void abortWithSystemError(const char *what);

void writeBitonalHeader(int width, int height, FILE *output);
void writeBitonalRun(uint32_t length, FILE *output);

void writePaletteHeader(int width, int height, uint32_t entryCount,
                        FILE *output);

struct RgbTriple {
    unsigned char red;
    unsigned char green;
    unsigned char blue;
};
static_assert(sizeof(RgbTriple) == 3, "palette entries are 3 bytes on disk");

void writePalette(const RgbTriple *entries, uint32_t entryCount, FILE *output);
void writeRunWord(uint32_t index, uint32_t length, FILE *output);

constexpr uint32_t transparentIndex = 0xFFF;
constexpr uint32_t maxRunLength = 0xFFFFF;
constexpr uint32_t maxBitonalPiece = 16383;

// ---- bitonal encoder -------------------------------------------------------

void writeBitonalRows(FIBITMAP *image, FILE *output);

// ---- colour and gray encoders ----------------------------------------------

constexpr uint32_t paletteCapacity = 4096;
// The entry count reaching this ends the run: at most 4079 colours fit.
constexpr uint32_t paletteLimit = 0xFF0;

// Beside each palette, a fixed-size table finds a value's index in constant
// time (separate storage: the entries double as the merge's copy buffer).
// A slot holds generation << 12 | index; it is free unless its generation
// is the palette's current one, so a reset starts a new generation instead
// of clearing the slots (they are cleared once every 15 generations of the
// colour table, and once every 2^20 of the gray one).  The table counts the
// entries it holds (hashedCount): when entryCount differs, or before the
// first reset, it is rebuilt from the entries before it is used.
//
// Colour table: open addressing with linear probing from the home slot
// paletteHashSlot(colour); a slot's colour is the entry it points to.  Its
// 16 KiB and the 12 KiB of entries stay in a first-level cache together.
constexpr uint32_t paletteHashBits = 13;
constexpr uint32_t paletteHashSlots = 1u << paletteHashBits;
static_assert(paletteHashSlots >= 2 * paletteLimit,
              "the table stays at most half full");
// Gray table: one slot per level.

struct ColorPalette {
    RgbTriple entries[paletteCapacity];
    uint32_t entryCount;
    RgbTriple transparentColor;
    uint32_t hashGeneration;
    uint32_t hashedCount;
    uint16_t hashSlots[paletteHashSlots];
};

struct GrayPalette {
    RgbTriple entries[paletteCapacity];
    uint32_t entryCount;
    unsigned char transparentGray;
    uint32_t levelGeneration;
    uint32_t hashedCount;
    uint32_t levelSlots[256];
};

// The slot where the search for a colour starts (for tests that craft
// colours sharing one).
uint32_t paletteHashSlot(RgbTriple colour);

// Process-wide; reset by the path that uses them.  Between runs of the
// palette paths their entry storage doubles as the merge's copy buffer.
extern ColorPalette colorPalette;
extern GrayPalette grayPalette;

void resetColorPalette();
void resetGrayPalette();

uint32_t getPalIndex(RgbTriple colour);
void writeRun(RgbTriple colour, uint32_t rleLength, FILE *scratch);
void writeColorRuns(FIBITMAP *image, FILE *scratch);

uint32_t getGrayIndex(unsigned char level);
void writeGrayRun(unsigned char level, uint32_t rleLength, FILE *scratch);
void writeGrayRuns(FIBITMAP *image, FILE *scratch);

// ---- foreground paths ------------------------------------------------------

// Each path writes output.sep in the working directory and returns once it
// is complete and closed.  It takes over the background image; the
// foreground stays with the caller.  Whatever would leave the file
// incomplete ends the process through abortWithMessage (status 1), so a
// path that returns has always written the whole file.
void encodeBitonal(FIBITMAP *foreground, FIBITMAP *background,
                   int downsampleFactor);
void encodeGray(FIBITMAP *foreground, FIBITMAP *background,
                int downsampleFactor);
void encodeColor(FIBITMAP *foreground, FIBITMAP *background,
                 int downsampleFactor);

// Appends the background as a binary PPM, reduced to the foreground's size
// divided by the factor (rounded up) when the factor is above 1.  Takes over
// the background image and releases it.
void appendBackground(FIBITMAP *background, int downsampleFactor,
                      unsigned foregroundWidth, unsigned foregroundHeight,
                      FILE *output);

// Opens output.sep for binary writing, or ends the process saying why.
FILE *openSeparatedFile();
// Flushes and closes output.sep, or ends the process saying why.
void closeSeparatedFile(FILE *output);

#endif
