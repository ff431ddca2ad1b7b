#include "book/run/page_worker.h"
#include "app/contract.h"
#include "app/encoder_files.h"
#include "app/foreground_paths.h"
#include "app/image_loading.h"
#include "book/contract.h"
#include "book/djvu_chunks.h"
#include "book/separate/separate.h"
#include "book/text/page_text.h"
#include "launch/crash_report.h"
#include "launch/files.h"
#include "launch/line_tail.h"
#include "launch/processes.h"
#include "separated/background.h"
#include "separated/encoders.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// The tools cannot open every name under every locale, nor names of the
// longest lengths with ".djvu" added: the page's folder is its own, so one
// plain name serves every page.
std::string pageFileName()
{
    return "page.djvu";
}

// The words the engine read, in the hidden-text format, beside the page.
constexpr char pageTextName[] = "text.txt";

// The library gives every image without a stored resolution 2835 dots per
// metre (72 dpi), so that value means "none" here; so does anything
// outside the range the encoder takes, as many TIFF writers leave.
constexpr unsigned libraryDefaultDotsPerMetre = 2835;

// The resolution the page is encoded at: the option, else the foreground's
// own when it carries a plausible one, else 300.
static int pageDpi(const PageEncoding &encoding, FIBITMAP *foreground)
{
    if (encoding.dpi != 0)
        return encoding.dpi;
    const unsigned dotsPerMetre = FreeImage_GetDotsPerMeterX(foreground);
    if (dotsPerMetre == libraryDefaultDotsPerMetre &&
        FreeImage_GetDotsPerMeterY(foreground) == libraryDefaultDotsPerMetre)
        return defaultDpi;
    const long dpi = std::lround(dotsPerMetre * 0.0254);
    return dpi >= minDpi && dpi <= maxDpi ? static_cast<int>(dpi) : defaultDpi;
}

// A symbolic link that leads nowhere (dangling, or in a loop) is a page the
// user meant; it fails, named, before the loader takes it for a missing
// file.
static bool checkLink(const std::string &path, std::string *why)
{
    if (path.empty() || entryKindOf(path) != entryLink)
        return true;
    const int error = lookupError(path);
    if (error == 0)
        return true;
    return failWith(why, pageFileNotOpened, path.c_str(),
                    error == ENOENT ? linkToNothingWords : strerror(error));
}

// True when a background of width x height has the foreground's
// proportions up to rounding: some one scale of the foreground's sides
// lands within a pixel of both of its sides.
static bool proportionsAgree(unsigned long long foregroundWidth,
                             unsigned long long foregroundHeight,
                             unsigned long long width,
                             unsigned long long height)
{
    return (width - 1) * foregroundHeight <= (height + 1) * foregroundWidth &&
           (height - 1) * foregroundWidth <= (width + 1) * foregroundHeight;
}

// A background of another shape would be stretched in silence; both images
// are released when it fails.
static bool checkProportions(const PageWork &work, FIBITMAP *foreground,
                             FIBITMAP *background, std::string *why)
{
    const unsigned width = FreeImage_GetWidth(foreground);
    const unsigned height = FreeImage_GetHeight(foreground);
    const unsigned backgroundWidth = FreeImage_GetWidth(background);
    const unsigned backgroundHeight = FreeImage_GetHeight(background);
    if (work.encoding.stretchBackground ||
        proportionsAgree(width, height, backgroundWidth, backgroundHeight))
        return true;
    FreeImage_Unload(foreground);
    FreeImage_Unload(background);
    return failWith(why, proportionsDiffer, work.page->background.c_str(),
                    backgroundWidth, backgroundHeight, width, height);
}

// Pages of a mode no path takes fail naming it and what is taken, before
// anything is read from them or written; both images are released when it
// fails.
static bool checkColorMode(FIBITMAP *foreground, FIBITMAP *background,
                           std::string *why)
{
    const char *mode = unsupportedColorMode(foreground);
    if (mode == nullptr)
        return true;
    const bool sixteenBitGray =
        FreeImage_GetImageType(foreground) == FIT_UINT16;
    FreeImage_Unload(foreground);
    FreeImage_Unload(background);
    return failWith(why, colorModeRefused, mode,
                    sixteenBitGray ? sixteenBitGrayHint : "");
}

// Loads both images through the tool's own loader.  A page without a
// background, or with one that is white all over, goes to the encoder
// without one (null): its own white background costs a few bytes where a
// picture of white costs a kilobyte.  False with nothing left loaded when
// the page cannot be taken.
static bool loadPage(const PageWork &work, FIBITMAP **foreground,
                     FIBITMAP **background, std::string *why)
{
    const BookPage &page = *work.page;
    if (!checkLink(page.foreground, why) || !checkLink(page.background, why))
        return false;
    const bool white = page.background.empty();
    const LoadOutcome loaded =
        loadImagePages(page.foreground.c_str(),
                       {page.foregroundPage, page.foregroundDirectory},
                       white ? nullptr : page.background.c_str(),
                       {page.backgroundPage, page.backgroundDirectory}, 0,
                       foreground, background);
    if (loaded.problem != imagesLoaded) {
        if (*foreground != nullptr)
            FreeImage_Unload(*foreground);
        *why = loadOutcomeLine(loaded).text;
        return false;
    }
    if (!white) {
        if (!checkProportions(work, *foreground, *background, why))
            return false;
        if (isUniformlyWhite(*background)) {
            FreeImage_Unload(*background);
            *background = nullptr;
        }
    }
    return checkColorMode(*foreground, *background, why);
}

// ---- --separate -------------------------------------------------------------

// The layers of a scan carry its resolution, so that the page is encoded at
// the resolution the scan would have been, and the layers kept with
// --keep-layers give it back.
static void takeResolution(FIBITMAP *scan, FIBITMAP *layer)
{
    FreeImage_SetDotsPerMeterX(layer, FreeImage_GetDotsPerMeterX(scan));
    FreeImage_SetDotsPerMeterY(layer, FreeImage_GetDotsPerMeterY(scan));
}

std::string keptWholeReason(KeptWhole why)
{
    switch (why) {
    case KeptWhole::no:
        break;
    case KeptWhole::tooSmall:
        return scanTooSmall;
    case KeptWhole::tooLarge:
        return scanTooLarge;
    case KeptWhole::nearlyAllDark:
        return scanNearlyAllDark;
    case KeptWhole::noise:
        return scanIsNoise;
    case KeptWhole::noInk:
        return scanWithoutInk;
    case KeptWhole::inkLikePaper:
        return scanInkLikePaper;
    case KeptWhole::libraryRefused:
        return scanRefusedByLibrary;
    }
    return "";
}

std::string separationFaultReason(SeparationFault fault)
{
    switch (fault) {
    case SeparationFault::none:
        break;
    case SeparationFault::noPixels:
        return scanWithoutPixels;
    case SeparationFault::inkColorsOutOfRange:
        return worded(inkColorsOutOfRange, minInkColors, maxInkColors);
    case SeparationFault::resolutionNotPositive:
        return scanResolutionNotPositive;
    case SeparationFault::pixelsUnreadable:
        return scanPixelsUnreadable;
    case SeparationFault::outOfMemory:
        return separationOutOfMemory;
    }
    return "";
}

// The scan, loaded as the page's foreground, split into its ink and the
// picture behind it, which replace it; *note holds why a page was kept
// whole.  The scan is released either way; false when it cannot be split.
static bool separateScan(const PageWork &work, FIBITMAP **foreground,
                         FIBITMAP **background, std::string *note,
                         std::string *why)
{
    FIBITMAP *scan = *foreground;
    *foreground = nullptr;
    SeparationSettings settings;
    settings.dpi = work.encoding.dpi != 0 ? work.encoding.dpi : scanDpi(scan);
    settings.inkColors = work.encoding.inkColors;
    SeparatedPage page;
    const SeparationFault fault = separatePage(scan, settings, &page);
    if (fault == SeparationFault::none) {
        takeResolution(scan, page.foreground);
        takeResolution(scan, page.background);
    }
    FreeImage_Unload(scan);
    if (fault != SeparationFault::none)
        return failWith(why, scanNotSeparated, work.page->foreground.c_str(),
                        separationFaultReason(fault).c_str());
    *foreground = page.foreground;
    *background = page.background;
    *note = keptWholeReason(page.keptWhole);
    return true;
}

// The layer as a PNG file's bytes; false when the library cannot make them.
static bool pngBytesOf(FIBITMAP *layer, std::string *bytes)
{
    FIMEMORY *memory = FreeImage_OpenMemory();
    BYTE *data = nullptr;
    DWORD size = 0;
    const bool made =
        memory != nullptr &&
        FreeImage_SaveToMemory(FIF_PNG, layer, memory, PNG_DEFAULT) &&
        FreeImage_AcquireMemory(memory, &data, &size);
    if (made)
        bytes->assign(reinterpret_cast<const char *>(data), size);
    if (memory != nullptr)
        FreeImage_CloseMemory(memory);
    return made;
}

// A layer as a PNG at path, written beside it first and renamed into
// place, so that a layer is always whole.  The library's own save does
// not tell a write that failed (a full disk), so the PNG is made in memory
// and written with every write and the close checked.
static bool saveLayer(FIBITMAP *layer, const std::string &path)
{
    const std::string temporary = path + ".part";
    // Whatever lies there goes first: a link of that name is removed, not
    // written through.
    removeIfPresent(temporary.c_str());
    std::string png;
    if (!pngBytesOf(layer, &png) || !writeWholeFile(temporary, png)) {
        removeIfPresent(temporary.c_str());
        return false;
    }
    if (!renameFile(temporary, path)) {
        removeIfPresent(temporary.c_str());
        return false;
    }
    return true;
}

// --keep-layers: DIR/foreground/NAME.png and DIR/background/NAME.png,
// which given back as a book's folder make the same page.
static bool keepLayers(const PageWork &work, FIBITMAP *foreground,
                       FIBITMAP *background, std::string *why)
{
    const std::string folder = work.encoding.keepLayers;
    const std::string name = work.page->name + ".png";
    for (const auto &layer : {std::make_pair("foreground", foreground),
                              std::make_pair("background", background)}) {
        const std::string path = folder + "/" + layer.first + "/" + name;
        if (!saveLayer(layer.second, path)) {
            FreeImage_Unload(foreground);
            FreeImage_Unload(background);
            return failWith(why, layerNotWritten, path.c_str());
        }
    }
    return true;
}

// The page's two layers made from its scan: kept when asked, then taken as
// a page's given foreground and background are.
static bool separatePageLayers(const PageWork &work, FIBITMAP **foreground,
                               FIBITMAP **background, std::string *note,
                               std::string *why)
{
    if (!separateScan(work, foreground, background, note, why))
        return false;
    if (work.encoding.keepLayers != nullptr &&
        !keepLayers(work, *foreground, *background, why))
        return false;
    if (isUniformlyWhite(*background)) {
        FreeImage_Unload(*background);
        *background = nullptr;
    }
    return checkColorMode(*foreground, *background, why);
}

// Why a path wrote no output.sep, as the book prints it.  A palette that
// overflows is explained, so that a user knows what to do where twoply's
// line is the encoder's own terse one.
static std::string pathFailure(const PathOutcome &outcome)
{
    if (outcome.kind != foregroundNotWritten ||
        outcome.written.fault != tooManyColors)
        return pathOutcomeLine(outcome).text;
    return worded(paletteOverflows, paletteLimit - 1);
}

// output.sep in the page's folder, exactly as twoply writes it; both
// images are released either way.
static bool writeSeparatedFile(const PageWork &work, FIBITMAP *foreground,
                               FIBITMAP *background, std::string *why)
{
    const PathOutcome outcome = encodeForeground(
        foreground, background, work.encoding.factor, work.folder);
    if (outcome.kind == foregroundWritten)
        return true;
    *why = pathFailure(outcome);
    return false;
}

// A file of the page's folder, by its path from the book's working folder.
static std::string inPageFolder(const PageWork &work, const char *name)
{
    return work.folder + "/" + name;
}

// Runs one program on the page with its folder as the program's working
// folder, so that the page's files go by their plain names; false, the
// program's status and last line in *why, when it does not succeed.
static bool runPageTool(const PageWork &work, const char *what,
                        const std::string &program, char *const argv[],
                        std::string *why)
{
    LineTail tail;
    ChildEnd end;
    runProgram(program.c_str(), argv, work.folder.c_str(), false, 1, &tail,
               &end);
    if (end.signaled || end.code != 0) {
        char how[64];
        describeChildEnd(end, how, sizeof how);
        const char *line = failureLine(&tail);
        return failWith(why, pageToolEnded, what, how,
                        *line != '\0' ? ": " : "", line);
    }
    return true;
}

static bool encodePage(const PageWork &work, int dpi, std::string *why)
{
    char dpiText[16];
    snprintf(dpiText, sizeof dpiText, "%d", dpi);
    // "./": a file name, never an option.
    const std::string output = "./" + pageFileName();
    char quality[qualityTextSize];
    snprintf(quality, sizeof quality, "%s", work.encoding.quality);
    char encoderName[] = "csepdjvu";
    char dpiOption[] = "-d";
    char qualityOption[] = "-q";
    char separated[sizeof separatedFileName];
    memcpy(separated, separatedFileName, sizeof separated);
    char *argv[8];
    int count = 0;
    argv[count++] = encoderName;
    argv[count++] = dpiOption;
    argv[count++] = dpiText;
    if (quality[0] != '\0') {
        argv[count++] = qualityOption;
        argv[count++] = quality;
    }
    argv[count++] = separated;
    argv[count++] = const_cast<char *>(output.c_str());
    argv[count] = nullptr;
    if (!runPageTool(work, "csepdjvu", work.encoder, argv, why))
        return false;
    if (fileSize(inPageFolder(work, output.c_str() + 2)) <= 0)
        return failWith(why, encoderWroteNoPage, output.c_str() + 2);
    // A book of hundreds of pages would otherwise keep every page's
    // separated file, many times the book's size, until the end.
    removeIfPresent(inPageFolder(work, separatedFileName).c_str());
    return true;
}

// The page's text file, in the page's folder.
static std::string textFilePath(const PageWork &work)
{
    return work.folder + "/" + pageTextName;
}

// Reads the page's words while the foreground is still here (the encoder's
// path takes it over): textAbsent without --ocr, and textFailed when the
// page fails, with why in *warning.
static TextOutcome readPageWords(const PageWork &work, FIBITMAP *foreground,
                                 int dpi, std::string *warning)
{
    if (work.encoding.ocrLanguages == nullptr)
        return textAbsent;
    return writeForegroundText(work.encoding.ocrLanguages, foreground, dpi,
                               textFilePath(work).c_str(), warning,
                               work.encoding.ocrSegmentation);
}

// Puts the page's words into the encoded page as its hidden text.
static bool addTextLayer(const PageWork &work, std::string *why)
{
    const std::string page = "./" + pageFileName();
    const std::string commands =
        std::string("select 1; set-txt ") + pageTextName;
    char editorName[] = "djvused";
    char script[] = "-e";
    char save[] = "-s";
    char *argv[] = {editorName, const_cast<char *>(page.c_str()),
                    script,     const_cast<char *>(commands.c_str()),
                    save,       nullptr};
    if (!runPageTool(work, "djvused", work.editor, argv, why))
        return false;
    removeIfPresent(textFilePath(work).c_str());
    return true;
}

// The page as a tool left it is one whole page: csepdjvu and djvused end
// well with their file cut short when the disk is full.
static bool checkWrittenPage(const PageWork &work, const char *tool,
                             std::string *why)
{
    const std::string page = inPageFolder(work, pageFileName().c_str());
    size_t pages = 0;
    if (isWholeDocument(page, &pages) && pages == 1)
        return true;
    return failWith(why, pageNotWhole, tool, std::max(0LL, fileSize(page)));
}

// The steps up to the encoded page in its folder; false when the page
// failed, with why in *why.
static bool convertPage(const PageWork &work, std::string *warning,
                        std::string *why)
{
    if (!makeFolder(work.folder))
        return failWith(why, pageFolderNotMade, work.folder.c_str(),
                        strerror(errno));
    FIBITMAP *foreground = nullptr;
    FIBITMAP *background = nullptr;
    if (!loadPage(work, &foreground, &background, why))
        return false;
    std::string note;
    if (work.encoding.separate &&
        !separatePageLayers(work, &foreground, &background, &note, why))
        return false;
    const int dpi = pageDpi(work.encoding, foreground);
    std::string textWarning;
    const TextOutcome words =
        readPageWords(work, foreground, dpi, &textWarning);
    if (words == textFailed) {
        FreeImage_Unload(foreground);
        FreeImage_Unload(background);
        *why = textWarning;
        return false;
    }
    // With -v a page the separation kept whole is reported with its reason,
    // beside what the text layer met.
    const std::string kept = work.encoding.verbose ? note : std::string();
    *warning =
        kept.empty() || textWarning.empty()
            ? kept + textWarning
            : worded(pageWarningsJoined, kept.c_str(), textWarning.c_str());
    if (!writeSeparatedFile(work, foreground, background, why))
        return false;
    // The image library's last call on the page was there.
    disarmCrashReport();
    if (!encodePage(work, dpi, why) || !checkWrittenPage(work, "csepdjvu", why))
        return false;
    // Steps that add to the encoded page in its folder run here, in order.
    return words != textReady ||
           (addTextLayer(work, why) && checkWrittenPage(work, "djvused", why));
}

// The record starts with the mark and this word, then the status and a
// space, then the line.
constexpr char pageRecordWord[] = "page ";

std::string pageRecord(const PageEnding &ending)
{
    // The line as the book would keep it, were it printed: its last line,
    // cut where the book cuts any line of a worker's.
    LineTail tail;
    clearLineTail(&tail);
    feedLineTail(&tail, ending.line.data(), ending.line.size());
    return std::string(1, recordMark) + pageRecordWord +
           std::to_string(ending.status) + " " + lastLine(&tail) + "\n";
}

bool readPageRecord(const char *record, PageEnding *ending)
{
    const size_t wordLength = sizeof pageRecordWord - 1;
    if (record[0] != recordMark ||
        strncmp(record + 1, pageRecordWord, wordLength) != 0)
        return false;
    const char *status = record + 1 + wordLength;
    if (status[0] < '0' || status[0] > '9' || status[1] != ' ')
        return false;
    const int code = status[0] - '0';
    if (code != pageWritten && code != pageNotWritten &&
        code != pageDoneWithWarning)
        return false;
    ending->status = code;
    ending->line = status + 2;
    return true;
}

// How the page ended; stdout may hold the library's blocks, so the
// outcome goes last, as the record the book reads.
static PageEnding endPage(const PageWork &work)
{
    std::string warning;
    std::string why;
    if (!convertPage(work, &warning, &why))
        return PageEnding{pageNotWritten, why};
    if (warning.empty())
        return PageEnding{pageWritten, ""};
    return PageEnding{pageDoneWithWarning, warning};
}

int runPageWorker(const PageWork &work)
{
    // The record must come after everything the worker and its tools
    // write on both streams.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const PageEnding ending = endPage(work);
    fputs(pageRecord(ending).c_str(), stdout);
    fflush(stdout);
    return ending.status;
}
