// Splits a plain scan (one colour, gray or 1-bit image of a page) into the
// two layers a page is encoded from: the ink as a mask, and the page behind
// it with the ink painted out.  Built on Leptonica's document calls; one
// page at a time on the calling thread, the same bytes for the same scan.
//
//   separatePage(scan, settings, &page)
//
// The foreground is a 1-bit mask (black ink on white) when every ink blob
// is near-black, else an 8-bit palette image of at most maxInkColors ink
// colours where pure white is no ink; the background is a 24-bit image of
// the scan's size (the encoder reduces it by its factor).
#ifndef TWOPLY_BOOK_SEPARATE_SEPARATE_H
#define TWOPLY_BOOK_SEPARATE_SEPARATE_H

#include <FreeImage.h>

// ---- limits -----------------------------------------------------------------

// The ink colours of a page's foreground, black among them: 1 makes every
// page black ink alone; a page's coloured inks (rubrics, links, stamps) are
// a handful, and past a few dozen the blobs are painting a picture, which
// belongs to the background.
constexpr int minInkColors = 1;
constexpr int maxInkColors = 64;
constexpr int defaultInkColors = 8;

// The resolutions the window sizes are scaled for: screen grabs and fax
// scans at the low end, archival scans at the high end.  A page outside is
// separated with the windows of the nearest end.
constexpr int minSeparationDpi = 75;
constexpr int maxSeparationDpi = 600;
// Settings made without a scan are for the usual resolution of scans.
constexpr int defaultSeparationDpi = 300;

// Leptonica's window-based calls need a page wider and taller than their
// windows; a smaller image is no page of text and is kept whole.
constexpr int minSeparableSide = 32;

// The separation holds about 22 bytes a pixel at its peak (the scan in
// Leptonica's 32-bit form, its luminance, a few masks, the paper's map and
// the background): past this many pixels (an A2 sheet at 600 dpi) the page
// is kept whole rather than separated.
constexpr long long maxSeparablePixels = 150ll * 1000 * 1000;

// ---- the interface ----------------------------------------------------------

struct SeparationSettings {
    int dpi = defaultSeparationDpi;   // the scan's resolution
    int inkColors = defaultInkColors; // minInkColors..maxInkColors
};

// Why a page was kept whole, the scan as its background behind no ink,
// rather than separated.  The separator reports these as values; the book
// words them for -v.
enum class KeptWhole {
    no,             // separated
    tooSmall,       // a side shorter than minSeparableSide
    tooLarge,       // more than maxSeparablePixels
    nearlyAllDark,  // no paper to find ink on
    noise,          // too many specks to be ink
    noInk,          // all background
    inkLikePaper,   // too much of the page is dark to tell them apart
    libraryRefused, // a step of Leptonica's refused the page
};

// Why a scan could not be separated at all.
enum class SeparationFault {
    none,
    noPixels,
    inkColorsOutOfRange, // outside minInkColors..maxInkColors
    resolutionNotPositive,
    pixelsUnreadable, // no conversion to 24-bit colour
    outOfMemory,
};

struct SeparatedPage {
    FIBITMAP *foreground = nullptr; // 1-bit, or 8-bit palette; white: no ink
    FIBITMAP *background = nullptr; // 24-bit, the scan's size
    int inkColors = 0;              // colours of ink in the foreground
    KeptWhole keptWhole = KeptWhole::no;
};

// Leptonica prints its own complaints on stderr; the separator reports
// what matters as values instead.  Called once before pages are separated
// (the setting is the library's, for the whole process).
void quietSeparationLibrary();

// The resolution a scan states; for one that states none, the resolution
// at which its longer side is a page's height, within the separation's
// range.
int scanDpi(FIBITMAP *scan);

// What is wrong with the settings, or SeparationFault::none.
SeparationFault separationSettingsFault(const SeparationSettings &settings);

// Separates the scan, which stays the caller's.  On success
// (SeparationFault::none) the page holds two new images the caller
// releases (releaseSeparatedPage); a page that cannot be separated
// sensibly (all dark, all noise, blank, too small) is still a page: the
// whole scan as background behind no ink, keptWhole telling why.  A fault
// only when the settings are out of range, the scan cannot be read as an
// image or memory runs out.
SeparationFault separatePage(FIBITMAP *scan, const SeparationSettings &settings,
                             SeparatedPage *page);

void releaseSeparatedPage(SeparatedPage *page);

#endif
