// The bitonal, color and gray encoders in their plainest form, one pixel at
// a time: one bit test per bitonal pixel, every color or gray pixel compared
// with the current value, and a linear palette search once per run.  They
// are the yardstick of the fast paths in separated/: the fast-path tests
// compare bytes and palettes with them, and the benchmarks compare times.
// They write through the format writers (writeBitonalRun, writeRunWord)
// and keep their palettes apart from the tool's.
#ifndef TWOPLY_TESTS_SUPPORT_REFERENCE_ENCODERS_H
#define TWOPLY_TESTS_SUPPORT_REFERENCE_ENCODERS_H

#include "separated/encoders.h"

struct ReferencePalette {
    RgbTriple entries[paletteCapacity];
    uint32_t entryCount;
};

extern ReferencePalette referenceColorPalette;
extern ReferencePalette referenceGrayPalette;

// The bit value of a 1-bit image that shows ink: the one of the darker
// palette entry by the library's gray weights, 0 when both are equally
// dark; but when every pixel has one entry and the other is black, the
// used entry is ink when it is dark, whatever the black.  Min-is-white and
// min-is-black palettes are white and black, so this holds for them as
// well.
unsigned referenceInkBit(FIBITMAP *image);
// Whether a pixel of that bit is ink: as referenceInkBit says, except that
// two palette entries of one colour make every pixel alike, ink when it
// is darker than the middle of the scale.
bool referenceBitIsInk(FIBITMAP *image, unsigned bit);
WriteOutcome referenceBitonalRows(FIBITMAP *image, FILE *output);

// Each resets its own palette first; the color one stops with
// tooManyColors where the tool's does, and each stops at the first run
// word that cannot be written.
WriteOutcome referenceColorRuns(FIBITMAP *image, FILE *scratch);
WriteOutcome referenceGrayRuns(FIBITMAP *image, FILE *scratch);

#endif
