#include "book/text/page_text.h"

#include "book/contract.h"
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
    helperUnread = 5,    // the engine could not read the page
    helperUnwritable = 6 // the reason is the helper's last line of output
};

static HelperStatus readAndWrite(const char *languages, FIBITMAP *foreground,
                                 int dpi, int segmentation,
                                 const char *textFile)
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
    FILE *file = fopen(textFile, "w");
    const bool written = file != nullptr && writePageText(text, file);
    const bool closed = file != nullptr && fclose(file) == 0;
    const bool cut = text->truncated;
    free(text);
    if (!written || !closed) {
        printf("%s\n", worded(pageTextNotWritten, strerror(errno)).c_str());
        return helperUnwritable;
    }
    return cut ? helperWroteCut : helperWrote;
}

TextOutcome writeForegroundText(const char *languages, FIBITMAP *foreground,
                                int dpi, const char *textFile,
                                std::string *warning, int segmentation)
{
    ChildEnd end;
    const auto readPage = [&] {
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
    case helperUnwritable:
        return textFailed;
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
