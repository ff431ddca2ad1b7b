// What the book's files hold, read before any page starts: how many pages
// each has (a multi-page foreground gives the book all of them) and how
// large its first page is (which bounds the pages at once by memory).
#ifndef TWOPLY_BOOK_PAGES_PAGE_SURVEY_H
#define TWOPLY_BOOK_PAGES_PAGE_SURVEY_H

#include "app/image_loading.h"
#include "book/pages/page_list.h"

#include <cstddef>
#include <string>
#include <vector>

struct PageChoice;

struct PageSurvey {
    ImageSurvey foreground;
    ImageSurvey background; // pages 1 for a page without one
};

// Reads the headers of every page's files in a helper process, so that a
// file that crashes the image library costs only what it tells: such a
// file counts as one page of unknown size, and its page's own worker then
// reports what is wrong with it.
std::vector<PageSurvey> surveyPages(const std::vector<BookPage> &pages);

// Each page of a multi-page foreground becomes a page of the book, in
// order, named and labelled after its file and page number; its background
// is the same page of its background file, or that file's only page.  Then
// every page of the book gets a name of its own (namePagesApart).
// False with why ("FILE: reason", no newline) when a background's pages
// are neither one nor its foreground's, or when the book grows past its
// limit.
// The pages renamed go to renamed, when given.
bool expandMultiPageFiles(const PageChoice &choice,
                          const std::vector<PageSurvey> &surveys,
                          std::vector<BookPage> *pages, std::string *why,
                          std::vector<RenamedPage> *renamed = nullptr);

// A page's peak memory is estimated from what the survey tells before the
// page loads.  Measured as the peak of the largest process of
// twoply-book -j 1 (the encoder, csepdjvu, wherever it matters) on pages
// drawn by bench/draw_memory_pages.cpp, in bytes a pixel of the
// foreground, by millions of pixels (+bg: with a photo-like background of
// the same size; the first 18 MB are twoply-book's own, which is why the
// small pages cost more a pixel):
//
//   page                                   1 MP   4 MP   9 MP  25 MP
//   1-bit text, +bg                          --    5.8     --    4.7
//   8-bit gray text and gradients            --     --     --    1.3
//   24-bit text and charts (~50 colours)     --     --    3.6    3.2
//   the same, +bg                            --    8.7     --    7.6
//   palette, 256 colours in 64-px squares    --    5.2    4.6    4.2
//   palette, 2 colours at random           19.6   15.8   15.0     --
//   palette, 16 colours at random          71.8   66.1   64.9     --
//   palette, 16 colours at random, +bg       --   66.5     --     --
//   palette, 256 colours at random        315.7  311.2  310.4     --
//   palette, 256 colours at random, +bg      --  312.5     --     --
//   24-bit, 1024 colours at random         1057     --     --     --
//   24-bit, 4079 colours at random         3480   3477     --     --

// A page's worker and the encoder's own start.
constexpr unsigned long long pageFixedBytes = 32ull << 20;
constexpr unsigned long long bitonalPageBytesPerPixel = 8;
// A 24-bit page's colours are known only once its pixels are read: it is
// taken as the page of a few dozen colours it usually is.
constexpr unsigned long long colorPageBytesPerPixel = 24;
// The encoder gathers the small specks of each colour into one shape a
// square of the page, with a bitmap of a byte a pixel: where every colour
// is scattered over the whole page, each costs a byte a pixel, and some 50
// more go to the runs and shapes themselves (where colours lie in areas, a
// page costs a few bytes a pixel).  So a page with a palette, gray ones
// too, is taken at its worst.
constexpr unsigned long long palettePageBytesPerPixel = 60;
constexpr unsigned long long bytesPerPixelPerPaletteColor = 1;

// The estimate of a page whose foreground the survey describes; 0 when
// its size is not known.
unsigned long long pagePeakEstimate(const ImageSurvey &foreground);

// A scan split into its layers (--separate) holds some 22 bytes a pixel
// while it is split, in Leptonica's forms of it (book/separate), and its
// layers then go to the encoder as a palette page of at most inkColors
// colours: the estimate is the larger of the two.
constexpr unsigned long long separationBytesPerPixel = 22;
unsigned long long separatedPagePeakEstimate(const ImageSurvey &scan,
                                             int inkColors);

// A page's estimate as it is made: with separate (--separate), that of its
// scan made into layers of inkColors; otherwise its own.
unsigned long long pagePeakAsMade(const ImageSurvey &foreground, bool separate,
                                  int inkColors);
// The largest of the pages' estimates as they are made; 0 when no size is
// known.
unsigned long long largestPagePeak(const std::vector<PageSurvey> &surveys,
                                   bool separate = false, int inkColors = 0);

// The pages at once by default: the processors, but no more than memory
// available holds at peak (at least one).  *capped when memory decided.
int defaultJobs(int processors, long long available,
                unsigned long long pagePeak, bool *capped);

// Whether a page of that estimate may start now, with running pages
// running and freeBytes free (-1: not known): while others run, it waits
// until memory holds it; with none running it always starts, so that a
// page larger than memory is tried (and fails by name) rather than waited
// on for ever.
bool pageMayStart(long long freeBytes, unsigned long long estimate,
                  size_t running);

#endif
