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
#ifndef TWOPLY_SEPARATED_FORMAT_H
#define TWOPLY_SEPARATED_FORMAT_H

#include <cerrno>
#include <cstdint>
#include <cstdio>

// ---- outcomes --------------------------------------------------------------

// What stopped a writer.  The writers never end the process: each returns
// the first fault it meets, with the file left as far as it got, and the
// program decides what to print and how to end.
enum WriteFault {
    writeFaultNone,
    outputNotCreated,            // output.sep could not be made
    headerNotWritten,            // either form's text header
    paletteNotWritten,           // the palette form's entries
    bitonalRunNotWritten,        // a byte of the bitonal form's runs
    scratchNotCreated,           // the scratch file the runs are staged in
    scratchNotWritten,           // a run word into the scratch file
    tooManyColors,               // the palette reached paletteLimit
    grayWithoutPalette,          // an 8-bit gray foreground lacks its palette
    scratchNotRewound,           // the scratch file before the merge
    scratchNotMerged,            // the staged runs into output.sep
    scratchNotReadBack,          // the staged runs out of the scratch file
    backgroundStreamNotOpened,   // the memory stream the PPM is saved into
    backgroundNotEightBits,      // a background of another sample type
    backgroundNotTwentyFourBits, // a background of another depth
    backgroundNotReduced,        // the reduction by the factor
    backgroundNotSaved,          // the PPM the library saves
    backgroundNotWritten,        // the PPM into output.sep
    outputNotFlushed,            // output.sep's last buffer
    outputNotClosed,             // output.sep's close
};

struct WriteOutcome {
    WriteFault fault;
    int error; // errno where the system gave a reason, else 0
};

constexpr WriteOutcome writeDone = {writeFaultNone, 0};

inline bool failed(WriteOutcome outcome)
{
    return outcome.fault != writeFaultNone;
}

// ---- format writers --------------------------------------------------------

WriteOutcome writeBitonalHeader(int width, int height, FILE *output);
// Stops at the first byte that does not reach the stream.
WriteOutcome writeBitonalRun(uint32_t length, FILE *output);

WriteOutcome writePaletteHeader(int width, int height, uint32_t entryCount,
                                FILE *output);

struct RgbTriple {
    unsigned char red;
    unsigned char green;
    unsigned char blue;
};
static_assert(sizeof(RgbTriple) == 3, "palette entries are 3 bytes on disk");

WriteOutcome writePalette(const RgbTriple *entries, uint32_t entryCount,
                          FILE *output);

constexpr uint32_t transparentIndex = 0xFFF;
constexpr uint32_t maxRunLength = 0xFFFFF;
constexpr uint32_t maxBitonalPiece = 16383;

// The fault of a run word that did not reach the stream, kept off the
// path of the words that do.
[[gnu::cold]] WriteOutcome runWordFault();

// One run word of the palette form, into the scratch file where the runs
// are staged before they are merged behind the palette.  A page can hold
// millions of them, so the bytes go into the stream's own buffer without a
// call each (the tool has one thread).
inline WriteOutcome writeRunWord(uint32_t index, uint32_t length, FILE *output)
{
    const uint32_t word = index << 20 | length;
    if (putc_unlocked(static_cast<int>(word >> 24), output) == EOF ||
        putc_unlocked(static_cast<int>(word >> 16 & 0xFF), output) == EOF ||
        putc_unlocked(static_cast<int>(word >> 8 & 0xFF), output) == EOF ||
        putc_unlocked(static_cast<int>(word & 0xFF), output) == EOF)
        return runWordFault();
    return writeDone;
}

#endif
