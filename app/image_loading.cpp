#include "app/image_loading.h"
#include "app/contract.h"
#include "app/declared_size.h"
#include "app/jpeg_end.h"
#include "app/tiff_pages.h"
#include "launch/crash_report.h"
#include "launch/files.h"
#include "launch/load_bounds.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <tiffio.h>

// What the libraries' messages mean for the file being read, by a part of
// their text.  Only messages that mean the pixels are not all the file's
// are listed; everything else is an oddity the reader got past with the
// picture intact (for JPEG "extraneous bytes before marker", "unknown JFIF
// revision number"; for TIFF "unknown field", "incorrect count for
// field"), and errors after which the reader gives up fail the load anyway.
static const struct {
    const char *part;
    LibraryMessageMeaning meaning;
} libraryMessageMeanings[] = {
    // libjpeg: the file ends before the image; the rest is painted gray.
    {"Premature end of JPEG file", dataMissing},
    // libjpeg: a segment of coded data ends early, with the same effect.
    {"premature end of data segment", dataMissing},
    // libjpeg: data it cannot decode; the rest of the segment is guessed.
    {"bad Huffman code", dataDamaged},
    // libjpeg: a restart marker out of place; rows are skipped or guessed.
    {"instead of RST", dataDamaged},
    // libtiff: a strip or tile shorter than the directory declares.
    {"Read error on strip", dataMissing},
    {"Read error on tile", dataMissing},
    {"Read error at scanline", dataMissing},
    // libtiff: a strip or tile that lies past the end of the file.
    {"Seek error", dataMissing},
    // libtiff's fax decoders (CCITT G3 and G4): a row of codes that does
    // not make a row of pixels, after which the rest of the strip is drawn
    // from wrong codes; warnings, so the library goes on and keeps them.
    // A strip whose codes end before its rows do is one of wrong codes
    // too: a strip cut short by the file's end is a read error first.
    {"Line length mismatch", dataDamaged},
    {"Premature EOL", dataDamaged},
    {"Bad code word", dataDamaged},
    {"Uncompressed data (not supported)", dataDamaged},
    {"Buffer overflow at line", dataDamaged},
    {"Premature EOF at line", dataDamaged},
    // libtiff's PackBits decoder, likewise: runs that overflow the row are
    // dropped, and codes that end early leave rows unwritten.
    {"to avoid buffer overrun", dataDamaged},
    {"Terminating PackBitsDecode due to lack of data", dataDamaged},
    // The library's TIFF reader, after a strip or tile it could not read.
    {"Image may be incomplete", dataMissing},
    // libpng: the image data ends before the last row.
    {"Not enough image data", dataMissing},
    {"Truncated compressed data", dataMissing},
};

LibraryMessageMeaning meaningOfLibraryMessage(const char *text)
{
    for (const auto &entry : libraryMessageMeanings)
        if (strstr(text, entry.part) != nullptr)
            return entry.meaning;
    return messageHarmless;
}

// The libraries' words for memory they asked for and did not get: the
// image library's own ("DIB allocation failed", "Memory allocation
// failed"), libtiff's ("Out of memory", "No space for"), libjpeg's and
// libpng's ("Insufficient memory", "Out of Memory").
static const char *const memoryRefusals[] = {
    "allocation failed", "Out of memory", "Out of Memory",
    "out of memory",     "No space for",  "Insufficient memory",
    "Not enough memory",
};

bool meansMemoryRefused(const char *text)
{
    for (const char *part : memoryRefusals)
        if (strstr(text, part) != nullptr)
            return true;
    return false;
}

// Whether the library printed anything since the last load began, the
// gravest meaning of what it printed, and whether it was refused memory.
static bool loadMessagesShown = false;
static LibraryMessageMeaning loadMessagesMeaning = messageHarmless;
static bool loadMemoryRefused = false;

static void noteMessageMeaning(const char *text)
{
    loadMessagesShown = true;
    const LibraryMessageMeaning meaning = meaningOfLibraryMessage(text);
    if (meaning > loadMessagesMeaning)
        loadMessagesMeaning = meaning;
    if (meansMemoryRefused(text))
        loadMemoryRefused = true;
}

// While a file's declared size is read, the library's blocks are held
// back: the full load that follows repeats them, so they are shown
// only when the header cannot be read and no full load comes.  Blocks
// beyond the buffer are dropped.
constexpr size_t heldMessagesSize = 8192;
static struct {
    char text[heldMessagesSize];
    size_t length;
    bool holding;
} heldMessages;

static void holdText(const char *text)
{
    const size_t room = sizeof heldMessages.text - heldMessages.length;
    const size_t length = strnlen(text, room);
    memcpy(heldMessages.text + heldMessages.length, text, length);
    heldMessages.length += length;
}

static void showText(const char *text)
{
    if (heldMessages.holding)
        holdText(text);
    else
        fputs(text, stdout);
}

static void DLL_CALLCONV showLibraryMessage(FREE_IMAGE_FORMAT format,
                                            const char *message)
{
    noteMessageMeaning(message != nullptr ? message : "");
    const char *formatName = FreeImage_GetFormatFromFIF(format);
    showText(libraryMessageBlock.head);
    showText(formatName != nullptr ? formatName : "(null)");
    showText(libraryMessageBlock.afterFormat);
    showText(message != nullptr ? message : "(null)");
    showText(libraryMessageBlock.tail);
    // Out at once: a crash report written straight to the descriptor must
    // come after every block shown, never in place of one.  (Blocks held
    // during the header read are shown only if that read fails.)
    fflush(stdout);
}

static void holdLibraryMessages()
{
    heldMessages.length = 0;
    heldMessages.holding = true;
}

static void releaseLibraryMessages(bool show)
{
    heldMessages.holding = false;
    if (show)
        fwrite(heldMessages.text, 1, heldMessages.length, stdout);
    heldMessages.length = 0;
}

// The TIFF library reports every tag outside its own tables, and FreeImage
// asks it about many such tags while reading metadata of valid files.
static bool isUnknownTagNote(const char *text)
{
    return strstr(text, "unknown tag") != nullptr ||
           strstr(text, "Unknown field with tag") != nullptr;
}

static void showTiffMessage(const char *module, const char *format,
                            va_list arguments)
{
    char text[512];
    int length = 0;
    if (module != nullptr)
        length = snprintf(text, sizeof text, "%s: ", module);
    if (length < 0 || static_cast<size_t>(length) >= sizeof text)
        length = 0;
    vsnprintf(text + length, sizeof text - length, format, arguments);
    if (!isUnknownTagNote(text))
        showLibraryMessage(FIF_TIFF, text);
}

void installLibraryMessages()
{
    FreeImage_SetOutputMessage(showLibraryMessage);
    TIFFSetWarningHandler(showTiffMessage);
    TIFFSetErrorHandler(showTiffMessage);
}

static void DLL_CALLCONV dropLibraryMessage(FREE_IMAGE_FORMAT, const char *)
{
}

static void dropTiffMessage(const char *, const char *, va_list)
{
}

void silenceLibraryMessages()
{
    FreeImage_SetOutputMessage(dropLibraryMessage);
    TIFFSetWarningHandler(dropTiffMessage);
    TIFFSetErrorHandler(dropTiffMessage);
}

enum ImageRole { foregroundRole, backgroundRole };

// The outcome of a load stopped by problem, naming the file.
static LoadOutcome problemOf(LoadProblem problem, const char *name)
{
    return LoadOutcome{problem, name, 0, 0, 0, 0, 0, messageHarmless, 0};
}

// Notes problem of the file in *outcome; false, for the step to return.
static bool refuse(LoadOutcome *outcome, LoadProblem problem, const char *name)
{
    *outcome = problemOf(problem, name);
    return false;
}

static bool refuseSize(LoadOutcome *outcome, LoadProblem problem,
                       const char *name, unsigned width, unsigned height)
{
    refuse(outcome, problem, name);
    outcome->width = width;
    outcome->height = height;
    return false;
}

// True when the image's size is one the tool can hold and, for the
// foreground, one a DjVu page can carry; otherwise notes why.
static bool sizeFits(const char *name, unsigned width, unsigned height,
                     ImageRole role, LoadOutcome *outcome)
{
    if (static_cast<unsigned long long>(width) * height > maxImagePixels)
        return refuseSize(outcome, loadTooManyPixels, name, width, height);
    if (role == foregroundRole && (width > maxPageSide || height > maxPageSide))
        return refuseSize(outcome, loadTooWide, name, width, height);
    return true;
}

static bool imageSizeFits(const char *name, FIBITMAP *image, ImageRole role,
                          LoadOutcome *outcome)
{
    return sizeFits(name, FreeImage_GetWidth(image), FreeImage_GetHeight(image),
                    role, outcome);
}

// The reports' lines are the contract's; launch/crash_report writes them on
// standard output, the stream their rows name.
static constexpr ReportWords reportWordsOf(ReportMessage message)
{
    return {message.head, message.between, message.tail, message.status};
}
static_assert(libraryCrashed.stream == standardOutput &&
                  libraryCrashedOnOneOfTwo.stream == standardOutput &&
                  libraryTookTooLong.stream == standardOutput,
              "the crash and time reports write on standard output");
static constexpr CrashReportWords crashReportWords = {
    reportWordsOf(libraryCrashed), reportWordsOf(libraryCrashedOnOneOfTwo)};

// Room for the time report's tail with the longest bound put in.
constexpr size_t timeTailSize = 128;

static void armTimeReportFor(const char *name, unsigned long long seconds)
{
    char tail[timeTailSize];
    snprintf(tail, sizeof tail, libraryTookTooLong.tail, seconds);
    ReportWords words = reportWordsOf(libraryTookTooLong);
    words.tail = tail;
    armTimeReport(words, name);
}

// A load of the file (or of one page of a multi-page file, page >= 0)
// under the bounds its declared pixels allow (launch/load_bounds), with the
// time report naming the file.
static LoadBounds startBoundedRead(const char *name,
                                   unsigned long long declaredPixels)
{
    const unsigned long long seconds = loadSecondAllowance(declaredPixels);
    armTimeReportFor(name, seconds);
    const LoadBounds bounds =
        boundLoad(loadByteAllowance(declaredPixels, fileBytes(name)), seconds);
    if (bounds.processorTimeBounded && bounds.processorSeconds < seconds)
        armTimeReportFor(name, bounds.processorSeconds);
    return bounds;
}

static void endBoundedRead(const LoadBounds &bounds)
{
    liftLoadBounds(bounds);
    disarmTimeReport();
}

// The process's own address-space limit in bytes when it, not the
// load's allowance, bounded the last load; 0 otherwise.
static unsigned long long lastLoadProcessLimit = 0;

// directory: where the page of a multi-page file is, or 0 for the file as
// a whole.
static FIBITMAP *boundedLoad(const char *name, FREE_IMAGE_FORMAT format,
                             int flags, unsigned long long declaredPixels,
                             unsigned long long directory = 0)
{
    const LoadBounds bounds = startBoundedRead(name, declaredPixels);
    lastLoadProcessLimit =
        bounds.addressSpaceByProcessLimit ? bounds.processAddressSpaceLimit : 0;
    loadMessagesShown = false;
    loadMessagesMeaning = messageHarmless;
    loadMemoryRefused = false;
    FIBITMAP *image = directory == 0
                          ? FreeImage_Load(format, name, flags)
                          : loadTiffDirectory(name, directory, flags);
    endBoundedRead(bounds);
    return image;
}

// The sizes a file of a format without a header-only load declares, read by
// our own reader where there is one; true when the full load may go ahead,
// with the most pixels a declared size has in *pixels, or the most an image
// may have when the file declares none before its pixels.
static bool sizesReadFit(const char *name, FREE_IMAGE_FORMAT format,
                         ImageRole role, unsigned long long *pixels,
                         LoadOutcome *outcome)
{
    FILE *file = fopen(name, "rb");
    if (file == nullptr)
        return refuse(outcome, loadUnreadable, name);
    DeclaredSizes sizes;
    const DeclaredSizeRead read = readDeclaredSizes(format, file, &sizes);
    fclose(file);
    if (read == fileUnreadable)
        return refuse(outcome, loadUnreadable, name);
    *pixels = read == sizesRead && sizes.count > 0 ? 0 : maxImagePixels;
    for (unsigned i = 0; i < sizes.count; ++i) {
        if (!sizeFits(name, sizes.width[i], sizes.height[i], role, outcome))
            return false;
        const unsigned long long declared =
            static_cast<unsigned long long>(sizes.width[i]) * sizes.height[i];
        if (declared > *pixels)
            *pixels = declared;
    }
    return true; // otherwise checked once the pixels are in
}

// The size the file declares, read without its pixels, so that a file
// refused for its size costs no memory for them; true when the full load
// may go ahead, with the declared pixels in *pixels.
static bool declaredSizeFits(const char *name, FREE_IMAGE_FORMAT format,
                             int flags, ImageRole role,
                             unsigned long long *pixels, LoadOutcome *outcome)
{
    if (!FreeImage_FIFSupportsNoPixels(format))
        return sizesReadFit(name, format, role, pixels, outcome);
    holdLibraryMessages();
    FIBITMAP *header = boundedLoad(name, format, flags | FIF_LOAD_NOPIXELS, 0);
    releaseLibraryMessages(header == nullptr);
    // A file whose header cannot be read has no pixels to load either.
    if (header == nullptr)
        return refuse(outcome, loadUnreadable, name);
    const bool fits = imageSizeFits(name, header, role, outcome);
    *pixels = static_cast<unsigned long long>(FreeImage_GetWidth(header)) *
              FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    return fits;
}

// Whether check finds the file's data whole; unopened: what a file that
// cannot be opened again is taken for.
template <typename Check>
static bool fileHolds(const char *name, Check check, bool unopened)
{
    FILE *file = fopen(name, "rb");
    if (file == nullptr)
        return unopened;
    const bool whole = check(file);
    fclose(file);
    return whole;
}

// What the messages of the load just made mean for the file.  The library
// shows only the first warning of its JPEG reader, so after a harmless one
// a later "Premature end of JPEG file" is never shown: the file is then
// read to its end-of-image marker.  Its BMP, PNM and TGA readers report
// nothing of a file that ends before its pixels do: the header's size is
// measured against the file's.
static LibraryMessageMeaning loadMeaning(const char *name,
                                         FREE_IMAGE_FORMAT format)
{
    if (loadMessagesMeaning != messageHarmless)
        return loadMessagesMeaning;
    if (format == FIF_JPEG && loadMessagesShown)
        return fileHolds(name, jpegReachesItsEnd, false) ? messageHarmless
                                                         : dataMissing;
    return fileHolds(
               name,
               [format](FILE *file) {
                   return holdsDeclaredPixels(format, file);
               },
               true)
               ? messageHarmless
               : dataMissing;
}

// The image a bounded load gave, or null with the reason noted: none (an
// allocation refused under the load's own bound is an unreadable file), one
// made of the reader's guesses (no page of the file's), or one larger than
// its header declared.
// A foreground's palette entry marked fully transparent (a GIF's
// transparent colour, a PNG's tRNS entry of 0) is where the background is
// to show: it is made white, which no path paints and no reader of the
// words takes for ink.  The entry's own colour is often black.
static void whitenTransparentEntries(FIBITMAP *image)
{
    RGBQUAD *palette = FreeImage_GetPalette(image);
    const BYTE *alpha = FreeImage_GetTransparencyTable(image);
    if (palette == nullptr || alpha == nullptr ||
        !FreeImage_IsTransparent(image))
        return;
    const unsigned entries = std::min(FreeImage_GetColorsUsed(image),
                                      FreeImage_GetTransparencyCount(image));
    for (unsigned i = 0; i < entries; ++i)
        if (alpha[i] == 0)
            palette[i] = RGBQUAD{255, 255, 255, 0};
}

static FIBITMAP *checkedLoad(const char *name, FREE_IMAGE_FORMAT format,
                             ImageRole role, FIBITMAP *image,
                             LoadOutcome *outcome)
{
    if (image == nullptr && loadMemoryRefused && lastLoadProcessLimit != 0) {
        refuse(outcome, loadOutOfMemory, name);
        outcome->processLimitKiB = lastLoadProcessLimit / 1024;
        return nullptr;
    }
    if (image == nullptr) {
        refuse(outcome, loadUnreadable, name);
        return nullptr;
    }
    const LibraryMessageMeaning meaning = loadMeaning(name, format);
    if (meaning != messageHarmless) {
        refuse(outcome, loadDataLost, name);
        outcome->dataMeaning = meaning;
        FreeImage_Unload(image);
        return nullptr;
    }
    if (!imageSizeFits(name, image, role, outcome)) {
        FreeImage_Unload(image);
        return nullptr;
    }
    if (role == foregroundRole)
        whitenTransparentEntries(image);
    return image;
}

static FIBITMAP *readImage(const char *name, ImageRole role, int flags,
                           LoadOutcome *outcome)
{
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name, 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(name);
    if (format == FIF_UNKNOWN) {
        refuse(outcome, loadNotIdentified, name);
        return nullptr;
    }
    if (!FreeImage_FIFSupportsReading(format)) {
        refuse(outcome, loadUnreadable, name);
        return nullptr;
    }
    // The fast transform turns white paper into 254s, which would all be
    // painted.
    if (role == foregroundRole && format == FIF_JPEG)
        flags |= JPEG_ACCURATE;
    unsigned long long pixels = 0;
    if (!declaredSizeFits(name, format, flags, role, &pixels, outcome))
        return nullptr;
    return checkedLoad(name, format, role,
                       boundedLoad(name, format, flags, pixels), outcome);
}

// Whether name can be opened at all: it is there, and no FIFO (opening
// one waits for a writer) or device (reading one may not end), whose wait
// no bound on processor time would end.
static bool isOpenable(const char *name, LoadOutcome *outcome)
{
    if (!fileExists(name)) {
        refuse(outcome, loadMissing, name);
        return false;
    }
    if (isSpecialFile(name)) {
        refuse(outcome, loadNotARegularFile, name);
        return false;
    }
    return true;
}

// earlierName: the file read before this one, or null.
static FIBITMAP *loadImage(const char *name, ImageRole role, int flags,
                           const char *earlierName, LoadOutcome *outcome)
{
    if (!isOpenable(name, outcome))
        return nullptr;
    armCrashReport(crashReportWords, name, earlierName);
    return readImage(name, role, flags, outcome);
}

LoadOutcome loadImages(const char *foregroundName, const char *backgroundName,
                       int flags, FIBITMAP **foregroundOut,
                       FIBITMAP **backgroundOut)
{
    return loadImagePages(foregroundName, {-1, 0}, backgroundName, {-1, 0},
                          flags, foregroundOut, backgroundOut);
}

// ---- pages of multi-page files
// ------------------------------------------------

// What a page the file cannot give is missing for; the chain gives
// pagesGiven of them.
static LoadProblem missingPageProblem(const TiffChain &chain, int page,
                                      int pagesGiven)
{
    if (chain.end == chainCut)
        return loadPageBeyondCut;
    if (chain.end == chainLoops)
        return loadPageBeyondLoop;
    if (pagesGiven > 1 && static_cast<int>(chain.claimedPages) > page)
        return loadPageBeyondClaim;
    return loadUnreadable;
}

// The page's directory, from the file's chain when it is not known; 0,
// with the reason noted, when the file cannot give the page.
static unsigned long long directoryOfPage(const char *name, PageOfFile page,
                                          LoadOutcome *outcome)
{
    if (page.directory != 0)
        return page.directory;
    FILE *file = fopen(name, "rb");
    if (file == nullptr) {
        refuse(outcome, loadUnreadable, name);
        return 0;
    }
    const TiffChain chain =
        readTiffChain(file, static_cast<size_t>(page.number) + 1);
    fclose(file);
    const int given = static_cast<int>(chain.directories.size());
    if (page.number < given)
        return chain.directories[static_cast<size_t>(page.number)];
    refuse(outcome, missingPageProblem(chain, page.number, given), name);
    if (outcome->problem != loadUnreadable) {
        outcome->page = page.number + 1;
        outcome->pagesGiven = given;
        outcome->pagesClaimed = chain.claimedPages;
    }
    return 0;
}

static FIBITMAP *readImagePage(const char *name, ImageRole role,
                               PageOfFile page, int flags, LoadOutcome *outcome)
{
    page.directory = directoryOfPage(name, page, outcome);
    if (page.directory == 0)
        return nullptr;
    holdLibraryMessages();
    FIBITMAP *header = boundedLoad(name, FIF_TIFF, flags | FIF_LOAD_NOPIXELS, 0,
                                   page.directory);
    releaseLibraryMessages(header == nullptr);
    if (header == nullptr) {
        refuse(outcome, loadUnreadable, name);
        return nullptr;
    }
    const bool fits = imageSizeFits(name, header, role, outcome);
    const unsigned long long pixels =
        static_cast<unsigned long long>(FreeImage_GetWidth(header)) *
        FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    if (!fits)
        return nullptr;
    return checkedLoad(
        name, FIF_TIFF, role,
        boundedLoad(name, FIF_TIFF, flags, pixels, page.directory), outcome);
}

// earlierName: the file read before this one, or null.
static FIBITMAP *loadImagePage(const char *name, ImageRole role,
                               PageOfFile page, int flags,
                               const char *earlierName, LoadOutcome *outcome)
{
    if (page.number < 0)
        return loadImage(name, role, flags, earlierName, outcome);
    if (!isOpenable(name, outcome))
        return nullptr;
    // Opening a FIFO waits for a writer, and reading a device may not end:
    // no bound on processor time ends a wait.
    if (isSpecialFile(name)) {
        refuse(outcome, loadNotARegularFile, name);
        return nullptr;
    }
    armCrashReport(crashReportWords, name, earlierName);
    return readImagePage(name, role, page, flags, outcome);
}

LoadOutcome loadImagePages(const char *foregroundName,
                           PageOfFile foregroundPage,
                           const char *backgroundName,
                           PageOfFile backgroundPage, int flags,
                           FIBITMAP **foregroundOut, FIBITMAP **backgroundOut)
{
    LoadOutcome outcome = problemOf(imagesLoaded, nullptr);
    *backgroundOut = nullptr;
    *foregroundOut = loadImagePage(foregroundName, foregroundRole,
                                   foregroundPage, flags, nullptr, &outcome);
    if (*foregroundOut == nullptr)
        return outcome;
    if (backgroundName != nullptr)
        *backgroundOut =
            loadImagePage(backgroundName, backgroundRole, backgroundPage, flags,
                          foregroundName, &outcome);
    armCrashReportOnImages(crashReportWords, foregroundName, backgroundName);
    return outcome;
}

static void noteHeader(FIBITMAP *header, ImageSurvey *survey)
{
    if (header == nullptr)
        return;
    survey->width = FreeImage_GetWidth(header);
    survey->height = FreeImage_GetHeight(header);
    survey->bitsPerPixel = FreeImage_GetBPP(header);
    survey->imageType = FreeImage_GetImageType(header);
    survey->colors = FreeImage_GetColorsUsed(header);
    FreeImage_Unload(header);
}

static ImageSurvey surveyUnbounded(const char *name)
{
    ImageSurvey survey = {1, 0, 0, 0, FIT_UNKNOWN, 0, {}};
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name, 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(name);
    if (format == FIF_TIFF) {
        // The file's chain of directories, once, so that each page's load
        // starts at its own.
        FILE *file = fopen(name, "rb");
        if (file == nullptr) {
            survey.pages = 0;
            return survey;
        }
        const TiffChain chain = readTiffChain(file, maxFilePages);
        fclose(file);
        survey.pages = pagesOfChain(chain);
        survey.directories = chain.directories;
        if (!chain.directories.empty())
            noteHeader(loadTiffDirectory(name, chain.directories.front(),
                                         FIF_LOAD_NOPIXELS),
                       &survey);
    } else if (format != FIF_UNKNOWN && FreeImage_FIFSupportsNoPixels(format)) {
        noteHeader(FreeImage_Load(format, name, FIF_LOAD_NOPIXELS), &survey);
    }
    return survey;
}

// The survey reads headers only, so it gets the allowance of a file that
// declares no pixels: a damaged header cannot take the machine's memory or
// processor while the pages are counted.
ImageSurvey surveyImageFile(const char *name)
{
    const LoadBounds bounds = startBoundedRead(name, 0);
    ImageSurvey survey = surveyUnbounded(name);
    endBoundedRead(bounds);
    return survey;
}
