// Page titles for a book (--page-titles): a rule of ranges and styles,
// such as "1=Cover,2-9=i,10-=1", that names the pages viewers show in their
// page box in place of the page numbers.
#ifndef TWOPLY_BOOK_PAGES_PAGE_TITLES_H
#define TWOPLY_BOOK_PAGES_PAGE_TITLES_H

#include "book/pages/page_list.h"

#include <cstddef>
#include <vector>

// "page" for one, "pages" for any other count, as every line that counts
// pages prints it.
const char *pagesWord(size_t count);

// Checks a rule: ranges FIRST, FIRST-LAST or FIRST- of pages from 1, each
// with =STYLE, joined by commas, no page in two ranges.  STYLE is "i" or
// "I" (roman numerals from one), a number (counting from it, within int's
// range), or any other line of UTF-8 text (that title on every page of the
// range).  On refusal, why holds one line: the rule's part at fault, its
// control characters escaped, and why.
bool checkPageTitles(const char *rule, std::string *why);

// Gives the pages the rule's titles, counted in book order from 1; pages
// that have a title of their own (from a list) keep it.  False with why
// when a range reaches past the last page.
bool applyPageTitles(const char *rule, std::vector<BookPage> *pages,
                     std::string *why);

// The number in roman numerals, lower case or upper ("xiv", "XIV").
std::string romanNumeral(unsigned number, bool upper);

#endif
