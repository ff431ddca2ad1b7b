#include "book/text/page_text.h"

#include "book/contract.h"
#include "launch/crash_report.h"
#include "launch/processes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if TWOPLY_OCR
#include "book/text/ocr_tesseract.h"

LanguageCheck checkBookLanguages(const char *languages, std::string *why)
{
    std::string reason;
    if (checkOcrLanguages(languages, &reason))
        return languagesReady;
    *why = cutAtWord(worded(ocrOptionRefused, reason.c_str()), ocrMessageSize);
    return isOcrLanguageList(languages) ? languagesUnavailable
                                        : languagesMalformed;
}

// How the helper ends.
enum HelperStatus {
    helperWrote = 0,
    helperWroteCut = 3, // the page's limits left words out
    helperNoWords = 4,
    helperUnread = 5, // the engine could not read the page
    // The text file could not be written: the system's error number is
    // added, so that the worker can word why.  An exit status holds up to
    // 255, more than the 133 error numbers Linux has.
    helperUnwritable = 64,
};
constexpr int largestCarriedError = 255 - helperUnwritable;

// The helper's status for a text file it could not write.
static int unwritableStatus(int error)
{
    return helperUnwritable +
           (error > 0 && error <= largestCarriedError ? error : EIO);
}

// Writes the page's words to textFile; false with the system's error
// number in *error when the file cannot be made, written or closed.
static bool writeTextFile(const PageText &text, const char *textFile,
                          int *error)
{
    FILE *file = fopen(textFile, "w");
    if (file == nullptr) {
        *error = errno;
        return false;
    }
    const bool written = writePageText(&text, file);
    *error = errno;
    if (fclose(file) != 0 && written) {
        *error = errno;
        return false;
    }
    return written;
}

static int readAndWrite(const char *languages, FIBITMAP *foreground, int dpi,
                        int segmentation, const char *textFile)
{
    PageText *text = static_cast<PageText *>(malloc(sizeof(PageText)));
    if (text == nullptr)
        return helperUnread;
    const OcrOutcome outcome =
        readPageText(foreground, dpi, languages, text, segmentation);
    if (outcome != OcrOutcome::words) {
        free(text);
        return outcome == OcrOutcome::noWords ? helperNoWords : helperUnread;
    }
    const bool cut = text->truncated;
    int error = 0;
    const bool written = writeTextFile(*text, textFile, &error);
    free(text);
    if (!written)
        return unwritableStatus(error);
    return cut ? helperWroteCut : helperWrote;
}

TextOutcome writeForegroundText(const char *languages, FIBITMAP *foreground,
                                int dpi, const char *textFile,
                                std::string *warning, int segmentation)
{
    ChildEnd end;
    const auto readPage = [&] {
        // A fault here is the engine's: the image library's crash report,
        // armed over the page's images in the worker, would end the helper
        // with its own line and status and hide the signal.
        disarmCrashReport();
        return static_cast<int>(
            readAndWrite(languages, foreground, dpi, segmentation, textFile));
    };
    if (!runInHelper(readPage, &end)) {
        *warning = worded(ocrEngineNotStarted, strerror(errno));
        return textAbsent;
    }
    if (end.signaled) {
        char how[64];
        describeChildEnd(end, how, sizeof how);
        *warning = worded(ocrEngineEndedBy, how);
        return textAbsent;
    }
    if (end.code > helperUnwritable) {
        *warning =
            worded(pageTextNotWritten, strerror(end.code - helperUnwritable));
        return textFailed;
    }
    switch (end.code) {
    case helperWrote:
        return textReady;
    case helperWroteCut:
        // Any of the page's limits may have been reached, not only the
        // words': the warning names all of them.
        *warning = worded(pageTextCut, maxPageWords, maxPageLines,
                          maxPageParagraphs, maxPageTextBytes / 1024);
        return textReady;
    case helperNoWords:
        *warning = pageTextNotFound;
        return textAbsent;
    default:
        *warning = ocrEngineUnread;
        return textAbsent;
    }
}

#else

LanguageCheck checkBookLanguages(const char *languages, std::string *why)
{
    (void)languages;
    *why = worded(ocrOptionRefused, ocrNotBuilt);
    return languagesUnavailable;
}

TextOutcome writeForegroundText(const char *, FIBITMAP *, int, const char *,
                                std::string *warning, int)
{
    *warning = pageTextNotBuilt;
    return textAbsent;
}

#endif
