// Draws a book of A4 pages at 300 dpi for the tests that run twoply-book
// on a batch system: FOLDER/foreground/pNNN.png, 1-bit, each page with
// lines of "words" of its own, and for every fifth page a colour
// background FOLDER/background/pNNN.jpg.
//
//   draw_book FOLDER PAGES
#include "support/test_images.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

constexpr unsigned a4Width = 2480; // 210 mm at 300 dpi
constexpr unsigned a4Height = 3508;
constexpr unsigned margin = 240;
constexpr unsigned lineHeight = 60;
constexpr unsigned inkHeight = 34;
constexpr int maxPages = 1000;

// A small generator, so that every page differs and every run draws the
// same book.
static unsigned nextRandom(unsigned *state)
{
    *state = *state * 1103515245u + 12345u;
    return (*state >> 16) & 0x7fff;
}

// Straight into the rows (the first pixel in a byte's high bit): a book of
// millions of pixels is drawn in a moment.
static void drawWord(FIBITMAP *page, unsigned x, unsigned y, unsigned width)
{
    const unsigned height = FreeImage_GetHeight(page);
    for (unsigned row = y; row < y + inkHeight; ++row) {
        BYTE *bits =
            FreeImage_GetScanLine(page, static_cast<int>(height - 1 - row));
        for (unsigned column = x; column < x + width; ++column)
            bits[column / 8] |= static_cast<BYTE>(0x80u >> (column % 8));
    }
}

static FIBITMAP *drawForeground(int number)
{
    FIBITMAP *page = newBitonal(a4Width, a4Height, true); // 1 is black
    unsigned state = static_cast<unsigned>(number) * 7919u + 1u;
    const unsigned lines = 20 + nextRandom(&state) % 30;
    for (unsigned line = 0; line < lines; ++line) {
        const unsigned y = margin + line * lineHeight;
        for (unsigned x = margin; x < a4Width - margin - 200;) {
            const unsigned width = 30 + nextRandom(&state) % 170;
            drawWord(page, x, y, width);
            x += width + 25 + nextRandom(&state) % 20;
        }
    }
    return page;
}

static FIBITMAP *drawBackground(int number)
{
    FIBITMAP *background = newColor(a4Width, a4Height);
    fillColor(background, static_cast<BYTE>(40 + number * 3), 190, 230);
    return background;
}

int main(int argc, char **argv)
{
    const int pages = argc == 3 ? atoi(argv[2]) : 0;
    if (pages < 1 || pages > maxPages) {
        fputs("usage: draw_book FOLDER PAGES (1 to 1000)\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string foregrounds = folder + "/foreground";
    const std::string backgrounds = folder + "/background";
    mkdir(folder.c_str(), 0755);
    mkdir(foregrounds.c_str(), 0755);
    mkdir(backgrounds.c_str(), 0755);
    for (int number = 1; number <= pages; ++number) {
        char stem[16];
        snprintf(stem, sizeof stem, "p%03d", number);
        Image foreground(drawForeground(number));
        if (saveImage(foreground.get(), foregrounds, std::string(stem) + ".png",
                      FIF_PNG, PNG_Z_BEST_SPEED)
                .empty())
            return 1;
        if (number % 5 != 0)
            continue;
        Image background(drawBackground(number));
        if (saveImage(background.get(), backgrounds, std::string(stem) + ".jpg",
                      FIF_JPEG)
                .empty())
            return 1;
    }
    return 0;
}
