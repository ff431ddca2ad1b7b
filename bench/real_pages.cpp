// twoply_bench_real_pages: turns pages rendered from real documents into
// the benchmark's 1-bit pages.
//
//   clean GRAY OUT.pbm            threshold at half gray; prints the ink
//   scan GRAY OUT.pbm SEED        as if printed and scanned: a small turn,
//                                 blur, grain, ragged edges and specks
//   background MASK OUT.jpg       a photo-like background of MASK's size
//   g4 MASK OUT.tif               the mask as a CCITT G4 TIFF at 300 dpi
//
// GRAY is what pdftoppm -gray writes (any image Leptonica reads is taken
// and turned to 8-bit gray).  The same SEED gives the same pixels on every
// machine: the scan's randomness is drawn from it alone.

// Leptonica's enum of file formats comes before FreeImage's macros, one of
// which spells one of its names.
#include <leptonica/allheaders.h>

#include "bench/pages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Half of the 8-bit gray scale: anti-aliased edges split evenly.
constexpr int cleanThreshold = 128;
// A little darker than half, as a scanner's default makes thin strokes
// survive the blur.
constexpr int scanThreshold = 160;
// The turn of a sheet laid by hand on a flatbed: up to about 0.6 degrees.
constexpr double largestTurnRadians = 0.0105;
// Grain, in gray levels: a sensor's, pixel by pixel, and the lumps of
// toner and paper, in cells of grainCell pixels.
constexpr double fineGrainDeviation = 5.0;
constexpr double coarseGrainDeviation = 9.0;
constexpr int grainCell = 3;
// Specks of dust and toner: how many a page, and their largest radius.
constexpr int specksPerPage = 60;
constexpr int largestSpeckRadius = 2;
// The resolution the pages are rendered at.
constexpr int pageDpi = 300;

PIX *readGray(const char *path)
{
    PIX *read = pixRead(path);
    if (read == nullptr)
        return nullptr;
    PIX *gray = pixConvertTo8(read, 0);
    pixDestroy(&read);
    return gray;
}

// Close to a normal deviate, and cheap enough for every pixel: the sum of
// four uniform 16-bit draws of one 64-bit number, centred and scaled to a
// deviation of 1.
double normal(Random &random)
{
    const uint64_t bits = random.next();
    const double sum =
        static_cast<double>((bits & 0xFFFF) + ((bits >> 16) & 0xFFFF) +
                            ((bits >> 32) & 0xFFFF) + (bits >> 48));
    // Four uniforms on [0, 65536): mean 2 * 65535, deviation 65536 / sqrt(3).
    return (sum - 2 * 65535.0) / (65536.0 / 1.7320508075688772);
}

// Grain of two sizes over the gray page: a fine one of each pixel, as a
// sensor's, and a coarse one of cells a few pixels wide, smoothly
// interpolated, that makes the threshold wander along the ink's edges as
// toner and paper do: ragged edges, in lumps rather than single pixels.
void addGrain(PIX *gray, Random &random)
{
    const int width = pixGetWidth(gray), height = pixGetHeight(gray);
    const int cellsWide = width / grainCell + 2;
    const int cellsHigh = height / grainCell + 2;
    std::vector<float> coarse(static_cast<size_t>(cellsWide) *
                              static_cast<size_t>(cellsHigh));
    for (float &cell : coarse)
        cell = static_cast<float>(normal(random) * coarseGrainDeviation);
    l_uint32 *data = pixGetData(gray);
    const int wpl = pixGetWpl(gray);
    for (int y = 0; y < height; ++y) {
        l_uint32 *line = data + static_cast<ptrdiff_t>(y) * wpl;
        const int cy = y / grainCell;
        const float fy = static_cast<float>(y % grainCell) / grainCell;
        for (int x = 0; x < width; ++x) {
            const int cx = x / grainCell;
            const float fx = static_cast<float>(x % grainCell) / grainCell;
            const float *row = &coarse[static_cast<size_t>(cy) * cellsWide];
            const float *next = row + cellsWide;
            const float lump =
                (1 - fy) * ((1 - fx) * row[cx] + fx * row[cx + 1]) +
                fy * ((1 - fx) * next[cx] + fx * next[cx + 1]);
            const double value = GET_DATA_BYTE(line, x) + lump +
                                 normal(random) * fineGrainDeviation;
            SET_DATA_BYTE(
                line, x,
                static_cast<l_uint32>(std::min(255.0, std::max(0.0, value))));
        }
    }
}

void addSpecks(PIX *ink, Random &random)
{
    const int width = pixGetWidth(ink), height = pixGetHeight(ink);
    for (int s = 0; s < specksPerPage; ++s) {
        const int cx =
            static_cast<int>(random.below(static_cast<unsigned>(width)));
        const int cy =
            static_cast<int>(random.below(static_cast<unsigned>(height)));
        const int r = static_cast<int>(random.below(largestSpeckRadius + 1));
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (dx * dx + dy * dy <= r * r)
                    pixSetPixel(ink, cx + dx, cy + dy, 1);
    }
}

PIX *scanLike(PIX *gray, uint64_t seed)
{
    Random random{seed};
    const double turn = (2 * random.unit() - 1) * largestTurnRadians;
    PIX *turned = pixRotate(gray, static_cast<l_float32>(turn),
                            L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0);
    PIX *blurred = pixBlockconv(turned, 1, 1);
    addGrain(blurred, random);
    PIX *ink = pixThresholdToBinary(blurred, scanThreshold);
    addSpecks(ink, random);
    pixDestroy(&turned);
    pixDestroy(&blurred);
    return ink;
}

int inkOf(PIX *mask)
{
    l_int32 count = 0;
    pixCountPixels(mask, &count, nullptr);
    return count;
}

int fail(const char *what, const char *path)
{
    fprintf(stderr, "twoply_bench_real_pages: %s: %s\n", path, what);
    return 1;
}

int writeMask(PIX *mask, const char *path, int format)
{
    pixSetResolution(mask, pageDpi, pageDpi);
    const bool written = pixWrite(path, mask, format) == 0;
    pixDestroy(&mask);
    return written ? 0 : fail("cannot be written", path);
}

int cleanPage(const char *in, const char *out)
{
    PIX *gray = readGray(in);
    if (gray == nullptr)
        return fail("not an image", in);
    PIX *mask = pixThresholdToBinary(gray, cleanThreshold);
    pixDestroy(&gray);
    printf("%d\n", inkOf(mask));
    return writeMask(mask, out, IFF_PNM);
}

int scanPage(const char *in, const char *out, const char *seedText)
{
    PIX *gray = readGray(in);
    if (gray == nullptr)
        return fail("not an image", in);
    PIX *mask = scanLike(gray, strtoull(seedText, nullptr, 10));
    pixDestroy(&gray);
    return writeMask(mask, out, IFF_PNM);
}

int backgroundPage(const char *maskPath, const char *out)
{
    PIX *mask = pixRead(maskPath);
    if (mask == nullptr)
        return fail("not an image", maskPath);
    const unsigned width = static_cast<unsigned>(pixGetWidth(mask));
    const unsigned height = static_cast<unsigned>(pixGetHeight(mask));
    pixDestroy(&mask);
    FIBITMAP *picture = drawBackground(width, height);
    const bool saved =
        FreeImage_Save(FIF_JPEG, picture, out, JPEG_QUALITYGOOD) != 0;
    FreeImage_Unload(picture);
    return saved ? 0 : fail("cannot be written", out);
}

int g4Page(const char *maskPath, const char *out)
{
    PIX *mask = pixRead(maskPath);
    if (mask == nullptr || pixGetDepth(mask) != 1)
        return fail("not a 1-bit image", maskPath);
    return writeMask(mask, out, IFF_TIFF_G4);
}

int usage()
{
    fprintf(stderr, "usage: twoply_bench_real_pages clean GRAY OUT.pbm\n"
                    "       twoply_bench_real_pages scan GRAY OUT.pbm SEED\n"
                    "       twoply_bench_real_pages background MASK OUT.jpg\n"
                    "       twoply_bench_real_pages g4 MASK OUT.tif\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Leptonica's own warnings would interleave with the script's lines;
    // failures are reported here, by the status.
    setMsgSeverity(L_SEVERITY_ERROR);
    if (argc == 4 && strcmp(argv[1], "clean") == 0)
        return cleanPage(argv[2], argv[3]);
    if (argc == 5 && strcmp(argv[1], "scan") == 0)
        return scanPage(argv[2], argv[3], argv[4]);
    if (argc == 4 && strcmp(argv[1], "background") == 0)
        return backgroundPage(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "g4") == 0)
        return g4Page(argv[2], argv[3]);
    return usage();
}
