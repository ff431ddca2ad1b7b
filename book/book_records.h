// The records each stage of a book works from, derived from the command
// line once it is read: a stage sees the settings it uses and no others,
// and nothing changes them after they are made.  Texts point into the
// command line, as in BookOptions; null means the option was not given.
#ifndef TWOPLY_BOOK_BOOK_RECORDS_H
#define TWOPLY_BOOK_BOOK_RECORDS_H

#include "book/book_limits.h"

#include <vector>

struct BookOptions;
struct OutlineEntry;

// Where the pages are listed from.
struct PageSource {
    const char *foregroundFolder; // first folder operand, or null
    const char *backgroundFolder; // second folder operand, or null
    const char *listFile;         // --list, or null
    const char *output;           // the book, which a folder's listing skips
};

// --pages: counted from 1, both 0 when not given.
struct PageChoice {
    int firstPage;
    int lastPage;
};

// How each page is encoded, in its worker; a part's identity names them.
struct PageEncoding {
    int dpi;                       // 0: each page's own, else defaultDpi
    int factor;                    // background reduction (1: none)
    char quality[qualityTextSize]; // -q for the encoder, "" when not given
    bool stretchBackground;        // backgrounds of other proportions allowed
    const char *ocrLanguages;      // --ocr, or null
    int ocrSegmentation;           // --ocr-psm; 0: the engine's default
    bool separate;                 // --separate: plain scans split in layers
    int inkColors;                 // --ink-colors: 0 when not given
    const char *keepLayers;        // --keep-layers: the layers' folder, or null
    bool verbose;
};

// --lossy: shapes shared across blocks of pages.
struct ShapeSharing {
    bool lossy;
    int shapeBlock; // pages a dictionary serves
    int aggression; // how alike shared shapes are
};

// How the work is run: pages (or blocks) at once, and their bounds.
struct Schedule {
    int jobs;        // at once, never 0
    int pageTimeout; // seconds a page may run; 0: no limit
    bool keepGoing;  // -k: a failed page leaves the others going
    bool verbose;
};

// The book's own data the join puts in.
struct BookData {
    const char *meta[maxMetaEntries]; // --meta KEY=VALUE, in order given
    int metaCount;
    const char *outlineFile; // --outline, or null
    // Its entries, read before any page starts; null without --outline.
    const std::vector<OutlineEntry> *outline;
};

// What --join works from.
struct PartsJoin {
    const char *output;       // the book
    const char *const *parts; // the parts and folders given, in order
    int partCount;
    int pageTimeout; // bounds djvused and djvm as it bounds a page's tools
    bool verbose;
};

PageSource pageSourceOf(const BookOptions &options);
PageChoice pageChoiceOf(const BookOptions &options);
PageEncoding pageEncodingOf(const BookOptions &options);
ShapeSharing shapeSharingOf(const BookOptions &options);
// jobs: the options' -j, or the count chosen for this machine without it.
Schedule scheduleOf(const BookOptions &options, int jobs);
// outline: the entries read from --outline, or null without it.
BookData bookDataOf(const BookOptions &options,
                    const std::vector<OutlineEntry> *outline);

PartsJoin partsJoinOf(const BookOptions &options);

#endif
