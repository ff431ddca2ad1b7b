// The hidden text of DjVu pages as the tests handle it: words with their
// boxes, read back from djvutxt and djvused's print-txt, and the writer's
// page records allocated for a test.
#ifndef TWOPLY_TESTS_SUPPORT_HIDDEN_TEXT_H
#define TWOPLY_TESTS_SUPPORT_HIDDEN_TEXT_H

#include "book/text/djvu_text.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// A rectangle in image pixels from the top left, right and bottom
// exclusive.
struct PixelBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct PlacedWord {
    std::string text;
    PixelBox box;
};

struct FreeDeleter {
    void operator()(void *memory) const
    {
        free(memory);
    }
};
using PageTextPtr = std::unique_ptr<PageText, FreeDeleter>;

// An empty page record of that size, as the writer starts it.
PageTextPtr newPageText(int width, int height);
// The words of a page record with their boxes, in the record's order.
std::vector<PlacedWord> wordsOf(const PageText &page);

// The words of djvutxt's output: runs of bytes above the blank, which
// separate them like the control characters ending lines and zones.
std::vector<std::string> plainWords(const std::string &text);

// The words of a page as djvused's print-txt prints it, with their boxes
// turned back to the top-left origin of a page of the given height.
std::vector<PlacedWord> printedWords(const std::string &printed,
                                     int pageHeight);

#endif
