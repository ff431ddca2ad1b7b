// twoply_bench_text_book DIR COUNT: draws COUNT 1-bit pages of prose (DejaVu
// Sans at 11 points, A4 at 300 dpi) into DIR as p001.png, p002.png ...,
// each page the sample's words from a place of its own, so that the pages
// share letters but not their text, as the pages of a book do.
#include "support/text_page.h"

#include <FreeImage.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// The sample's words from the start'th on, round to the start again, in
// paragraphs of 60 words.
static std::string wordsFrom(const std::vector<std::string> &words,
                             size_t start)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        text += words[(start + i) % words.size()];
        text += (i + 1) % 60 == 0 ? "\n\n" : " ";
    }
    return text;
}

int main(int argc, char **argv)
{
    const int count = argc == 3 ? atoi(argv[2]) : 0;
    if (count <= 0) {
        fprintf(stderr, "usage: twoply_bench_text_book DIR COUNT\n");
        return 2;
    }
    std::vector<std::string> words;
    std::istringstream sample(sampleProse);
    for (std::string word; sample >> word;)
        words.push_back(word);
    for (int number = 1; number <= count; ++number) {
        ProsePage page =
            drawTextPage(wordsFrom(words, static_cast<size_t>(number) * 37),
                         PageForm::bitonalMinIsWhite);
        char name[32];
        snprintf(name, sizeof name, "/p%03d.png", number);
        const std::string path = argv[1] + std::string(name);
        const bool saved =
            FreeImage_Save(FIF_PNG, page.image, path.c_str(), 0) != 0;
        FreeImage_Unload(page.image);
        if (!saved) {
            fprintf(stderr, "twoply_bench_text_book: cannot write %s\n",
                    path.c_str());
            return 1;
        }
    }
    return 0;
}
