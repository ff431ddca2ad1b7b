// twoply_bench_prose DIR COUNT: draws COUNT pages of prose (the OCR tests'
// page: about 300 words of DejaVu Sans at 11 points, A4 at 300 dpi) into
// DIR as p001.png, p002.png ...: 1-bit and 24-bit colour foregrounds in
// turn, as the book benchmark has them.
#include "support/text_page.h"

#include <FreeImage.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    const int count = argc == 3 ? atoi(argv[2]) : 0;
    if (count <= 0) {
        fprintf(stderr, "usage: twoply_bench_prose DIR COUNT\n");
        return 2;
    }
    const PageForm forms[] = {PageForm::bitonalMinIsWhite, PageForm::color};
    for (const PageForm form : forms) {
        ProsePage page = drawTextPage(sampleProse, form);
        for (int number = form == forms[0] ? 1 : 2; number <= count;
             number += 2) {
            char name[32];
            snprintf(name, sizeof name, "/p%03d.png", number);
            const std::string path = argv[1] + std::string(name);
            if (!FreeImage_Save(FIF_PNG, page.image, path.c_str(), 0)) {
                fprintf(stderr, "twoply_bench_prose: cannot write %s\n",
                        path.c_str());
                return 1;
            }
        }
        FreeImage_Unload(page.image);
    }
    return 0;
}
