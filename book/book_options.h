// twoply-book's command line, read once into a plain record.
#ifndef TWOPLY_BOOK_BOOK_OPTIONS_H
#define TWOPLY_BOOK_BOOK_OPTIONS_H

#include <cstddef>
#include <vector>

struct OutlineEntry;

// The encoder's slice list ("-q 72,83,93"): a few dozen characters at most.
constexpr size_t qualityTextSize = 64;
// More workers than this only thrash the machine; a book has at most this
// many pages running at once.
constexpr int maxJobs = 1024;
constexpr int minDpi = 25;
constexpr int maxDpi = 6000;
constexpr int defaultDpi = 300;
constexpr int defaultFactor = 3;
// A page of a book takes seconds; ten minutes means it hangs (a damaged
// image the library spins on, an encoder or OCR engine that never ends).
constexpr int defaultPageTimeout = 600;
// A wait for a page's (or a block of pages') time to run out lasts this
// long at most (seconds), then is taken up again: the milliseconds of a
// timeout of days do not fit the wait's count.
constexpr double longestWaitSeconds = 3600;
// Every part has a page at least, so a book (maxBookPages at most) has no
// more parts than this.
constexpr int maxParts = 20000;
// A document's metadata holds a handful of keys (title, author, year, ...);
// more than this many --meta options is a mistake, not a book.
constexpr int maxMetaEntries = 64;
// The engine's page segmentation modes that read text (0 and 2 only find
// the layout).
constexpr int minOcrSegmentation = 1;
constexpr int maxOcrSegmentation = 13;

// --lossy: pages that share one dictionary of shapes.  A block's masks are
// held in memory together (about 1 MB a page of A4 at 300 dpi) and its
// classes are found among all of its shapes, so blocks stay this small.
constexpr int defaultShapeBlock = 8;
constexpr int maxShapeBlock = 500;
// The matcher's closeness, on the scale of shape_classes.h (1-200).
constexpr int defaultAggression = 100;

struct BookOptions {
    const char *output;            // -o: the book
    const char *foregroundFolder;  // first folder argument, or null
    const char *backgroundFolder;  // second folder argument, or null
    const char *listFile;          // --list, or null
    int jobs;                      // pages encoded at once
    int factor;                    // background reduction 1-12
    int dpi;                       // 0: each page's own, else 300
    char quality[qualityTextSize]; // -q for the encoder, "" when not given
    bool keepGoing;
    int firstPage; // --pages, counted from 1; 0 when not given
    int lastPage;
    bool verbose;
    const char *ocrLanguages; // --ocr: e.g. "eng+deu", or null
    bool lossy;               // --lossy: masks with shapes shared
    int shapeBlock;           // --shape-block: pages a dictionary serves
    int aggression;           // --aggression: how alike shared shapes are
    int pageTimeout;          // seconds a page may run; 0: no limit
    int partIndex; // --part I/N: I from 1, and N; both 0 when not given
    int partCount;
    bool join;                  // --join: the operands are parts to join
    const char *pagesOption;    // the option that chose the pages, or null
    const char *bookDataOption; // --meta, --outline or --page-titles, as
                                // first given; null without them
    const char *encodingOption; // the first option that only a conversion
                                // uses (--join refuses it), or null
    char *const *parts;         // with --join: the parts and folders given
    int partOperands;
    int ocrSegmentation;     // --ocr-psm; 0: the engine's default (3)
    bool stretchBackground;  // backgrounds of other proportions allowed
    const char *outlineFile; // --outline, or null
    // Its entries, read before any page starts; null without --outline.
    const std::vector<OutlineEntry> *outline;
    const char *pageTitles;           // --page-titles rule, or null
    const char *meta[maxMetaEntries]; // --meta KEY=VALUE, in order given
    int metaCount;
};

enum OptionsOutcome {
    optionsRun,
    optionsHelp,
    optionsVersion,
    optionsRefused, // why has been written: one line, no newline
};

// Reads the command line; on optionsRefused, why holds which option or
// value is wrong and why.
OptionsOutcome readBookOptions(int argc, char **argv, BookOptions *options,
                               char *why, size_t whySize);

// The two synopsis lines, and the options one a line (--help prints both).
extern const char bookUsageText[];
extern const char bookOptionsText[];

#endif
