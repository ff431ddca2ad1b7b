/*
 * Brings words from page records, djvutxt and print-txt into plain lists that tests can compare.
 * wordsOf and printedWords both give boxes from the top left, so their results can be matched
 * directly.
 */
#include "support/hidden_text.h"

#include <cstdio>
#include <cstring>

PageTextPtr newPageText(int width, int height)
{
    PageTextPtr page(static_cast<PageText *>(malloc(sizeof(PageText))));
    startPageText(page.get(), width, height);
    return page;
}

std::vector<PlacedWord> wordsOf(const PageText &page)
{
    std::vector<PlacedWord> words;
    for (uint32_t i = 0; i < page.wordCount; ++i) {
        const TextWord &w = page.words[i];
        words.push_back({std::string(page.text + w.textStart, w.textLength),
                         {w.box.left, w.box.top, w.box.right, w.box.bottom}});
    }
    return words;
}

std::vector<std::string> plainWords(const std::string &text)
{
    // The last element is the word being built. A run of blanks adds just one empty element, and
    // one left at the end is dropped: "a  b" and a newline give a, b.
    std::vector<std::string> words(1);
    for (char c : text) {
        if (static_cast<unsigned char>(c) > ' ')
            words.back() += c;
        else if (!words.back().empty())
            words.emplace_back();
    }
    if (words.back().empty())
        words.pop_back();
    return words;
}

// Reads the quoted string at text[at] (at the opening quote), undoing
// print-txt's escapes.
static std::string readQuoted(const std::string &text, size_t &at)
{
    std::string value;
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] != '\\') {
            value += text[at];
            continue;
        }
        const char next = text[++at];
        const char *letters = "btnfr", *bytes = "\b\t\n\f\r";
        // strchr also finds the terminating zero, hence the test of next.
        if (const char *letter = strchr(letters, next); letter && next != 0) {
            value += bytes[letter - letters];
        } else if (next >= '0' && next <= '7') {
            // Three octal digits make one byte: \303 becomes 0xC3. at then rests on the last
            // digit, and the loop steps past it.
            value +=
                static_cast<char>(std::stoi(text.substr(at, 3), nullptr, 8));
            at += 2;
        } else {
            value += next;
        }
    }
    ++at;
    return value;
}

std::vector<PlacedWord> printedWords(const std::string &printed, int pageHeight)
{
    std::vector<PlacedWord> words;
    for (size_t at = printed.find("(word "); at != std::string::npos;
         at = printed.find("(word ", at)) {
        int x0, y0, x1, y1, used = 0;
        // %n is not counted in the result, so used staying 0 is what shows that the match stopped
        // before the text.
        if (sscanf(printed.c_str() + at, "(word %d %d %d %d %n", &x0, &y0, &x1,
                   &y1, &used) != 4 ||
            used == 0 || printed[at + used] != '"')
            break;
        at += used;
        PlacedWord word;
        word.text = readQuoted(printed, at);
        // print-txt counts y upwards: on a page 100 high, y from 20 to 50 becomes top 50, bottom
        // 80.
        word.box = PixelBox{x0, pageHeight - y1, x1, pageHeight - y0};
        words.push_back(word);
    }
    return words;
}
