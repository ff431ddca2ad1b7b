// The pages of a multi-page TIFF: the chain of its directories, read by
// the tool itself so that every page's place is known after one pass over
// the file, and one page loaded from its place without the library walking
// the directories before it again.
//
// Layout: "II" or "MM" (the byte order), then 42 and a 32-bit offset of
// the first directory (classic TIFF), or 43, 8, 0 and a 64-bit offset
// (BigTIFF).  A directory is a count of entries (16 bits; 64 in BigTIFF),
// the entries (12 bytes: tag, type, count, value; 20 in BigTIFF), then the
// offset of the next directory, 0 after the last.  A PageNumber entry (tag
// 297, two 16-bit values) gives the page's number and the pages of the
// document (0: not given).
#ifndef TWOPLY_APP_TIFF_PAGES_H
#define TWOPLY_APP_TIFF_PAGES_H

#include <FreeImage.h>

#include <cstddef>
#include <cstdio>
#include <vector>

// How the chain of directories ends.
enum TiffChainEnd {
    chainWhole, // the last directory's next offset is 0
    chainCut,   // a directory lies past the file's end, or is cut short
    chainLoops, // a directory leads back to one before it
    chainLong,  // more directories than the reader was asked to follow
    notTiff,    // no TIFF header
};

struct TiffChain {
    std::vector<unsigned long long> directories; // the offsets, in order
    TiffChainEnd end;
    // The most pages the directories' PageNumber entries give the document;
    // 0 when none gives a count.
    unsigned claimedPages;
};

// Follows the chain from the file's start, through at most maxDirectories
// directories.
TiffChain readTiffChain(FILE *file, size_t maxDirectories);

// The pages a file whose chain is this has, each to be a page of a book:
// the directories read, one more when the chain is cut or loops (a page
// that is there and cannot be reached), and as many as the file declares
// when it holds more than one and declares more (a page alone may carry
// its number in a larger document, as page splitters leave it).
int pagesOfChain(const TiffChain &chain);

// The directory at offset directory of the TIFF file name, loaded by the
// image library as it loads a file's first page, with flags; null when it
// cannot be.
FIBITMAP *loadTiffDirectory(const char *name, unsigned long long directory,
                            int flags);

#endif
