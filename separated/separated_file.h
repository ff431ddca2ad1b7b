// twoply's separated file: the one file the tool writes itself, read by the
// DjVu encoder csepdjvu.  It is a plain concatenation, no container:
//
//   foreground section (bitonal form or palette form)
//   background section (binary PPM, exactly as FreeImage saves it), or
//   nothing: the encoder then gives the page its own small white one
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

constexpr uint32_t transparentIndex = 0xFFF;
constexpr uint32_t maxRunLength = 0xFFFFF;
constexpr uint32_t maxBitonalPiece = 16383;

// The palette form's runs are staged in the scratch file (the RLE file)
// before they are merged behind the palette.
constexpr char scratchWriteFailure[] = "failed to write to the RLE file";

// One run word of the palette form.  A page can hold millions of them, so
// the bytes go into the stream's own buffer without a call each (the tool
// has one thread); a byte that does not reach the stream ends the run.
inline void writeRunWord(uint32_t index, uint32_t length, FILE *output)
{
    const uint32_t word = index << 20 | length;
    if (putc_unlocked(static_cast<int>(word >> 24), output) == EOF ||
        putc_unlocked(static_cast<int>(word >> 16 & 0xFF), output) == EOF ||
        putc_unlocked(static_cast<int>(word >> 8 & 0xFF), output) == EOF ||
        putc_unlocked(static_cast<int>(word & 0xFF), output) == EOF)
        abortWithSystemError(scratchWriteFailure);
}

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

// A foreground side divided by a background reduction factor, rounded up:
// the only background sides the encoder accepts.
unsigned reducedSide(unsigned side, unsigned factor);

// Appends the background as a binary PPM, reduced to the foreground's size
// divided by the factor (rounded up) when the factor is above 1.  Takes over
// the background image and releases it.  A null background appends nothing.
void appendBackground(FIBITMAP *background, int downsampleFactor,
                      unsigned foregroundWidth, unsigned foregroundHeight,
                      FILE *output);

// True when every pixel of the background is white once brought to 24 bits
// as appendBackground brings it: such a page needs no background section.
// False when it cannot be converted (the path then reports why).
bool isUniformlyWhite(FIBITMAP *background);

// Opens output.sep for binary writing, or ends the process saying why.
FILE *openSeparatedFile();
// Flushes and closes output.sep, or ends the process saying why.
void closeSeparatedFile(FILE *output);

#endif
