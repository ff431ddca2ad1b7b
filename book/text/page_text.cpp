#include "book/text/page_text.h"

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
    char message[ocrMessageSize];
    if (checkOcrLanguages(languages, message, sizeof message))
        return languagesReady;
    char line[ocrMessageSize];
    putCutAtWord((std::string("--ocr: ") + message).c_str(), line, sizeof line);
    *why = line;
    return isOcrLanguageList(languages) ? languagesUnavailable
                                        : languagesMalformed;
}

// How the helper ends.
enum HelperStatus {
    helperWrote = 0,
    helperWroteCut = 3, // the page's limits left words out
    helperNoWords = 4,
    helperUnread = 5,    // the engine could not read the page
    helperUnwritable = 6 // the reason is on the output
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
        printf("cannot write the page's text: %s\n", strerror(errno));
        return helperUnwritable;
    }
    return cut ? helperWroteCut : helperWrote;
}

TextOutcome writeForegroundText(const char *languages, FIBITMAP *foreground,
                                int dpi, const char *textFile, char *warning,
                                size_t warningSize, int segmentation)
{
    ChildEnd end;
    const auto readPage = [&] {
        return static_cast<int>(
            readAndWrite(languages, foreground, dpi, segmentation, textFile));
    };
    if (!runInHelper(readPage, &end)) {
        snprintf(warning, warningSize,
                 "cannot start the OCR engine (%s); the page has no text "
                 "layer",
                 strerror(errno));
        return textAbsent;
    }
    if (end.signaled) {
        char how[64];
        describeChildEnd(end, how, sizeof how);
        snprintf(warning, warningSize,
                 "the OCR engine ended by %s; the page has no text layer", how);
        return textAbsent;
    }
    switch (end.code) {
    case helperWrote:
        return textReady;
    case helperWroteCut:
        // Any of the page's limits may have been reached, not only the
        // words': say which ones a page can hold.
        snprintf(warning, warningSize,
                 "the text layer holds only the words that fit a page's "
                 "limits (%u words, %u lines, %u paragraphs, %u KiB of text)",
                 maxPageWords, maxPageLines, maxPageParagraphs,
                 maxPageTextBytes / 1024);
        return textReady;
    case helperNoWords:
        snprintf(warning, warningSize,
                 "no text found; the page has no text layer");
        return textAbsent;
    case helperUnwritable:
        return textFailed;
    default:
        snprintf(warning, warningSize,
                 "the OCR engine could not read it; the page has no text "
                 "layer");
        return textAbsent;
    }
}

#else

LanguageCheck checkBookLanguages(const char *languages, std::string *why)
{
    (void)languages;
    *why = "--ocr: this twoply-book was built without OCR (TWOPLY_OCR=OFF)";
    return languagesUnavailable;
}

TextOutcome writeForegroundText(const char *, FIBITMAP *, int, const char *,
                                char *warning, size_t warningSize, int)
{
    snprintf(warning, warningSize, "built without OCR; no text layer");
    return textAbsent;
}

#endif
