// The OCR reader: a page's foreground read by the Tesseract engine, its
// words with their boxes grouped into lines and paragraphs as the engine
// found them, ready for the page's hidden text (book/text/djvu_text.h).
//
// Languages are named as Tesseract and Debian's tesseract-ocr-* packages
// name them, several joined by '+': "eng", "eng+deu", "chi_sim".  Each
// needs its <name>.traineddata in the engine's data folder
// (TESSDATA_PREFIX, or the one the library was built with).
#ifndef TWOPLY_BOOK_TEXT_OCR_TESSERACT_H
#define TWOPLY_BOOK_TEXT_OCR_TESSERACT_H

#include "book/book_limits.h"
#include "book/text/djvu_text.h"

#include <cstddef>
#include <string>

// FreeImage's image; its header and Leptonica's define names that clash,
// so this one names the type alone.
struct FIBITMAP;

// A reason of checkOcrLanguages, and the --ocr line made of it, is cut to
// fewer bytes than this: a data folder's path can be of any length, the
// line a user reads is one line.
constexpr size_t ocrMessageSize = 512;

// text, or where it is room bytes or longer, as much of it as fits in
// room - 1 bytes with "..." after it, cut at the end of a word (before a
// space, or after a '/' of a path): never a part of a character.  A single
// word too long is cut at the last whole UTF-8 character that fits.
std::string cutAtWord(const std::string &text, size_t room);

// True when languages is a well-formed list: names of letters, digits and
// '_' joined by '+', within the lengths of book_limits.h.
bool isOcrLanguageList(const char *languages);

// Checks, before any page starts, that every language of the list is
// well formed and can be loaded by the engine.  On refusal, *why holds one
// line without newline, cut to ocrMessageSize: the name and why, with the
// Debian package to install when the language is one of Debian's and its
// data is missing.
bool checkOcrLanguages(const char *languages, std::string *why);

// The Debian package holding a language's data: "tesseract-ocr-" and the
// name in lower case, '_' becoming '-' (chi_sim: tesseract-ocr-chi-sim).
void ocrLanguagePackage(const char *name, size_t length, char *package,
                        size_t packageSize);

enum class OcrOutcome {
    words,   // the page holds at least one word
    noWords, // the engine read the page and found nothing
    failed,  // the engine could not start or read the page
};

// Reads foreground (any 1-, 4-, 8- or 24-bit bitmap) at dpi with the
// engine for languages into page, which is started for the image's size.
// Whatever the outcome, page is left consistent (and empty unless words).
// The engine runs on the calling thread alone: pages run side by side, one
// engine each, so that the number of pages at once decides how many cores
// are busy.  segmentation is the engine's page segmentation mode (its
// --psm), 0 for its fully automatic default.
OcrOutcome readPageText(FIBITMAP *foreground, int dpi, const char *languages,
                        PageText *page, int segmentation = 0);

#endif
