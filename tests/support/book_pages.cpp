/*
 * Draws small test pages whose masks are known exactly, and reads finished books back to compare.
 * drawPages turns each plan into an image, saves it, and takes the expected mask from the image in
 * memory, not from the file. expectPagesInOrder later holds page i + 1 of a book against entry i,
 * so the plans must stand in the book's page order. Resolution and background size come from
 * parsing djvudump's text instead. The masks rest on one rule of the drawing: paper is pure white
 * and ink never is, in each kind of image.
 */
#include "support/book_pages.h"

#include "support/djvu_tools.h"
#include "support/test_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <sys/stat.h>

// Cuts at the last dot only, so "a.b.png" gives "a.b"; a name without a dot comes back whole,
// since substr takes npos as "to the end".
std::string nameStem(const std::string &name)
{
    return name.substr(0, name.rfind('.'));
}

namespace
{

// A pattern that differs from page to page (seed) and leaves white around.
bool painted(unsigned x, unsigned y, unsigned seed)
{
    // The first term makes stripes whose width and slant follow the seed; the second adds a solid
    // block of 8 x 15 pixels that moves right by one with each seed. With seed 0, (10, 0) is ink
    // because 10 / 2 = 5, and (2, 0) stays white.
    return ((x / (2 + seed % 3)) + (y / 3) * (seed + 1)) % 5 == 0 ||
           (x > seed && x < seed + 9 && y > 4 && y < 20);
}

FIBITMAP *drawForeground(const PagePlan &plan, unsigned seed)
{
    static const PaletteColor inks[] = {
        {255, 255, 255}, {200, 20, 20}, {20, 40, 200}, {0, 0, 0}};
    FIBITMAP *image = nullptr;
    switch (plan.kind) {
    case bitonalMinIsBlack:
    case bitonalMinIsWhite:
        image =
            newBitonal(plan.width, plan.height, plan.kind == bitonalMinIsWhite);
        break;
    case grayLevels:
        image = newGray(plan.width, plan.height);
        break;
    case color24:
        image = newColor(plan.width, plan.height);
        // The loop below writes only the ink of a colour page, so its white has to be laid down
        // first; the other kinds set every pixel.
        fillColor(image, 255, 255, 255);
        break;
    case palette8:
    case palette4:
        image = newPaletted(plan.width, plan.height,
                            plan.kind == palette8 ? 8 : 4, inks, 4);
        break;
    }
    for (unsigned y = 0; y < plan.height; ++y)
        for (unsigned x = 0; x < plan.width; ++x) {
            const bool ink = painted(x, y, seed);
            switch (plan.kind) {
            case bitonalMinIsBlack: // 1 is white
                setBit(image, x, y, !ink);
                break;
            case bitonalMinIsWhite: // 1 is black
                setBit(image, x, y, ink);
                break;
            case grayLevels:
                // The remainder keeps gray ink at 199 or less, so it cannot meet the 255 of the
                // paper and drop out of the mask.
                setIndex(image, x, y, ink ? BYTE((x * 37 + y) % 200) : 255);
                break;
            case color24:
                // The constant 90 keeps ink from turning white whatever the other two channels
                // wrap to: at x = 30, 270 becomes 14.
                if (ink)
                    setColor(image, x, y, BYTE(x * 9), BYTE(y * 5), 90);
                break;
            case palette8:
            case palette4:
                // Ink takes entries 1 to 3 of inks, the coloured ones and black; entry 0 is the
                // white.
                setIndex(image, x, y, ink ? BYTE(1 + (x + y) % 3) : 0);
                break;
            }
        }
    if (plan.dpi != 0) {
        // FreeImage keeps resolution in dots per metre: 600 / 0.0254 is 23622.05, stored as 23622.
        const auto dotsPerMetre =
            static_cast<unsigned>(std::lround(plan.dpi / 0.0254));
        FreeImage_SetDotsPerMeterX(image, dotsPerMetre);
        FreeImage_SetDotsPerMeterY(image, dotsPerMetre);
    }
    return image;
}

} // namespace

std::vector<bool> paintedPixels(FIBITMAP *image)
{
    std::vector<bool> mask;
    for (const auto &pixel : pixelsFromTop(image))
        mask.push_back(
            !(pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255));
    return mask;
}

std::vector<DrawnPage> drawPages(const WorkDir &dir,
                                 const std::vector<PagePlan> &plans,
                                 const std::string &fg, const std::string &bg)
{
    for (const std::string &folder : {fg, bg})
        for (size_t slash = 0; slash != std::string::npos;) {
            // Makes parents before children: "a/b" gives "a", then, at npos, the whole "a/b". A
            // folder that already exists does no harm, as the result of mkdir is not looked at.
            slash = folder.find('/', slash + 1);
            mkdir(dir.file(folder.substr(0, slash)).c_str(), 0755);
        }
    std::vector<DrawnPage> pages;
    unsigned seed = 0;
    for (const PagePlan &plan : plans) {
        Image image(drawForeground(plan, seed++));
        const std::string name = plan.name;
        const bool tiff =
            name.size() > 4 && name.substr(name.size() - 4) == ".tif";
        EXPECT_FALSE(saveImage(image.get(), dir.file(fg), name,
                               tiff ? FIF_TIFF : FIF_PNG)
                         .empty());
        // The seed has already been raised for this page, so the reds start at 40; BYTE wraps
        // them, and the seventh page gets 280 - 256 = 24.
        const Rgb fill = {BYTE(40 * seed), 180, 220};
        // Stored before the background is considered, so that a page without one still keeps its
        // place in the sequence.
        pages.push_back({plan, paintedPixels(image.get()), fill});
        if (!plan.withBackground)
            continue;
        Image background(newColor(plan.width, plan.height));
        fillColor(background.get(), BYTE(fill.red), BYTE(fill.green),
                  BYTE(fill.blue));
        EXPECT_FALSE(saveImage(background.get(), dir.file(bg),
                               nameStem(name) + ".jpg", FIF_JPEG)
                         .empty());
    }
    return pages;
}

const std::vector<PagePlan> &mixedBook()
{
    static const std::vector<PagePlan> plans = {
        {"p1.png", bitonalMinIsBlack, true, 61, 40, 0},
        {"p2.png", bitonalMinIsWhite, true, 64, 33, 600},
        {"p3.png", grayLevels, true, 50, 47, 0},
        {"p4.png", color24, true, 77, 40, 0},
        {"p5.png", palette8, true, 45, 45, 0},
        {"p6.png", palette4, true, 52, 38, 0},
        {"p7.png", bitonalMinIsBlack, false, 70, 41, 0}, // foreground only
        {"p8.png", color24, false, 48, 36, 150},
        {"p9.tif", grayLevels, true, 39, 50, 0},
        {"p10.png", bitonalMinIsWhite, true, 66, 43, 0},
        {"p11.png", palette8, false, 57, 31, 0},
        {"p12.png", color24, true, 60, 60, 0},
    };
    return plans;
}

const std::vector<PagePlan> fivePages = {
    {"p1.png", bitonalMinIsBlack, true, 40, 30, 0},
    {"p2.png", grayLevels, true, 40, 30, 0},
    {"p3.png", color24, true, 40, 30, 0},
    {"p4.png", palette8, true, 40, 30, 0},
    {"p5.png", bitonalMinIsWhite, true, 40, 30, 0},
};

std::string pageFolderNameOf(size_t page)
{
    char name[24]; // the digits of any size_t
    // Six digits are the least, not the most: 7 gives "000007", while 1234567 keeps all its
    // digits.
    snprintf(name, sizeof name, "%06zu", page);
    return name;
}

std::vector<bool> decodedMask(const WorkDir &dir, const std::string &book,
                              int page, unsigned *width, unsigned *height)
{
    const Netpbm mask = decodeWithDdjvu(
        dir, book,
        {"-format=pbm", "-mode=mask", "-page=" + std::to_string(page)});
    if (!mask.ok)
        return {};
    *width = mask.width;
    *height = mask.height;
    return maskBits(mask);
}

void expectPagesInOrder(const WorkDir &dir, const std::string &book,
                        const std::vector<DrawnPage> &pages)
{
    for (size_t i = 0; i < pages.size(); ++i) {
        // decodedMask leaves both untouched when decoding fails, so the zeros make the size checks
        // fail as well as the mask check.
        unsigned width = 0, height = 0;
        const std::vector<bool> mask =
            decodedMask(dir, book, static_cast<int>(i + 1), &width, &height);
        EXPECT_EQ(width, pages[i].plan.width) << "page " << i + 1;
        EXPECT_EQ(height, pages[i].plan.height) << "page " << i + 1;
        EXPECT_TRUE(mask == pages[i].mask)
            << "page " << i + 1 << " (" << pages[i].plan.name
            << ") decodes to another mask";
    }
}

std::vector<PageInfo> pageInfos(const WorkDir &dir, const std::string &book)
{
    const ToolRun dump = runCommand(dir, "djvudump", {book});
    std::vector<PageInfo> infos;
    std::istringstream lines(dump.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t dpi = line.find(" dpi");
        if (line.find("INFO") != std::string::npos &&
            dpi != std::string::npos) {
            // In "v24, 300 dpi" the search runs back from the last digit to the space before 300,
            // and start is the 3 after it. std::stoi throws if no number stands there.
            const size_t start = line.rfind(' ', dpi - 1) + 1;
            infos.push_back({std::stoi(line.substr(start, dpi - start)), ""});
        }
        const size_t color = line.find("(color), ");
        // A background line belongs to the page of the latest INFO line, hence the need for one
        // before it. A page without such a line keeps an empty size; the 9 below is the length of
        // "(color), ".
        if (line.find("BG44") != std::string::npos &&
            color != std::string::npos && !infos.empty())
            infos.back().backgroundSize = line.substr(color + 9);
    }
    return infos;
}

int bookPageCount(const WorkDir &dir)
{
    // Tells a missing book (-1) from one in which no INFO line with a resolution is found (0).
    if (!pathExists(dir.file("book.djvu")))
        return -1;
    return static_cast<int>(pageInfos(dir, "book.djvu").size());
}
