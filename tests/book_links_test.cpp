// The book's bookmarks as a reader follows them: the outline is read
// through DjVuLibre's decoding library and each link resolved with
// ddjvu_document_search_pageno, which takes a page's id, its name, its
// title and only then its number.  Books with page titles that are
// numbers, titles that are other pages' names, pages left out, --pages,
// and pages whose names the book had to tell apart.
#include "launch/files.h"
#include "support/djvu_tools.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <libdjvu/ddjvuapi.h>
#include <libdjvu/miniexp.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// A bitonal page with a bar of ink `bar` pixels from the left, so that
// every page of a book can be told by its mask.
FIBITMAP *barPage(unsigned bar)
{
    FIBITMAP *image = newBitonal(40, 30, false);
    for (unsigned y = 0; y < 30; ++y)
        for (unsigned x = 0; x < 40; ++x)
            setBit(image, x, y, !(x >= bar && x < bar + 2));
    return image;
}

void savePng(const WorkDir &dir, const std::string &name, unsigned bar)
{
    mkdir(dir.file("fg").c_str(), 0755);
    Image page(barPage(bar));
    ASSERT_FALSE(saveImage(page.get(), dir.file("fg"), name, FIF_PNG).empty());
}

void saveTiffPages(const WorkDir &dir, const std::string &name,
                   const std::vector<unsigned> &bars)
{
    mkdir(dir.file("fg").c_str(), 0755);
    FIMULTIBITMAP *file = FreeImage_OpenMultiBitmap(
        FIF_TIFF, dir.file("fg/" + name).c_str(), TRUE, FALSE, TRUE, 0);
    ASSERT_NE(file, nullptr);
    for (const unsigned bar : bars) {
        FIBITMAP *page = barPage(bar);
        FreeImage_AppendPage(file, page);
        FreeImage_Unload(page);
    }
    ASSERT_TRUE(FreeImage_CloseMultiBitmap(file, 0));
}

// The column of the first ink of page n's mask (from 1); -1 when none.
int decodedBar(const WorkDir &dir, int page)
{
    const Netpbm mask = decodeWithDdjvu(
        dir, "book.djvu",
        {"-format=pbm", "-mode=mask", "-page=" + std::to_string(page)});
    for (unsigned x = 0; mask.ok && x < mask.width; ++x)
        if (maskBit(mask, x, 0))
            return static_cast<int>(x);
    return -1;
}

struct Bookmark {
    std::string title;
    std::string link;
    int page; // as the reader resolves the link, from 1; 0: nowhere
};

void drainMessages(ddjvu_context_t *context)
{
    while (ddjvu_message_peek(context) != nullptr)
        ddjvu_message_pop(context);
}

// Each entry of the outline, depth first, with what its link resolves to.
void collectBookmarks(ddjvu_document_t *document, miniexp_t entries,
                      std::vector<Bookmark> *bookmarks)
{
    for (; miniexp_consp(entries); entries = miniexp_cdr(entries)) {
        const miniexp_t entry = miniexp_car(entries);
        const char *title = miniexp_to_str(miniexp_car(entry));
        const char *link = miniexp_to_str(miniexp_cadr(entry));
        Bookmark bookmark = {title != nullptr ? title : "",
                             link != nullptr ? link : "", 0};
        // Readers take a link of "#..." as a page of this document, and
        // look up what follows the '#'.
        if (bookmark.link.size() > 1 && bookmark.link[0] == '#')
            bookmark.page = ddjvu_document_search_pageno(
                                document, bookmark.link.c_str() + 1) +
                            1;
        bookmarks->push_back(bookmark);
        collectBookmarks(document, miniexp_cddr(entry), bookmarks);
    }
}

// The book's bookmarks as a reader sees them; none when it has no outline
// or cannot be read (which fails the test).
std::vector<Bookmark> readerBookmarks(const std::string &book)
{
    std::vector<Bookmark> bookmarks;
    ddjvu_context_t *context = ddjvu_context_create("book_links_test");
    ddjvu_document_t *document =
        ddjvu_document_create_by_filename_utf8(context, book.c_str(), TRUE);
    EXPECT_NE(document, nullptr) << book;
    if (document == nullptr) {
        ddjvu_context_release(context);
        return bookmarks;
    }
    while (!ddjvu_document_decoding_done(document)) {
        ddjvu_message_wait(context);
        drainMessages(context);
    }
    EXPECT_FALSE(ddjvu_document_decoding_error(document)) << book;
    miniexp_t outline;
    while ((outline = ddjvu_document_get_outline(document)) == miniexp_dummy) {
        ddjvu_message_wait(context);
        drainMessages(context);
    }
    if (miniexp_consp(outline) &&
        miniexp_car(outline) == miniexp_symbol("bookmarks"))
        collectBookmarks(document, miniexp_cdr(outline), &bookmarks);
    ddjvu_miniexp_release(document, outline);
    ddjvu_document_release(document);
    ddjvu_context_release(context);
    return bookmarks;
}

// "Title -> page" a line, as the outline's entries open their pages.
std::string openedPages(const std::vector<Bookmark> &bookmarks)
{
    std::string text;
    for (const Bookmark &bookmark : bookmarks)
        text += bookmark.title + " -> " + std::to_string(bookmark.page) + "\n";
    return text;
}

// ---- links ------------------------------------------------------------------

// Twelve pages p1.png to p12.png, the bar of page n at n; p5.png fails to
// load where a case asks for a page left out.
TEST(BookLinks, EveryBookmarkOpensItsPageAsAReaderResolvesIt)
{
    REQUIRE_DJVU_TOOLS();
    const std::string outline = "Cover 1\n"
                                "Contents 3\n"
                                "Part One 5\n"
                                "  Chapter 1 10\n"
                                "  Chapter 2 11\n"
                                "Index 12\n";
    const struct {
        const char *what;
        std::vector<std::string> arguments;
        bool pageFiveFails;
        std::string outline;
        // Each bookmark's page as the bar it shows: which page it opens.
        std::vector<int> bars;
    } cases[] = {
        {"no titles", {}, false, outline, {1, 3, 5, 10, 11, 12}},
        // README's recipe: pages 10 on are titled 1, 2, 3, so "#1" would
        // open page 10.
        {"front matter in roman numerals",
         {"--page-titles", "1=Cover,2-9=i,10-=1"},
         false,
         outline,
         {1, 3, 5, 10, 11, 12}},
        {"titles counted from 3",
         {"--page-titles", "1-=3"},
         false,
         outline,
         {1, 3, 5, 10, 11, 12}},
        // A title that is another page's name is still not that page.
        {"titles that are page names",
         {"--page-titles", "1-12=p12.djvu"},
         false,
         outline,
         {1, 3, 5, 10, 11, 12}},
        // The bookmark of the page left out leads to the page after it.
        {"a page left out",
         {"-k", "--page-titles", "1=Cover,2-9=i,10-=1"},
         true,
         outline,
         {1, 3, 6, 10, 11, 12}},
        // Bookmarks count the pages of the part made, not of the whole.
        {"pages 3 to 12",
         {"--pages", "3-12", "--page-titles", "1=Cover,2-9=i,10-=1"},
         false,
         "Contents 1\nChapter 1 8\nIndex 10\n",
         {3, 10, 12}},
        // A book of one page is bundled by djvused, which keeps its id.
        {"one page",
         {"--pages", "7-7", "--page-titles", "1-=1"},
         false,
         "Seven 1\n",
         {7}},
#ifdef TWOPLY_LOSSY_BUILT
        // Shared shapes add dictionaries to the bundle beside the pages.
        {"shapes shared",
         {"--lossy", "--page-titles", "1=Cover,2-9=i,10-=1"},
         false,
         outline,
         {1, 3, 5, 10, 11, 12}},
#endif
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.what);
        WorkDir dir;
        for (unsigned page = 1; page <= 12; ++page)
            savePng(dir, "p" + std::to_string(page) + ".png", page);
        if (test.pageFiveFails)
            writeFile(dir.file("fg/p5.png"), "not an image");
        writeFile(dir.file("outline.txt"), test.outline);
        std::vector<std::string> arguments = test.arguments;
        arguments.insert(arguments.end(),
                         {"--outline", "outline.txt", "-o", "book.djvu", "fg"});
        const ToolRun run = runBook(dir, arguments);
        ASSERT_EQ(run.status, test.pageFiveFails ? 1 : 0) << run.err;
        const std::vector<Bookmark> bookmarks =
            readerBookmarks(dir.file("book.djvu"));
        ASSERT_EQ(bookmarks.size(), test.bars.size()) << openedPages(bookmarks);
        for (size_t i = 0; i < bookmarks.size(); ++i)
            EXPECT_EQ(decodedBar(dir, bookmarks[i].page), test.bars[i])
                << bookmarks[i].title << " " << bookmarks[i].link << "\n"
                << openedPages(bookmarks);
    }
}

// Pages whose names clash are told apart before the book is made, so that
// each bookmark still opens its own page: scan-2.png comes first in the
// folder's order and keeps its name, the second page of scan.tif gets its
// page number behind its own.
TEST(BookLinks, PagesOfOneNameKeepApartAndTheirBookmarksOpenThem)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    savePng(dir, "scan-2.png", 1);
    saveTiffPages(dir, "scan.tif", {5, 10, 15});
    writeFile(dir.file("outline.txt"), "Plate 1\nScan one 2\nScan two 3\n"
                                       "Scan three 4\n");
    const ToolRun run =
        runBook(dir, {"--outline", "outline.txt", "--page-titles", "1-=2", "-o",
                      "book.djvu", "fg"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(bookPageNames(dir, "book.djvu"),
              (std::vector<std::string>{"scan-2.djvu", "scan-1.djvu",
                                        "scan-2-3.djvu", "scan-3.djvu"}));
    const std::vector<Bookmark> bookmarks =
        readerBookmarks(dir.file("book.djvu"));
    ASSERT_EQ(bookmarks.size(), 4u) << openedPages(bookmarks);
    const int bars[] = {1, 5, 10, 15};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(decodedBar(dir, bookmarks[i].page), bars[i])
            << openedPages(bookmarks);
}

} // namespace
