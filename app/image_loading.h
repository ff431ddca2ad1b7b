// Loading the two input images through FreeImage, and the hook that shows
// the library's own messages about them.
#ifndef TWOPLY_APP_IMAGE_LOADING_H
#define TWOPLY_APP_IMAGE_LOADING_H

#include <FreeImage.h>

#include <cstddef>
#include <vector>

// The most pixels an image may have.  A 2400 dpi scan of an A4 page (538
// million) fits with room to spare, and so do its 24-bit copy (3 GiB) and
// the library's 32-bit sizes; a tiny file declaring more is refused before
// the library allocates anything for its pixels.
constexpr unsigned long long maxImagePixels = 1ull << 30;
// A DjVu page stores its width and height in 16 bits; the encoder would
// silently write a page of width 0 for a wider foreground.
constexpr unsigned maxPageSide = 65535;

// What a message of the image library (or of the TIFF library beneath it)
// means for the pixels of the file being read.
enum LibraryMessageMeaning {
    messageHarmless, // an oddity the reader got past, the picture intact
    dataDamaged,     // data the reader could not decode and guessed
    dataMissing,     // the file ends, or a part of it does, before the data
};
LibraryMessageMeaning meaningOfLibraryMessage(const char *text);

// What a load came to: both images in, or the one problem that stopped
// it, with the file it names and the values its line takes.  The loader
// prints no line of its own (the library's blocks still go out as they
// come); each program words the outcome, twoply by its contract
// (loadOutcomeLine).
enum LoadProblem {
    imagesLoaded,
    loadMissing,
    loadNotARegularFile, // a FIFO, a socket or a device: never opened
    loadNotIdentified,
    loadUnreadable,
    loadOutOfMemory,     // processLimitKiB
    loadDataLost,        // dataMeaning
    loadPageBeyondCut,   // page, pagesGiven
    loadPageBeyondLoop,  // page, pagesGiven
    loadPageBeyondClaim, // page, pagesClaimed, pagesGiven
    loadTooManyPixels,   // width, height
    loadTooWide,         // width, height: more than a DjVu page takes
};
struct LoadOutcome {
    LoadProblem problem;
    const char *file; // the name as the caller gave it; null when loaded
    unsigned width;
    unsigned height;
    int page; // from 1
    int pagesGiven;
    unsigned pagesClaimed;
    LibraryMessageMeaning dataMeaning; // dataMissing or dataDamaged
    unsigned long long processLimitKiB;
};

// Both images loaded (the caller owns them), or the outcome that names the
// file and what is wrong with it.  The foreground is loaded first: when it
// fails the background is not touched; when the background fails the
// foreground stays loaded for the caller to release.  A null
// backgroundName loads the foreground alone (twoply-book's pages without a
// background), leaving *backgroundOut null.  A crash or a runaway read
// inside the library ends the process with a line naming the file
// (launch/crash_report); the crash report stays armed on return, since the
// library works on the images until the caller's last call to it: the
// caller disarms it after that call.
LoadOutcome loadImages(const char *foregroundName, const char *backgroundName,
                       int flags, FIBITMAP **foregroundOut,
                       FIBITMAP **backgroundOut);

// Whether such a message means the library asked for memory and did not
// get it.  Under the load's own bound that is a file asking for more than
// its size allows, reported as unreadable; under a lower limit of the
// process's own (ulimit -v), the process ran out of memory
// (imageOutOfMemory).
bool meansMemoryRefused(const char *text);
// Multi-page files (TIFF, as scanners and fax software write them) hold
// the pages of a book one after another; the book takes every page.
// loadImagePages is loadImages with a page of each file: its number counts
// from 0, and -1 loads the file as loadImages does (its first page); its
// directory is where the file holds it, as a survey found it (0: not
// known, and the file's directories are followed to it).  A page is
// checked against the limits above by its declared size before its pixels
// are read.  A page the file does not hold is unreadable, and
// one it holds but cannot give (its chain of directories is cut or loops
// before it, or the file declares more pages than it gives) is missing,
// naming the file.
struct PageOfFile {
    int number;
    unsigned long long directory;
};
LoadOutcome loadImagePages(const char *foregroundName,
                           PageOfFile foregroundPage,
                           const char *backgroundName,
                           PageOfFile backgroundPage, int flags,
                           FIBITMAP **foregroundOut, FIBITMAP **backgroundOut);

// A file may declare this many pages at most: far more than any book
// takes, and few enough that their places fit in memory.
constexpr size_t maxFilePages = 1u << 20;

// What a file holds, read from its headers without pixels: its pages
// (1 for formats of one page, 0 when the library cannot tell; for a TIFF,
// pagesOfChain's count, which counts the pages it cannot give), where a
// TIFF's pages are (the directories of those it can give), and its first
// page's size and depth (0 when the format does not give them without its
// pixels), sample type and palette entries (0 without a palette).  The
// library may crash on a damaged file: run it where that costs nothing
// else.
struct ImageSurvey {
    int pages;
    unsigned width;
    unsigned height;
    unsigned bitsPerPixel;
    int imageType; // FREE_IMAGE_TYPE
    unsigned colors;
    std::vector<unsigned long long> directories = {};
};
ImageSurvey surveyImageFile(const char *name);

// Sends the messages of FreeImage and of the TIFF library beneath it to
// standard output as blocks (libraryMessageBlock), the TIFF library's
// warnings and errors included in place of its default printing on
// standard error, leaving out the notes on tags it does not know, which
// valid files carry.  Both programs call it first.
void installLibraryMessages();

// Leaves out every message FreeImage and the TIFF library would print, for a
// process whose output is data of its own.
void silenceLibraryMessages();

#endif
