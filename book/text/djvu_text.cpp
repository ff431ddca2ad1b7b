/*
 * Builds a page's text as flat arrays of paragraphs, lines and words that refer to one another by
 * index, then prints that tree as nested zones. startPageText has to run first; after it, breaks
 * only raise flags, and addWord turns a raised flag into a new paragraph or line once a word has
 * really been stored. The open paragraph and line are therefore the last ones in their arrays.
 * Code that changes word boxes afterwards has to call refitZones before writePageText, which
 * prints the stored boxes as they are.
 */
#include "book/text/djvu_text.h"

#include <cstring>

void startPageText(PageText *page, int width, int height)
{
    page->width = width;
    page->height = height;
    page->paragraphCount = 0;
    page->lineCount = 0;
    page->wordCount = 0;
    page->textBytes = 0;
    page->paragraphBreak = true;
    page->lineBreak = true;
    page->truncated = false;
}

void breakParagraph(PageText *page)
{
    page->paragraphBreak = true;
    page->lineBreak = true;
}

void breakLine(PageText *page)
{
    page->lineBreak = true;
}

static int clampTo(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

// On a page 100 wide, columns 90 to 120 become 90 to 100, while 110 to 120 collapse to 100 to 100,
// an empty box that addWord then skips.
static TextBox clipToPage(TextBox box, const PageText *page)
{
    return TextBox{clampTo(box.left, 0, page->width),
                   clampTo(box.top, 0, page->height),
                   clampTo(box.right, 0, page->width),
                   clampTo(box.bottom, 0, page->height)};
}

void uniteBoxes(TextBox *box, TextBox part)
{
    // A zeroed box counts as empty, so a union can start from zeroed memory without being
    // stretched to the corner (0, 0).
    if (box->right <= box->left) {
        *box = part;
        return;
    }
    if (part.left < box->left)
        box->left = part.left;
    if (part.top < box->top)
        box->top = part.top;
    if (part.right > box->right)
        box->right = part.right;
    if (part.bottom > box->bottom)
        box->bottom = part.bottom;
}

// The length of the well-formed UTF-8 sequence at text (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
static size_t utf8SequenceLength(const unsigned char *text, size_t available)
{
    const unsigned char lead = text[0];
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    // 0x80 to 0xBF cannot lead a sequence, and 0xC0 and 0xC1 could only begin overlong forms, so
    // these fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the text is rejected before
    // its missing bytes are read.
    if (available < length || text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF)
            return 0;
    return length;
}

static const char replacementCharacter[] = "\xEF\xBF\xBD";

// Stores the word's text as valid UTF-8 at the end of page->text; returns
// its length, or 0 when it does not fit (nothing is kept then).
static uint32_t storeWordText(PageText *page, const char *utf8, size_t length)
{
    // Bytes are written beyond textBytes without moving it; addWord advances it on success, so a
    // word given up halfway is simply overwritten by the next.
    const uint32_t start = page->textBytes;
    uint32_t end = start;
    const unsigned char *text = reinterpret_cast<const unsigned char *>(utf8);
    for (size_t i = 0; i < length;) {
        size_t sequence = utf8SequenceLength(text + i, length - i);
        const char *bytes = utf8 + i;
        // A bad sequence is skipped by one byte only, so good text right after it survives: E2 82
        // 41 gives two replacement characters and "A", 7 bytes from 3.
        i += sequence != 0 ? sequence : 1;
        if (sequence == 0) {
            bytes = replacementCharacter;
            sequence = sizeof replacementCharacter - 1;
        }
        // end never exceeds the limit, so this subtraction cannot wrap around.
        if (sequence > maxPageTextBytes - end)
            return 0;
        memcpy(page->text + end, bytes, sequence);
        end += static_cast<uint32_t>(sequence);
    }
    return end - start;
}

static bool refuseWord(PageText *page)
{
    page->truncated = true;
    return false;
}

// The engine reports "words" of nothing but spaces on photos and solid
// blocks: nothing a search could find.
static bool isBlankText(const char *utf8, size_t length)
{
    // Empty text counts as blank too, which leaves lack of room as the only reason for
    // storeWordText to return 0 to addWord.
    for (size_t i = 0; i < length; ++i)
        if (utf8[i] != ' ' && utf8[i] != '\t' && utf8[i] != '\n' &&
            utf8[i] != '\r')
            return false;
    return true;
}

bool addWord(PageText *page, TextBox box, const char *utf8, size_t length)
{
    const TextBox clipped = clipToPage(box, page);
    // A skipped word is no failure, and it leaves raised breaks standing for the next word that is
    // kept.
    if (isBlankText(utf8, length) || clipped.right <= clipped.left ||
        clipped.bottom <= clipped.top)
        return true;
    const bool newParagraph = page->paragraphBreak;
    const bool newLine = page->lineBreak || newParagraph;
    // All limits are checked before any record changes, so a refused word leaves counts and breaks
    // as they were.
    if (page->wordCount == maxPageWords ||
        (newParagraph && page->paragraphCount == maxPageParagraphs) ||
        (newLine && page->lineCount == maxPageLines))
        return refuseWord(page);
    const uint32_t textLength = storeWordText(page, utf8, length);
    if (textLength == 0)
        return refuseWord(page);

    // The paragraph's first line is the current lineCount, the index the line created just below
    // will get.
    if (newParagraph)
        page->paragraphs[page->paragraphCount++] =
            TextParagraph{clipped, page->lineCount, 0};
    TextParagraph &paragraph = page->paragraphs[page->paragraphCount - 1];
    if (newLine) {
        page->lines[page->lineCount++] = TextLine{clipped, page->wordCount, 0};
        ++paragraph.lineCount;
    }
    TextLine &line = page->lines[page->lineCount - 1];
    page->words[page->wordCount++] =
        TextWord{clipped, page->textBytes, textLength};
    page->textBytes += textLength;
    ++line.wordCount;
    uniteBoxes(&line.box, clipped);
    uniteBoxes(&paragraph.box, clipped);
    page->paragraphBreak = false;
    page->lineBreak = false;
    return true;
}

void refitZones(PageText *page)
{
    for (uint32_t p = 0; p < page->paragraphCount; ++p) {
        TextParagraph &paragraph = page->paragraphs[p];
        for (uint32_t l = 0; l < paragraph.lineCount; ++l) {
            TextLine &line = page->lines[paragraph.firstLine + l];
            // Assigned rather than united, so that a line can shrink as well: if its only word
            // went from columns 10 to 50 to 12 to 40, the line follows.
            line.box = page->words[line.firstWord].box;
            for (uint32_t w = 1; w < line.wordCount; ++w)
                uniteBoxes(&line.box, page->words[line.firstWord + w].box);
            if (l == 0)
                paragraph.box = line.box;
            else
                uniteBoxes(&paragraph.box, line.box);
        }
    }
}

// The letter print-txt escapes a control byte with, or 0 for octal.
static char escapeLetter(unsigned char byte)
{
    switch (byte) {
    case '\b':
        return 'b';
    case '\t':
        return 't';
    case '\n':
        return 'n';
    case '\f':
        return 'f';
    case '\r':
        return 'r';
    default:
        return 0;
    }
}

void writeDjvuString(const char *text, size_t length, FILE *output)
{
    fputc('"', output);
    for (size_t i = 0; i < length; ++i) {
        // Without the unsigned type, a byte such as 0xC3 could be negative and would print as a
        // long octal number instead of \303.
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            fputc('\\', output);
            fputc(byte, output);
        } else if (byte >= 0x20 && byte < 0x7F) {
            fputc(byte, output);
        } else if (escapeLetter(byte) != 0) {
            fputc('\\', output);
            fputc(escapeLetter(byte), output);
        } else {
            // Always three digits, so a digit that follows in the text stays separate: byte 1 and
            // then "2" gives \0012.
            fprintf(output, "\\%03o", byte);
        }
    }
    fputc('"', output);
}

static void writeZoneStart(int depth, const char *kind, TextBox box,
                           int pageHeight, FILE *output)
{
    // The empty string padded to depth makes the indent. With a page height of 100, top 10 and
    // bottom 30 are written as 70 and 90. The zone is left open for the caller to close after its
    // children.
    fprintf(output, "\n%*s(%s %d %d %d %d", depth, "", kind, box.left,
            pageHeight - box.bottom, box.right, pageHeight - box.top);
}

bool writePageText(const PageText *page, FILE *output)
{
    if (page->wordCount == 0)
        return ferror(output) == 0;
    fprintf(output, "(page 0 0 %d %d", page->width, page->height);
    for (uint32_t p = 0; p < page->paragraphCount; ++p) {
        const TextParagraph &paragraph = page->paragraphs[p];
        writeZoneStart(1, "para", paragraph.box, page->height, output);
        for (uint32_t l = 0; l < paragraph.lineCount; ++l) {
            const TextLine &line = page->lines[paragraph.firstLine + l];
            writeZoneStart(2, "line", line.box, page->height, output);
            for (uint32_t w = 0; w < line.wordCount; ++w) {
                const TextWord &word = page->words[line.firstWord + w];
                writeZoneStart(3, "word", word.box, page->height, output);
                fputc(' ', output);
                writeDjvuString(page->text + word.textStart, word.textLength,
                                output);
                fputc(')', output);
            }
            fputc(')', output);
        }
        fputc(')', output);
    }
    fputs(")\n", output);
    // The stream's error flag stays set once raised, so this one test covers the writes above, and
    // also an earlier failure on the same stream.
    return ferror(output) == 0;
}
