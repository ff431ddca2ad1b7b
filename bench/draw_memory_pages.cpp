// twoply_bench_memory_pages DIR KIND COLORS LAYOUT MEGAPIXELS: draws one
// foreground into DIR/KIND-COLORS-LAYOUT-MEGAPIXELS.png, for measuring what
// the encoder takes at its peak by the kind of page
// (bench/run_memory_benchmark.sh).  The page is as wide as 3/4 of its
// height, like a sheet.
//
//   KIND    bitonal (1-bit text), gray (8-bit gray: text and gradients),
//           color (24-bit text and charts, about 50 colours),
//           palette (8-bit palette), rgb (24-bit),
//           photo (a 24-bit photo-like background)
//   COLORS  for palette and rgb: the colours the page uses, 2 to 4079
//   LAYOUT  for palette and rgb: random (every pixel a colour at random)
//           or areas (squares of 64 pixels, each a colour at random)
#include "bench/pages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// The side of one area of one colour in the areas layout: about a
// character's box at 300 dpi.
constexpr unsigned areaSide = 64;
constexpr unsigned maxColors = 4079;
constexpr unsigned maxMegapixels = 100;

struct Xorshift {
    uint32_t state;
    unsigned below(unsigned n)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % n;
    }
};

PageSize sheetOf(unsigned megapixels)
{
    // width = 3/4 height: height = sqrt(pixels * 4 / 3).
    const double pixels = megapixels * 1e6;
    unsigned height = 1;
    while (static_cast<double>(height) * height * 3 / 4 < pixels)
        ++height;
    return PageSize{"sheet", height * 3 / 4, height};
}

// The colour index of pixel (x, y) in the layout.
unsigned colorAt(bool areas, unsigned x, unsigned y, unsigned colors,
                 Xorshift *random)
{
    if (!areas)
        return random->below(colors);
    Xorshift cell{static_cast<uint32_t>((y / areaSide) * 65521u +
                                        (x / areaSide) * 7919u + 1u)};
    for (int i = 0; i < 3; ++i)
        cell.below(colors);
    return cell.below(colors);
}

FIBITMAP *drawPalettePage(PageSize size, unsigned colors, bool areas)
{
    FIBITMAP *image = FreeImage_Allocate(static_cast<int>(size.width),
                                         static_cast<int>(size.height), 8);
    RGBQUAD *palette = FreeImage_GetPalette(image);
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned rgb = runsPageColor(i % colors);
        palette[i].rgbRed = static_cast<BYTE>(rgb >> 16);
        palette[i].rgbGreen = static_cast<BYTE>(rgb >> 8);
        palette[i].rgbBlue = static_cast<BYTE>(rgb);
    }
    Xorshift random{2463534242u};
    for (unsigned y = 0; y < size.height; ++y) {
        BYTE *row = FreeImage_GetScanLine(image, static_cast<int>(y));
        for (unsigned x = 0; x < size.width; ++x)
            row[x] = static_cast<BYTE>(colorAt(areas, x, y, colors, &random));
    }
    return image;
}

FIBITMAP *drawRgbPage(PageSize size, unsigned colors, bool areas)
{
    FIBITMAP *image = FreeImage_Allocate(static_cast<int>(size.width),
                                         static_cast<int>(size.height), 24);
    Xorshift random{2463534242u};
    for (unsigned y = 0; y < size.height; ++y) {
        BYTE *row = FreeImage_GetScanLine(image, static_cast<int>(y));
        for (unsigned x = 0; x < size.width; ++x) {
            const unsigned rgb =
                runsPageColor(colorAt(areas, x, y, colors, &random));
            BYTE *pixel = row + 3 * static_cast<size_t>(x);
            pixel[FI_RGBA_RED] = static_cast<BYTE>(rgb >> 16);
            pixel[FI_RGBA_GREEN] = static_cast<BYTE>(rgb >> 8);
            pixel[FI_RGBA_BLUE] = static_cast<BYTE>(rgb);
        }
    }
    return image;
}

FIBITMAP *drawPage(const char *kind, PageSize size, unsigned colors, bool areas)
{
    if (strcmp(kind, "bitonal") == 0)
        return drawBitonalPage(size);
    if (strcmp(kind, "gray") == 0)
        return drawGrayPage(size);
    if (strcmp(kind, "color") == 0)
        return drawColorPage(size);
    if (strcmp(kind, "palette") == 0 && colors <= 256)
        return drawPalettePage(size, colors, areas);
    if (strcmp(kind, "rgb") == 0)
        return drawRgbPage(size, colors, areas);
    if (strcmp(kind, "photo") == 0)
        return drawBackground(size.width, size.height);
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: twoply_bench_memory_pages DIR KIND COLORS "
                        "LAYOUT MEGAPIXELS\n");
        return 2;
    }
    const unsigned colors =
        static_cast<unsigned>(strtoul(argv[3], nullptr, 10));
    const bool areas = strcmp(argv[4], "areas") == 0;
    const unsigned megapixels =
        static_cast<unsigned>(strtoul(argv[5], nullptr, 10));
    if (colors < 2 || colors > maxColors || megapixels < 1 ||
        megapixels > maxMegapixels ||
        (!areas && strcmp(argv[4], "random") != 0)) {
        fprintf(stderr,
                "twoply_bench_memory_pages: colours 2 to %u, layout "
                "random or areas, 1 to %u megapixels\n",
                maxColors, maxMegapixels);
        return 2;
    }
    FreeImage_Initialise(FALSE);
    FIBITMAP *page = drawPage(argv[2], sheetOf(megapixels), colors, areas);
    if (page == nullptr) {
        fprintf(stderr,
                "twoply_bench_memory_pages: no page of kind %s with "
                "%u colours\n",
                argv[2], colors);
        return 2;
    }
    const std::string file = std::string(argv[1]) + "/" + argv[2] + "-" +
                             argv[3] + "-" + argv[4] + "-" + argv[5] + ".png";
    const bool saved = FreeImage_Save(FIF_PNG, page, file.c_str(), 0) != 0;
    FreeImage_Unload(page);
    FreeImage_DeInitialise();
    if (!saved) {
        fprintf(stderr, "twoply_bench_memory_pages: cannot write %s\n",
                file.c_str());
        return 1;
    }
    puts(file.c_str());
    return 0;
}
