// A page's hidden text: the words a reader can search, select and copy,
// grouped as the page shows them, written in the text form that djvused's
// set-txt reads and its print-txt prints:
//
//   (page 0 0 <width> <height>
//    (para <x0> <y0> <x1> <y1>
//     (line <x0> <y0> <x1> <y1>
//      (word <x0> <y0> <x1> <y1> "text")
//      ...)
//     ...)
//    ...)
//
// Each zone is one line, indented one blank a level; the closing
// parentheses follow the last child.  The records below count in image
// pixels from the top left corner, right and bottom exclusive; DjVu counts
// from the bottom left, so a box (left, top, right, bottom) of a page of
// height h is written as x0 = left, y0 = h - bottom, x1 = right,
// y1 = h - top.
//
// Text is UTF-8 between double quotes.  Escaped, in the same spelling
// print-txt uses, so that a written page reads back to the same bytes:
//
//   "  \"      \  \\      backspace, tab, newline, form feed, return:
//   \b \t \n \f \r      other bytes below 0x20, 0x7f, and every byte of a
//   non-ASCII letter: three octal digits (\303\251 is U+00E9)
//
// The file is plain ASCII whatever the language of the page.
#ifndef TWOPLY_BOOK_TEXT_DJVU_TEXT_H
#define TWOPLY_BOOK_TEXT_DJVU_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct TextBox {
    int left;
    int top;
    int right;
    int bottom;
};

// A word's text is textLength bytes of PageText::text from textStart.
struct TextWord {
    TextBox box;
    uint32_t textStart;
    uint32_t textLength;
};

struct TextLine {
    TextBox box;
    uint32_t firstWord;
    uint32_t wordCount;
};

struct TextParagraph {
    TextBox box;
    uint32_t firstLine;
    uint32_t lineCount;
};

// A dense printed page holds about 2,000 words in 150 lines; the limits
// leave room for sixteen times that (large pages, small print) in 1.6 MB.
constexpr uint32_t maxPageParagraphs = 4096;
constexpr uint32_t maxPageLines = 8192;
constexpr uint32_t maxPageWords = 32768;
constexpr uint32_t maxPageTextBytes = 512 * 1024;

// Filled through the functions below, which keep it consistent: every
// paragraph holds at least one line and every line at least one word, a
// word's box lies on the page and is not empty, its text is non-empty
// valid UTF-8, and each line's and paragraph's box is the union of what it
// holds (so a zone always contains its children).
struct PageText {
    int width;
    int height;
    uint32_t paragraphCount;
    uint32_t lineCount;
    uint32_t wordCount;
    uint32_t textBytes;
    bool paragraphBreak; // the next word starts a paragraph
    bool lineBreak;      // the next word starts a line
    bool truncated;      // words were left out: a limit above was reached
    TextParagraph paragraphs[maxPageParagraphs];
    TextLine lines[maxPageLines];
    TextWord words[maxPageWords];
    char text[maxPageTextBytes];
};

// Empties page for a page of the given size in pixels.
void startPageText(PageText *page, int width, int height);
// The next word added starts a new paragraph (and so a new line), or a
// new line of the current paragraph.  Breaks with no word after them leave
// nothing behind.
void breakParagraph(PageText *page);
void breakLine(PageText *page);
// Adds a word to the current line.  Its box is clipped to the page; a word
// left without area or without text (or only spaces) is skipped.  Bytes that
// are not UTF-8 become U+FFFD.  Returns false, and sets truncated, when the
// word did not fit within the limits.
bool addWord(PageText *page, TextBox box, const char *utf8, size_t length);

// Widens box to cover part as well; an empty box (right <= left) becomes
// part.
void uniteBoxes(TextBox *box, TextBox part);

// Sets every line's and paragraph's box to the union of what it holds
// again, after the words' boxes were changed (each kept on the page and
// not empty).
void refitZones(PageText *page);

// Writes text as a quoted, escaped string.
void writeDjvuString(const char *text, size_t length, FILE *output);
// Writes the whole page in the form above, ending with a newline.  Returns
// false when the stream reports a write error.  A page without words is
// written as nothing at all: such a page gets no text layer.
bool writePageText(const PageText *page, FILE *output);

#endif
