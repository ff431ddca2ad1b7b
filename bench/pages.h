// The benchmark pages, drawn in memory from a fixed seed so that every run
// of the benchmarks sees the same pixels.  Features are drawn at the scale
// of a 600 dpi scan (12 pt lines of 100 pixels, strokes of 7) whatever the
// sheet's size, so a sheet of 4 times the pixels holds 4 times the text:
// the work per pixel stays the same and only the scaling is measured.
#ifndef TWOPLY_BENCH_PAGES_H
#define TWOPLY_BENCH_PAGES_H

#include <FreeImage.h>

#include <cstdint>

// splitmix64: small, fast and the same on every machine.
struct Random {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned below(unsigned n)
    {
        return static_cast<unsigned>(next() % n);
    }
    // A number from 0 up to 1, of 53 bits.
    double unit()
    {
        return static_cast<double>(next() >> 11) / 9007199254740992.0;
    }
};

struct PageSize {
    const char *name; // "quarter", "a4", "4x"
    unsigned width;
    unsigned height;
};

// A4 at 600 dpi, and sheets of a quarter and of 4 times its pixel count.
constexpr PageSize quarterPage = {"quarter", 2480, 3508};
constexpr PageSize a4Page = {"a4", 4960, 7016};
constexpr PageSize quadruplePage = {"4x", 9920, 14032};

// 1-bit text-like page: lines of glyphs made of stems, bars and bowls.
// Bit 1 is white (colour type MINISBLACK) unless minIsWhite is set, when
// the palette and every bit are inverted (MINISWHITE): the same picture.
FIBITMAP *drawBitonalPage(PageSize size, bool minIsWhite = false);

// 8-bit page with the gray ramp palette: the text in dark levels with
// anti-aliased edges, and a figure of gray gradients.
FIBITMAP *drawGrayPage(PageSize size);

// 24-bit page of about 50 colours: text in 8 inks, a bar chart and rows of
// swatches.
FIBITMAP *drawColorPage(PageSize size);

// 24-bit page covered edge to edge with runs of 1 to 4 pixels, the run
// lengths from a fixed seed, the colours cycling through `colours`
// distinct non-white colours in a shuffled order (every colour in every
// cycle, neighbours always different).  colours = 4079 is the worst case
// the palette can take; colours = 2 gives the same runs with 2 colours.
FIBITMAP *drawRunsPage(PageSize size, unsigned colors);

// 24-bit photo-like background of the given size: gradients, waves and
// grain, meant to be saved as JPEG.
FIBITMAP *drawBackground(unsigned width, unsigned height);

// The colour of the palette index i of drawRunsPage (0 <= i < 4096), as
// 0xRRGGBB; never white, all different.
unsigned runsPageColor(unsigned i);

// The pages by the names the benchmarks use for them (the table namedPages
// in pages.cpp), backgrounds among them.
struct NamedPage {
    const char *name;
    FIBITMAP *(*draw)();
};
extern const NamedPage namedPages[];
extern const unsigned namedPageCount;
// The page of that name, drawn, or a null image for an unknown name.
FIBITMAP *drawNamedPage(const char *name);

#endif
