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

struct PageFile {
    const char *name;
    FIBITMAP *(*draw)();
};

FIBITMAP *textQuarter()
{
    return drawTextPage(quarterPage);
}
FIBITMAP *textA4()
{
    return drawTextPage(a4Page);
}
FIBITMAP *text4x()
{
    return drawTextPage(quadruplePage);
}
FIBITMAP *grayA4()
{
    return drawGrayPage(a4Page);
}
FIBITMAP *colourQuarter()
{
    return drawColourPage(quarterPage);
}
FIBITMAP *colourA4()
{
    return drawColourPage(a4Page);
}
FIBITMAP *colour4x()
{
    return drawColourPage(quadruplePage);
}
FIBITMAP *runs4079A4()
{
    return drawRunsPage(a4Page, 4079);
}
FIBITMAP *runs2A4()
{
    return drawRunsPage(a4Page, 2);
}
FIBITMAP *backgroundQuarter()
{
    return drawBackground(quarterPage.width, quarterPage.height);
}
FIBITMAP *backgroundA4()
{
    return drawBackground(a4Page.width, a4Page.height);
}
FIBITMAP *background4x()
{
    return drawBackground(quadruplePage.width, quadruplePage.height);
}

const PageFile pageFiles[] = {
    {"text-quarter.png", textQuarter},
    {"text-a4.png", textA4},
    {"text-4x.png", text4x},
    {"gray-a4.png", grayA4},
    {"colour-quarter.png", colourQuarter},
    {"colour-a4.png", colourA4},
    {"colour-4x.png", colour4x},
    {"runs4079-a4.png", runs4079A4},
    {"runs2-a4.png", runs2A4},
    {"background-quarter.jpg", backgroundQuarter},
    {"background-a4.jpg", backgroundA4},
    {"background-4x.jpg", background4x},
};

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
    for (const PageFile &page : pageFiles) {
        if (!wanted(page.name, argc, argv))
            continue;
        const std::string path = std::string(argv[1]) + "/" + page.name;
        FIBITMAP *image = page.draw();
        const bool isJpeg = strstr(page.name, ".jpg") != nullptr;
        const bool saved = isJpeg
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
