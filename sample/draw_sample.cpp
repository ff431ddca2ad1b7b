// Draws the sample page twoply ships: a 1-bit foreground (a title in block
// letters over lines of text-like bars and a frame) and a colour background
// (a soft gradient with a sun), written as page.png and background.jpg.
#include <FreeImage.h>

#include <cstdio>
#include <cstring>

namespace
{

constexpr unsigned pageWidth = 1275; // letter size at 150 dpi
constexpr unsigned pageHeight = 1650;

// 5 x 7 glyphs, one byte a row, bit 4 the leftmost pixel.
struct Glyph {
    char letter;
    // Rows run from the top down, and only bits 4 to 0 count: 0x1F fills all five pixels, 0x04
    // just the middle one.
    unsigned char rows[7];
};
constexpr Glyph glyphs[] = {
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
};

// Row 0 is the top of the page; FreeImage stores rows bottom-up.
void setBlack(FIBITMAP *page, unsigned x, unsigned y)
{
    // Being unsigned, a coordinate that wrapped below 0 is dropped here too, so no scan line
    // outside the bitmap is touched.
    if (x >= pageWidth || y >= pageHeight)
        return;
    BYTE *row = FreeImage_GetScanLine(page, pageHeight - 1 - y);
    // Black is palette index 0, so painting clears a bit. Pixel x = 10 lies in byte 1 under the
    // mask 0x20.
    row[x >> 3] &= static_cast<BYTE>(~(0x80 >> (x & 7)));
}

void fillBox(FIBITMAP *page, unsigned left, unsigned top, unsigned width,
             unsigned height)
{
    for (unsigned y = top; y < top + height; ++y)
        for (unsigned x = left; x < left + width; ++x)
            setBlack(page, x, y);
}

void drawTitle(FIBITMAP *page, const char *text, unsigned left, unsigned top,
               unsigned scale)
{
    for (unsigned i = 0; text[i] != '\0'; ++i)
        for (const Glyph &glyph : glyphs) {
            if (glyph.letter != text[i])
                continue;
            // A letter takes 6 columns, 5 drawn and 1 blank. At left 120 and scale 30, letter i
            // starts at 120 + 180 * i, so the sixth ends before column 1170.
            for (unsigned gy = 0; gy < 7; ++gy)
                for (unsigned gx = 0; gx < 5; ++gx)
                    if (glyph.rows[gy] >> (4 - gx) & 1)
                        fillBox(page, left + (i * 6 + gx) * scale,
                                top + gy * scale, scale, scale);
        }
}

// Bars of word-like lengths from a fixed sequence, so the page is the same
// on every machine.
void drawTextLines(FIBITMAP *page)
{
    unsigned seed = 12345;
    for (unsigned line = 0; line < 40; ++line) {
        const unsigned top = 420 + line * 28;
        unsigned x = 120;
        // A bar starts at column 1114 at the latest and is at most 109 wide, so it ends by column
        // 1222, inside the page.
        while (x < pageWidth - 160) {
            // Unsigned arithmetic wraps on overflow by definition, which the sequence relies on.
            seed = seed * 1103515245u + 12345u;
            // Widths run from 20 to 109. The upper bits are taken because the low bits of such a
            // generator repeat after short periods.
            const unsigned word = 20 + (seed >> 16) % 90;
            fillBox(page, x, top, word, 14);
            x += word + 14;
        }
    }
}

FIBITMAP *drawForeground()
{
    FIBITMAP *page = FreeImage_Allocate(pageWidth, pageHeight, 1);
    if (page == nullptr)
        return nullptr;
    RGBQUAD *palette = FreeImage_GetPalette(page);
    palette[0] = RGBQUAD{0, 0, 0, 0};
    palette[1] = RGBQUAD{255, 255, 255, 0};
    // Every bit is set to index 1, white, before anything is drawn, since the drawing calls can
    // only turn pixels black.
    for (unsigned y = 0; y < pageHeight; ++y)
        memset(FreeImage_GetScanLine(page, y), 0xFF, FreeImage_GetPitch(page));
    fillBox(page, 60, 60, pageWidth - 120, 6);
    fillBox(page, 60, pageHeight - 66, pageWidth - 120, 6);
    drawTitle(page, "TWOPLY", 120, 140, 30);
    drawTextLines(page);
    return page;
}

FIBITMAP *drawBackground()
{
    // A third of the page on each side (1275 / 3 and 1650 / 3), a reduction the encoder accepts.
    const unsigned width = 425, height = 550;
    FIBITMAP *picture = FreeImage_Allocate(width, height, 24);
    if (picture == nullptr)
        return nullptr;
    for (unsigned y = 0; y < height; ++y) {
        BYTE *row = FreeImage_GetScanLine(picture, height - 1 - y);
        for (unsigned x = 0; x < width; ++x) {
            // The cast comes before the subtraction, as unsigned values would wrap left of the
            // sun's centre.
            const int dx = static_cast<int>(x) - 330;
            const int dy = static_cast<int>(y) - 90;
            const bool sun = dx * dx + dy * dy < 50 * 50;
            BYTE *pixel = row + x * 3;
            // The gradients stay within a byte: red climbs from 150 to 249, green from 190 to 249,
            // and blue falls from 250 to 131.
            pixel[FI_RGBA_RED] =
                sun ? 255 : static_cast<BYTE>(150 + y * 100 / height);
            pixel[FI_RGBA_GREEN] =
                sun ? 210 : static_cast<BYTE>(190 + x * 60 / width);
            pixel[FI_RGBA_BLUE] =
                sun ? 60 : static_cast<BYTE>(250 - y * 120 / height);
        }
    }
    return picture;
}

bool saveImage(FREE_IMAGE_FORMAT format, FIBITMAP *image, const char *dir,
               const char *name, int flags)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    // A null image, from a failed allocation, skips the save and is reported like a failed write.
    const bool saved =
        image != nullptr && FreeImage_Save(format, image, path, flags);
    if (!saved)
        fprintf(stderr, "twoply_sample: cannot write %s\n", path);
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fputs("usage: twoply_sample <directory>\n", stderr);
        return 2;
    }
    FIBITMAP *foreground = drawForeground();
    FIBITMAP *background = drawBackground();
    // The background is not attempted once the page has failed, but both images are still released
    // below.
    const bool saved = saveImage(FIF_PNG, foreground, argv[1], "page.png", 0) &&
                       saveImage(FIF_JPEG, background, argv[1],
                                 "background.jpg", JPEG_QUALITYGOOD);
    if (foreground != nullptr)
        FreeImage_Unload(foreground);
    if (background != nullptr)
        FreeImage_Unload(background);
    return saved ? 0 : 1;
}
