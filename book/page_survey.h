// What the book's files hold, read before any page starts: how many pages
// each has (a multi-page foreground gives the book all of them) and how
// large its first page is (which bounds the pages at once by memory).
#ifndef TWOPLY_BOOK_PAGE_SURVEY_H
#define TWOPLY_BOOK_PAGE_SURVEY_H

#include "app/image_loading.h"
#include "book/book_options.h"
#include "book/page_list.h"

#include <cstddef>
#include <string>
#include <vector>

struct PageSurvey {
    ImageSurvey foreground;
    ImageSurvey background; // pages 1 for a page without one
};

// Reads the headers of every page's files in a helper process, so that a
// file that crashes the image library costs only what it tells: such a
// file counts as one page of unknown size, and its page's own worker then
// says what is wrong with it.
std::vector<PageSurvey> surveyPages(const std::vector<BookPage> &pages);

// Each page of a multi-page foreground becomes a page of the book, in
// order, named and labelled after its file and page number; its background
// is the same page of its background file, or that file's only page.  Then
// every page of the book gets a name of its own (namePagesApart).
// False with why ("FILE: reason", no newline) when a background's pages
// are neither one nor its foreground's, or when the book grows past its
// limit.
bool expandMultiPageFiles(const BookOptions &options,
                          const std::vector<PageSurvey> &surveys,
                          std::vector<BookPage> *pages, char *why,
                          size_t whySize);

// Estimates of a page's peak memory, in bytes for each of its pixels, in
// the encoder (which holds the most): measured on 300 dpi letter pages,
// about 22 for gray and color pages and 7 for bitonal ones, with room.
constexpr unsigned long long colorPageBytesPerPixel = 24;
constexpr unsigned long long bitonalPageBytesPerPixel = 8;

// The largest of the pages' peak estimates; 0 when no size is known.
unsigned long long largestPagePeak(const std::vector<PageSurvey> &surveys);

// The pages at once by default: the processors, but no more than memory
// available holds at peak (at least one).  *capped when memory decided.
int defaultJobs(int processors, long long available,
                unsigned long long pagePeak, bool *capped);

#endif
