// The foreground encoders of output.sep and the palettes they build, for
// the paths of separated/ and for the tests, benchmarks and fuzz targets
// that check them; the format itself is drawn in format.h.
#ifndef TWOPLY_SEPARATED_ENCODERS_H
#define TWOPLY_SEPARATED_ENCODERS_H

#include "separated/format.h"

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>

// ---- bitonal encoder -------------------------------------------------------

WriteOutcome writeBitonalRows(FIBITMAP *image, FILE *output);

// ---- palettes --------------------------------------------------------------

// Palette indices are handed out in order of first appearance; the entry
// count reaching paletteLimit stops the encoder with tooManyColors, so at
// most 4079 colours fit below the transparent index.
constexpr uint32_t paletteCapacity = 4096;
constexpr uint32_t paletteLimit = 0xFF0;

// White is never painted: it is the transparent index in both forms.
constexpr RgbTriple transparentColor = {255, 255, 255};
constexpr unsigned char transparentGray = 255;

// Beside each palette, a table finds a value's index in constant time.  A
// slot holds index + 1, or 0 when free; a reset clears the whole table.
//
// Color table: open addressing with linear probing from the home slot
// paletteHashSlot(color); a slot's color is the entry it points to.  Its
// 16 KiB and the 12 KiB of entries stay in a first-level cache together,
// and clearing it once a page costs nothing beside encoding the page.
constexpr uint32_t paletteHashBits = 13;
constexpr uint32_t paletteHashSlots = 1u << paletteHashBits;
static_assert(paletteHashSlots >= 2 * paletteLimit,
              "the table stays at most half full");

struct ColorPalette {
    RgbTriple entries[paletteCapacity];
    uint32_t entryCount;
    uint16_t hashSlots[paletteHashSlots];
};

// Gray table: one slot per level.
struct GrayPalette {
    RgbTriple entries[paletteCapacity];
    uint32_t entryCount;
    uint16_t levelSlots[256];
};

// Each writer of a page has its own (SeparatedWriter, paths.h), reset by
// the path that uses it, so that no page sees another's colors.
void resetColorPalette(ColorPalette *palette);
void resetGrayPalette(GrayPalette *palette);

// ---- palette encoders ------------------------------------------------------

// The runs of a whole foreground into scratch, building the palette (reset
// beforehand); they stop at the first fault.
WriteOutcome writeColorRuns(ColorPalette *palette, FIBITMAP *image,
                            FILE *scratch);
WriteOutcome writeGrayRuns(GrayPalette *palette, FIBITMAP *image,
                           FILE *scratch);

// ---- single look-ups, for the tests ---------------------------------------

// The slot where the search for a color starts (to craft colors sharing
// one).
uint32_t paletteHashSlot(RgbTriple color);

// A color's index, entered when new; paletteFull once the entry that
// reaches paletteLimit has been entered.
constexpr uint32_t paletteFull = UINT32_MAX;
uint32_t colorPaletteIndex(ColorPalette *palette, RgbTriple color);
uint32_t grayPaletteIndex(GrayPalette *palette, unsigned char level);

#endif
