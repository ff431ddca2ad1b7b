// The OCR step of twoply-book (--ocr LANGS): the languages checked before
// any page starts, and each page's foreground read in its worker before it
// goes to the encoder, into a text file the worker puts into the encoded
// page.
#ifndef TWOPLY_BOOK_TEXT_PAGE_TEXT_H
#define TWOPLY_BOOK_TEXT_PAGE_TEXT_H

#include <FreeImage.h>

#include <cstddef>
#include <string>

enum LanguageCheck {
    languagesReady,
    languagesMalformed,   // not a list of names: a bad option value
    languagesUnavailable, // unknown, not installed or damaged
};

// Checks the --ocr value; on refusal, why holds one line without newline,
// cut at a word to fewer than ocrMessageSize bytes.  A twoply-book built
// without the engine refuses every value.
LanguageCheck checkBookLanguages(const char *languages, std::string *why);

enum TextOutcome {
    textReady,  // textFile holds the page's words
    textAbsent, // the page gets no text layer; *warning holds why
    textFailed, // the file could not be written: the page fails, and
                // *warning holds why
};

// Reads the page's words from its foreground at dpi and writes them to
// textFile in the text form djvused's set-txt reads.  The engine runs in a
// helper process of the worker: an engine that crashes costs the page its
// text layer, not the page.  *warning is set for textAbsent and
// textFailed, and for textReady when not all the words fitted; otherwise
// it is left as it was.
// segmentation is the engine's page segmentation mode, 0 for its default.
TextOutcome writeForegroundText(const char *languages, FIBITMAP *foreground,
                                int dpi, const char *textFile,
                                std::string *warning, int segmentation = 0);

#endif
