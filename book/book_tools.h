// The DjVuLibre programs a book is made with, found on the search path
// before any work (Debian's djvulibre-bin holds all three).
#ifndef TWOPLY_BOOK_BOOK_TOOLS_H
#define TWOPLY_BOOK_BOOK_TOOLS_H

#include <string>

struct BookTools {
    std::string encoder; // csepdjvu
    std::string joiner;  // djvm
    std::string editor;  // djvused
};

#endif
