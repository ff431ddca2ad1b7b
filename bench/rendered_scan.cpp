// twoply_bench_rendered_scan: makes a page rendered from a document into a
// plain colour scan whose text is known.
//
//   twoply_bench_rendered_scan RENDER PHOTO OUT.png SEED
//
// RENDER is a page pdftoppm -r 300 wrote in colour.  The paper is tinted
// cream, the ink of the page's top eighth (a heading, as rubrics are)
// turned dark red, PHOTO scaled into a box of the page's right half, and
// a scanner's grain and softness laid over it all; OUT is written at
// 300 dpi.  The same SEED gives the same pixels on every machine.
#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstdlib>

namespace
{

constexpr int renderDpi = 300;
// Paper as cream as an old book's, in 0xRRGGBB00.
constexpr l_uint32 creamPaper = 0xf3e8ca00;
// The heading's red, for ink darker than half gray.
constexpr int headingRed[3] = {168, 28, 24};
constexpr int inkLevel = 128;
// The photo: this share of the page's width, at this place.
constexpr float photoWidthShare = 0.42f;
constexpr float photoLeftShare = 0.52f;
constexpr float photoTopShare = 0.40f;
// A scanner's sensor grain, in gray levels.
constexpr float grainLevels = 5;

void redHeading(PIX *page)
{
    const int width = pixGetWidth(page);
    const int band = pixGetHeight(page) / 8;
    for (int y = 0; y < band; ++y)
        for (int x = 0; x < width; ++x) {
            l_int32 red, green, blue;
            pixGetRGBPixel(page, x, y, &red, &green, &blue);
            const int luminance = (red * 3 + green * 6 + blue) / 10;
            if (luminance >= inkLevel)
                continue;
            // The stroke's darkness kept, its colour red.
            const int dark = 255 - luminance;
            pixSetRGBPixel(page, x, y, 255 - dark * (255 - headingRed[0]) / 255,
                           255 - dark * (255 - headingRed[1]) / 255,
                           255 - dark * (255 - headingRed[2]) / 255);
        }
}

bool pastePhoto(PIX *page, const char *path)
{
    PIX *read = pixRead(path);
    PIX *photo = read ? pixConvertTo32(read) : nullptr;
    pixDestroy(&read);
    if (photo == nullptr)
        return false;
    const int width = static_cast<int>(pixGetWidth(page) * photoWidthShare);
    PIX *scaled = pixScaleToSize(photo, width, 0);
    pixDestroy(&photo);
    if (scaled == nullptr)
        return false;
    pixRasterop(page, static_cast<int>(pixGetWidth(page) * photoLeftShare),
                static_cast<int>(pixGetHeight(page) * photoTopShare), width,
                pixGetHeight(scaled), PIX_SRC, scaled, 0, 0);
    pixDestroy(&scaled);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s RENDER PHOTO OUT.png SEED\n", argv[0]);
        return 2;
    }
    srand(static_cast<unsigned>(strtoul(argv[4], nullptr, 10)));
    PIX *read = pixRead(argv[1]);
    PIX *page = read ? pixConvertTo32(read) : nullptr;
    pixDestroy(&read);
    if (page == nullptr) {
        fprintf(stderr, "%s: %s cannot be read\n", argv[0], argv[1]);
        return 1;
    }
    redHeading(page);
    pixMultiplyByColor(page, page, nullptr, creamPaper);
    if (!pastePhoto(page, argv[2])) {
        fprintf(stderr, "%s: %s cannot be read\n", argv[0], argv[2]);
        pixDestroy(&page);
        return 1;
    }
    PIX *grain = pixAddGaussianNoise(page, grainLevels);
    PIX *soft = grain ? pixBlockconv(grain, 1, 1) : nullptr;
    const bool written = soft != nullptr &&
                         pixSetResolution(soft, renderDpi, renderDpi) == 0 &&
                         pixWrite(argv[3], soft, IFF_PNG) == 0;
    pixDestroy(&soft);
    pixDestroy(&grain);
    pixDestroy(&page);
    if (!written)
        fprintf(stderr, "%s: %s cannot be written\n", argv[0], argv[3]);
    return written ? 0 : 1;
}
