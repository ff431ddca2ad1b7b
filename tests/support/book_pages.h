// The pages of the book tests, each with the picture its mask must decode
// to, and the book read back with the DjVu tools.
#ifndef TWOPLY_TESTS_SUPPORT_BOOK_PAGES_H
#define TWOPLY_TESTS_SUPPORT_BOOK_PAGES_H

#include "support/tool_run.h"

#include <FreeImage.h>

#include <string>
#include <vector>

// The file name without its extension.
std::string nameStem(const std::string &name);

// Every kind of foreground twoply takes, each with its own picture, and
// whether its page has a background.
enum PageKind {
    bitonalMinIsBlack,
    bitonalMinIsWhite,
    grayLevels,
    color24,
    palette8,
    palette4,
};

struct PagePlan {
    const char *name; // file name of the foreground
    PageKind kind;
    bool withBackground;
    unsigned width;
    unsigned height;
    unsigned dpi; // stored in the foreground; 0: none
};

// Every pixel that is not white, rows from the top: what a page's mask
// must be.
std::vector<bool> paintedPixels(FIBITMAP *image);

struct Rgb {
    int red, green, blue;
};

struct DrawnPage {
    PagePlan plan;
    std::vector<bool> mask;
    Rgb background; // the colour its background is filled with
};

// Draws the pages into dir/fg and dir/bg (backgrounds as JPEG, of the

// Draws the pages into dir/fg and dir/bg (backgrounds as JPEG, of the
// foreground's size).
std::vector<DrawnPage> drawPages(const WorkDir &dir,
                                 const std::vector<PagePlan> &plans,
                                 const std::string &fg = "fg",
                                 const std::string &bg = "bg");

// A dozen small pages of every kind; their file names sort naturally into
// this order (p2 before p10), not in byte order.
const std::vector<PagePlan> &mixedBook();
// Five pages of 40 x 30, p1 to p5, each with a background.
extern const std::vector<PagePlan> fivePages;

// The folder the encoder runs in for the page numbered from 1 in the run:
// every page works under plain names in a folder of its own.
std::string pageFolderNameOf(size_t page);

// Page n's mask as ddjvu decodes it: its painted pixels, rows from the top.
std::vector<bool> decodedMask(const WorkDir &dir, const std::string &book,
                              int page, unsigned *width, unsigned *height);
// Every page of the book decodes to the mask of the page drawn, in order.
void expectPagesInOrder(const WorkDir &dir, const std::string &book,
                        const std::vector<DrawnPage> &pages);

// Resolution and background size of every page, from djvudump's lines
// "INFO ... DjVu 61x40, v24, 300 dpi" and "BG44 ... (color), 21x14".
struct PageInfo {
    int dpi;
    std::string backgroundSize;
};
std::vector<PageInfo> pageInfos(const WorkDir &dir, const std::string &book);
// The pages of dir/book.djvu; -1 when there is no book.
int bookPageCount(const WorkDir &dir);

#endif
