// Fuzz harness: bytes -> a mutated scan -> the separator -> layers that
// twoply's paths take, checked: a page always comes back (a note when it
// was kept whole), the foreground 1-bit or an 8-bit palette within the ink
// colours asked for, white its no-ink colour, the background 24-bit of the
// scan's size, and the same bytes on a second run.
//
// Input layout (missing bytes read as 0):
//   byte 0   bits 0-1 the scan's depth (1-bit, 8-bit gray, 24-bit, 24-bit),
//            bits 2-4 its resolution (none stated, 75, 100, 150, 200, 300,
//            400, 600 dpi)
//   byte 1-2 width and height, 24 + 2 x the byte pixels each
//   byte 3   the ink colours, 1 + the byte % 64
//   then     the mutations, four bytes each: x, y (in 1/256 of the page),
//            a length and a level: a run of that level across the row
//            (every level, and the stream's bytes themselves as colours,
//            over a drawn page of cream paper, dark text and a photo)
#include "book/separate/separate.h"
#include "fuzz/harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

struct Input {
    const uint8_t *data;
    size_t size;
    size_t at;
    uint8_t next()
    {
        return at < size ? data[at++] : 0;
    }
};

const int resolutions[] = {0, 75, 100, 150, 200, 300, 400, 600};

void fail(const char *what)
{
    fprintf(stderr, "separate: %s\n", what);
    abort();
}

void put(FIBITMAP *image, unsigned x, unsigned y, BYTE level, BYTE tint)
{
    BYTE *p = FreeImage_GetScanLine(image, y) + 3 * x;
    p[FI_RGBA_RED] = level;
    p[FI_RGBA_GREEN] = static_cast<BYTE>(level ^ (tint & 0x70));
    p[FI_RGBA_BLUE] = static_cast<BYTE>(level ^ tint);
}

// The page every input mutates: cream paper, rows of dark letter-like
// bars, a red word and a textured block.
FIBITMAP *drawScan(unsigned width, unsigned height)
{
    FIBITMAP *scan = FreeImage_Allocate(static_cast<int>(width),
                                        static_cast<int>(height), 24);
    if (scan == nullptr)
        return nullptr;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const bool letter = (y / 12) % 3 == 1 && (x / 5) % 3 != 2;
            const bool photo = x > width / 2 && y > height / 2;
            const BYTE level = photo ? static_cast<BYTE>((x * 7 + y * 13) % 200)
                               : letter ? 30
                                        : 236;
            put(scan, x, y, level, letter && y < height / 4 ? 0x90 : 0x18);
        }
    return scan;
}

void mutate(FIBITMAP *scan, Input *in)
{
    const unsigned width = FreeImage_GetWidth(scan);
    const unsigned height = FreeImage_GetHeight(scan);
    while (in->at < in->size) {
        const unsigned x = in->next() * width / 256;
        const unsigned y = in->next() * height / 256;
        const unsigned length = in->next();
        const BYTE level = in->next();
        for (unsigned i = 0; i < length && x + i < width; ++i)
            put(scan, x + i, y, level, static_cast<BYTE>(level * 3 + i));
    }
}

FIBITMAP *convertScan(FIBITMAP *scan, unsigned depth)
{
    if (depth == 1)
        return FreeImage_Threshold(scan, 128);
    if (depth == 8)
        return FreeImage_ConvertToGreyscale(scan);
    return FreeImage_Clone(scan);
}

bool sameImages(FIBITMAP *a, FIBITMAP *b)
{
    if (FreeImage_GetBPP(a) != FreeImage_GetBPP(b) ||
        FreeImage_GetWidth(a) != FreeImage_GetWidth(b) ||
        FreeImage_GetHeight(a) != FreeImage_GetHeight(b))
        return false;
    const size_t bytes =
        (static_cast<size_t>(FreeImage_GetWidth(a)) * FreeImage_GetBPP(a) + 7) /
        8;
    for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y)
        if (memcmp(FreeImage_GetScanLine(a, y), FreeImage_GetScanLine(b, y),
                   bytes) != 0)
            return false;
    const unsigned colors = FreeImage_GetColorsUsed(a);
    return colors == 0 ||
           memcmp(FreeImage_GetPalette(a), FreeImage_GetPalette(b),
                  colors * sizeof(RGBQUAD)) == 0;
}

void checkPage(FIBITMAP *scan, const SeparationSettings &settings,
               const SeparatedPage &page)
{
    FIBITMAP *fg = page.foreground;
    FIBITMAP *bg = page.background;
    if (fg == nullptr || bg == nullptr)
        fail("a layer is missing");
    const unsigned width = FreeImage_GetWidth(scan);
    const unsigned height = FreeImage_GetHeight(scan);
    if (FreeImage_GetWidth(fg) != width || FreeImage_GetHeight(fg) != height ||
        FreeImage_GetWidth(bg) != width || FreeImage_GetHeight(bg) != height)
        fail("a layer is not the scan's size");
    if (FreeImage_GetBPP(bg) != 24)
        fail("the background is not 24-bit");
    const unsigned depth = FreeImage_GetBPP(fg);
    if (depth != 1 && depth != 8)
        fail("the foreground is neither 1-bit nor 8-bit");
    if (FreeImage_GetBPP(scan) == 1) {
        if (!sameImages(fg, scan))
            fail("a 1-bit scan is not its own mask");
        return;
    }
    if (page.inkColors < 0 || page.inkColors > settings.inkColors)
        fail("more ink colours than asked for");
    const RGBQUAD *palette = FreeImage_GetPalette(fg);
    const RGBQUAD &none = palette[depth == 1 ? 0 : 0];
    if (none.rgbRed != 255 || none.rgbGreen != 255 || none.rgbBlue != 255)
        fail("entry 0 is not white, the no-ink colour");
    if (depth == 8)
        for (unsigned y = 0; y < height; ++y) {
            const BYTE *row = FreeImage_GetScanLine(fg, y);
            for (unsigned x = 0; x < width; ++x) {
                if (row[x] > page.inkColors)
                    fail("a pixel names an entry past the ink colours");
                const RGBQUAD &c = palette[row[x]];
                if (row[x] != 0 && c.rgbRed == 255 && c.rgbGreen == 255 &&
                    c.rgbBlue == 255)
                    fail("an ink colour is the no-ink white");
            }
        }
    if (page.inkColors == 0 && page.keptWhole == KeptWhole::no)
        fail("a page without ink says nothing of why");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = false;
    if (!quiet) {
        quietSeparationLibrary();
        quiet = true;
    }
    Input in{data, size, 0};
    const uint8_t form = in.next();
    const unsigned depth = (form & 3) == 0 ? 1 : (form & 3) == 1 ? 8 : 24;
    const unsigned width = 24 + 2u * in.next();
    const unsigned height = 24 + 2u * in.next();
    SeparationSettings settings;
    settings.inkColors = 1 + in.next() % maxInkColors;
    FIBITMAP *drawn = drawScan(width, height);
    if (drawn == nullptr)
        return 0;
    mutate(drawn, &in);
    FIBITMAP *scan = convertScan(drawn, depth);
    FreeImage_Unload(drawn);
    if (scan == nullptr)
        return 0;
    const int dpi = resolutions[(form >> 2) & 7];
    FreeImage_SetDotsPerMeterX(
        scan, dpi == 0 ? 2835 : static_cast<unsigned>(dpi / 0.0254 + 0.5));
    settings.dpi = scanDpi(scan);
    SeparatedPage first, second;
    if (separatePage(scan, settings, &first) != SeparationFault::none)
        fail("a scan was not separated");
    checkPage(scan, settings, first);
    if (separatePage(scan, settings, &second) != SeparationFault::none)
        fail("a scan was not separated the second time");
    if (!sameImages(first.foreground, second.foreground) ||
        !sameImages(first.background, second.background) ||
        first.keptWhole != second.keptWhole)
        fail("a second run gave other bytes");
    releaseSeparatedPage(&first);
    releaseSeparatedPage(&second);
    FreeImage_Unload(scan);
    return 0;
}

namespace
{

std::string seed(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

} // namespace

std::vector<std::string> seedInputs()
{
    return {
        // each depth and resolution, the drawn page as it is
        seed({0x00, 40, 30, 7}),
        seed({0x01 | 3 << 2, 100, 80, 0}),
        seed({0x02 | 5 << 2, 150, 120, 7}),
        seed({0x03 | 7 << 2, 200, 250, 63}),
        seed({0x02 | 1 << 2, 60, 60, 2}),
        // runs of black and white across the page, a stripe of noise
        seed({0x02 | 5 << 2, 120, 120, 7,  0,   10,  255, 0,   0, 20,
              255,           0,   30,  40, 200, 255, 128, 128, 9, 17}),
        // a page made small, the smallest the harness makes
        seed({0x02, 0, 0, 7, 1, 1, 255, 0}),
    };
}
