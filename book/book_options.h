// twoply-book's command line, read once into a plain record.
#ifndef TWOPLY_BOOK_BOOK_OPTIONS_H
#define TWOPLY_BOOK_BOOK_OPTIONS_H

#include "book/book_limits.h"

#include <cstddef>
#include <string>

struct BookOptions {
    const char *output;            // -o: the book
    const char *foregroundFolder;  // first folder argument, or null
    const char *backgroundFolder;  // second folder argument, or null
    const char *listFile;          // --list, or null
    int jobs;                      // pages encoded at once
    int factor;                    // background reduction (1: none)
    int dpi;                       // 0: each page's own, else defaultDpi
    char quality[qualityTextSize]; // -q for the encoder, "" when not given
    bool keepGoing;
    int firstPage; // --pages, counted from 1; 0 when not given
    int lastPage;
    bool verbose;
    const char *ocrLanguages; // --ocr: e.g. "eng+deu", or null
    bool lossy;               // --lossy: masks with shapes shared
    bool separate;            // --separate: plain scans split into layers
    int inkColors;            // --ink-colors: 0 when not given
    const char *keepLayers;   // --keep-layers: the layers' folder, or null
    int shapeBlock;           // --shape-block: pages a dictionary serves
    int aggression;           // --aggression: how alike shared shapes are
    int pageTimeout;          // seconds a page may run; 0: no limit
    int partIndex; // --part I/N: I from 1, and N; both 0 when not given
    int partCount;
    bool join;   // --join: the operands are parts to join
    bool dryRun; // --dry-run: the command checked, the pages found, no work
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
    const char *pageTitles;  // --page-titles rule, or null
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
                               std::string *why);

// The options one a line with their limits, built from the option table
// and the limits: --help prints them after the synopsis (bookUsageText in
// book/contract.h).
std::string bookOptionsText();

#endif
