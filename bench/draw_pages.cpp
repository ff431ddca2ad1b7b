// twoply_bench_pages DIR [PAGE...]: draws the benchmark pages into DIR as
// the files a user would hand to twoply: foregrounds as PNG, backgrounds
// (a photo-like picture of the foreground's size, as a 600 dpi scan gives
// it) as JPEG.  Without PAGE names, draws them all.
#include "bench/pages.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Backgrounds go out as JPEG, as photographs come; foregrounds as PNG.
bool isBackground(const NamedPage &page)
{
    return strncmp(page.name, "background", 10) == 0;
}

std::string fileNameOf(const NamedPage &page)
{
    return std::string(page.name) + (isBackground(page) ? ".jpg" : ".png");
}

bool wanted(const char *name, int argc, char **argv)
{
    if (argc <= 2)
        return true;
    for (int i = 2; i < argc; ++i)
        if (strcmp(argv[i], name) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: twoply_bench_pages DIR [PAGE...]\n");
        return 2;
    }
    int status = 0;
    for (unsigned i = 0; i < namedPageCount; ++i) {
        const NamedPage &page = namedPages[i];
        const std::string file = fileNameOf(page);
        if (!wanted(file.c_str(), argc, argv))
            continue;
        const std::string path = std::string(argv[1]) + "/" + file;
        FIBITMAP *image = page.draw();
        const bool saved = isBackground(page)
                               ? FreeImage_Save(FIF_JPEG, image, path.c_str(),
                                                JPEG_QUALITYGOOD)
                               : FreeImage_Save(FIF_PNG, image, path.c_str(),
                                                PNG_Z_BEST_SPEED);
        FreeImage_Unload(image);
        if (!saved) {
            fprintf(stderr, "twoply_bench_pages: cannot write %s\n",
                    path.c_str());
            status = 1;
        }
    }
    return status;
}
