// twoply_bench_crafted DIR: writes into DIR small files whose headers
// declare images twoply refuses, an ordinary page and background to go with
// them, and prints one line per crafted file:
//
//   <file> <bytes> <declared width> <declared height> <role>
//
// role is "foreground" or "background": the side the file is given on.
#include "launch/files.h"
#include "support/crafted_images.h"

#include <FreeImage.h>

#include <cstdio>
#include <string>

namespace
{

struct Crafted {
    const char *name;
    std::string bytes;
    unsigned width, height;
    const char *role;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: twoply_bench_crafted DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const Crafted files[] = {
        {"huge.tif", craftedTiff(1u << 30, 32), 1u << 30, 32, "foreground"},
        {"huge-back.tif", craftedTiff(1u << 30, 32), 1u << 30, 32,
         "background"},
        {"huge.bmp", craftedBmp(40000, -40000), 40000, 40000, "foreground"},
        {"odd.png", craftedPng(33025, 32513), 33025, 32513, "foreground"},
        {"wide.png", craftedPng(65536, 1), 65536, 1, "foreground"},
        {"huge.gif", craftedGif(8, 8, 65535, 65535), 65535, 65535,
         "foreground"},
        {"huge.wbmp", craftedWbmp(65535, 65535), 65535, 65535, "foreground"},
        {"huge.dds", craftedDds(65535, 65535), 65535, 65535, "foreground"},
        {"huge.sgi", craftedSgi(65535, 65535), 65535, 65535, "background"},
        {"huge.iff", craftedIff(65535, 65535), 65535, 65535, "foreground"},
        {"huge.mng", craftedMng(65535, 65535), 65535, 65535, "foreground"},
        {"odd.jp2", craftedJp2(33025, 32513), 33025, 32513, "foreground"},
    };
    for (const Crafted &file : files) {
        if (!writeWholeFile(dir + "/" + file.name, file.bytes)) {
            perror(file.name);
            return 1;
        }
        printf("%s %zu %u %u %s\n", file.name, file.bytes.size(), file.width,
               file.height, file.role);
    }
    // A small page and its background, for the ordinary run beside them.
    FIBITMAP *page = FreeImage_Allocate(25, 13, 1);
    RGBQUAD *palette = FreeImage_GetPalette(page);
    palette[0] = RGBQUAD{255, 255, 255, 0};
    palette[1] = RGBQUAD{0, 0, 0, 0};
    FIBITMAP *back = FreeImage_Allocate(30, 20, 24);
    const bool saved =
        FreeImage_Save(FIF_PNG, page, (dir + "/page.png").c_str(), 0) &&
        FreeImage_Save(FIF_PNG, back, (dir + "/back.png").c_str(), 0);
    FreeImage_Unload(page);
    FreeImage_Unload(back);
    if (!saved) {
        fprintf(stderr, "twoply_bench_crafted: cannot save the page\n");
        return 1;
    }
    return 0;
}
