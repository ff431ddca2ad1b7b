// twoply_bench_contact_sheet: lays images side by side, a row for every
// COLUMNS of them, each scaled to one width, into one PNG.
//
//   twoply_bench_contact_sheet OUT.png COLUMNS WIDTH IMAGE...
//
// Any image Leptonica reads (PNG, JPEG, PNM, TIFF) is taken.  The sheet is
// written with a palette of 256 colours (Leptonica's median cut), which
// keeps the file a fraction of its 24-bit size for a picture in a README.
#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s OUT.png COLUMNS WIDTH IMAGE...\n", argv[0]);
        return 2;
    }
    const int columns = atoi(argv[2]);
    const int width = atoi(argv[3]);
    if (columns < 1 || width < 16) {
        fprintf(stderr, "%s: COLUMNS must be positive, WIDTH at least 16\n",
                argv[0]);
        return 2;
    }
    PIXA *tiles = pixaCreate(argc - 4);
    for (int i = 4; i < argc; ++i) {
        PIX *image = pixRead(argv[i]);
        if (image == nullptr) {
            fprintf(stderr, "%s: %s cannot be read\n", argv[0], argv[i]);
            pixaDestroy(&tiles);
            return 1;
        }
        PIX *color = pixConvertTo32(image);
        pixDestroy(&image);
        pixaAddPix(tiles, color, L_INSERT);
    }
    PIX *sheet = pixaDisplayTiledAndScaled(tiles, 32, width, columns, 0, 8, 2);
    PIX *few = sheet != nullptr ? pixMedianCutQuant(sheet, 0) : nullptr;
    const bool written = few != nullptr && pixWrite(argv[1], few, IFF_PNG) == 0;
    pixDestroy(&few);
    pixDestroy(&sheet);
    pixaDestroy(&tiles);
    if (!written)
        fprintf(stderr, "%s: %s cannot be written\n", argv[0], argv[1]);
    return written ? 0 : 1;
}
