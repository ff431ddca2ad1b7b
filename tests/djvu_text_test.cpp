// The hidden-text writer: its exact output for known pages, and the same
// pages through the real djvused, which must store them and print them back
// byte for byte.
#include "book/text/djvu_text.h"
#include "separated/format.h"
#include "support/format_streams.h"
#include "support/hidden_text.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A true result from addWord means no limit was reached, not that a word was stored: blank words
// and boxes off the page also pass through here. The fatal assertion returns from this helper
// alone, so the calling test carries on after a failure.
void add(PageText *page, TextBox box, const std::string &text)
{
    ASSERT_TRUE(addWord(page, box, text.data(), text.size()));
}

// Expects success even when no bytes come out, as with a page that has no words.
std::string written(const PageText *page)
{
    return bytesWrittenBy(
        [&](FILE *stream) { EXPECT_TRUE(writePageText(page, stream)); });
}

// Runs the string writer by itself, without a page or zones around it. The length is passed
// separately, so the text need not end at a zero byte.
std::string quoted(const std::string &text)
{
    return bytesWrittenBy([&](FILE *stream) {
        writeDjvuString(text.data(), text.size(), stream);
    });
}

// A word and how print-txt spells it, quotes included.
struct QuotedCase {
    // Printed when a check fails, to tell which row of the table it was.
    const char *name;
    std::string text;
    std::string expected;
};

// Two paragraphs, the first of two lines: the nesting, the indentation, the
// parents' boxes as the union of their words, and y counted from the bottom
// of the 100-pixel page.
PageTextPtr twoParagraphPage()
{
    // Boxes are left, top, right, bottom with y counted from the top, unlike the written output.
    PageTextPtr page = newPageText(200, 100);
    add(page.get(), {10, 10, 40, 20}, "One");
    add(page.get(), {50, 8, 90, 21}, "two");
    breakLine(page.get());
    add(page.get(), {10, 30, 60, 40}, "three");
    breakParagraph(page.get());
    add(page.get(), {10, 70, 30, 85}, "four.");
    return page;
}

// For the first line, the words' union is {10, 8, 90, 21}; on a page 100 high, its rows become 100
// - 21 = 79 and 100 - 8 = 92. Adding the second line's {10, 30, 60, 40} takes the paragraph down
// to 100 - 40 = 60.
TEST(DjvuText, NestsZonesAndFlipsRowsToTheBottomLeftOrigin)
{
    PageTextPtr page = twoParagraphPage();
    EXPECT_EQ(written(page.get()), "(page 0 0 200 100\n"
                                   " (para 10 60 90 92\n"
                                   "  (line 10 79 90 92\n"
                                   "   (word 10 80 40 90 \"One\")\n"
                                   "   (word 50 79 90 92 \"two\"))\n"
                                   "  (line 10 60 60 70\n"
                                   "   (word 10 60 60 70 \"three\")))\n"
                                   " (para 10 15 30 30\n"
                                   "  (line 10 15 30 30\n"
                                   "   (word 10 15 30 30 \"four.\"))))\n");
}

// Boxes must shrink as well as grow. The first line was {10, 8, 90, 21}; its changed words give
// {5, 10, 60, 20}, so the left side moves out while the other three move in. A refit that merely
// extended the old boxes would fail here.
TEST(DjvuText, RefitsLinesAndParagraphsAroundChangedWords)
{
    PageTextPtr page = twoParagraphPage();
    // Writing to a word directly leaves the boxes of its line and paragraph stale until refitZones
    // runs.
    page->words[0].box = TextBox{5, 12, 40, 20};  // wider to the left
    page->words[1].box = TextBox{50, 10, 60, 20}; // narrower, lower
    refitZones(page.get());
    const PageText &p = *page;
    const struct {
        const char *name;
        TextBox actual;
        TextBox expected;
    } cases[] = {
        {"first line", p.lines[0].box, {5, 10, 60, 20}},
        {"second line", p.lines[1].box, {10, 30, 60, 40}},
        {"first paragraph", p.paragraphs[0].box, {5, 10, 60, 40}},
        {"second paragraph", p.paragraphs[1].box, {10, 70, 30, 85}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.actual.left, c.expected.left) << c.name;
        EXPECT_EQ(c.actual.top, c.expected.top) << c.name;
        EXPECT_EQ(c.actual.right, c.expected.right) << c.name;
        EXPECT_EQ(c.actual.bottom, c.expected.bottom) << c.name;
    }
}

// Bytes outside printable ASCII become three-digit octal, one escape for each byte: 0xc3 0xa9
// gives \303\251. The controls that have a letter escape use it instead, and 0x7f counts as a
// control. Backslashes are doubled once more in the table because these are C++ literals.
TEST(DjvuText, EscapesStringsAsPrintTxtSpellsThem)
{
    const QuotedCase cases[] = {
        {"plain", "word", "\"word\""},
        {"quotes", "say \"so\"", "\"say \\\"so\\\"\""},
        {"backslash", "a\\b", "\"a\\\\b\""},
        {"lettered controls", "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {"other controls", std::string("\x01\x07\x0b\x1f\x7f", 5),
         "\"\\001\\007\\013\\037\\177\""},
        {"two-byte letter", "caf\xc3\xa9", "\"caf\\303\\251\""},
        {"three-byte letter", "\xe2\x82\xac", "\"\\342\\202\\254\""},
        {"four-byte letter", "\xf0\x9f\x93\x96", "\"\\360\\237\\223\\226\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quoted(c.text), c.expected) << c.name;
}

TEST(DjvuText, StoresOnlyWellFormedUtf8)
{
    // U+FFFD in UTF-8, the bytes EF BF BD, as the writer spells them in octal.
    const std::string replacement = "\\357\\277\\275";
    // Each rejected byte gets its own replacement: the three bytes of a surrogate give three, and
    // the stray byte between a and z gives one without losing either letter.
    const QuotedCase cases[] = {
        {"valid", "\xc3\xbc", "\"\\303\\274\""},
        {"stray continuation", "a\x80z", "\"a" + replacement + "z\""},
        {"lone lead byte at the end", "a\xc3", "\"a" + replacement + "\""},
        {"overlong slash", "\xc0\xaf", "\"" + replacement + replacement + "\""},
        {"surrogate", "\xed\xa0\x80",
         "\"" + replacement + replacement + replacement + "\""},
        {"above U+10FFFF", "\xf4\x90\x80\x80",
         "\"" + replacement + replacement + replacement + replacement + "\""},
        {"byte 0xff", "\xff", "\"" + replacement + "\""},
    };
    for (const auto &c : cases) {
        PageTextPtr page = newPageText(10, 10);
        add(page.get(), {0, 0, 5, 5}, c.text);
        // The text is read back from the page before quoting, so the check covers what went
        // through addWord and not just the string writer.
        const std::vector<PlacedWord> words = wordsOf(*page);
        ASSERT_EQ(words.size(), 1u) << c.name;
        EXPECT_EQ(quoted(words[0].text), c.expected) << c.name;
    }
}

// Clipping comes before the flip: {-5, -5, 20, 10} becomes {0, 0, 20, 10}, written as rows 40 to
// 50, and {90, 40, 110, 60} becomes {90, 40, 100, 50}, written as rows 0 to 10. Skipped words
// still count as success and add no empty zone.
TEST(DjvuText, ClipsToThePageAndSkipsWhatCannotBeShown)
{
    PageTextPtr page = newPageText(100, 50);
    breakParagraph(page.get()); // breaks before any word leave nothing
    breakLine(page.get());
    add(page.get(), {-5, -5, 20, 10}, "clipped");
    add(page.get(), {120, 10, 140, 20}, "outside");
    add(page.get(), {30, 10, 30, 20}, "no width");
    add(page.get(), {40, 10, 60, 20}, "");
    add(page.get(), {62, 10, 70, 20}, " ");
    add(page.get(), {72, 10, 80, 20}, "\t\n \r");
    // Two breaks in a row must open one new paragraph with one line, with no empty line between.
    breakParagraph(page.get());
    breakLine(page.get());
    add(page.get(), {90, 40, 110, 60}, "edge");
    breakParagraph(page.get()); // a trailing break leaves nothing either
    EXPECT_EQ(written(page.get()), "(page 0 0 100 50\n"
                                   " (para 0 40 20 50\n"
                                   "  (line 0 40 20 50\n"
                                   "   (word 0 40 20 50 \"clipped\")))\n"
                                   " (para 90 0 100 10\n"
                                   "  (line 90 0 100 10\n"
                                   "   (word 90 0 100 10 \"edge\"))))\n");
}

TEST(DjvuText, APageWithoutWordsIsWrittenAsNothing)
{
    PageTextPtr page = newPageText(100, 50);
    breakParagraph(page.get());
    add(page.get(), {10, 10, 20, 20}, "");
    add(page.get(), {30, 10, 40, 20}, "  ");
    EXPECT_EQ(written(page.get()), "");
    EXPECT_EQ(page->wordCount, 0u);
    // Words skipped for being blank are not a truncation; that flag is for words refused at a
    // limit.
    EXPECT_FALSE(page->truncated);
}

TEST(DjvuText, RefusesWordsBeyondItsLimitsAndSaysSo)
{
    PageTextPtr page = newPageText(100, 50);
    // One-byte words on a single line, so that the word limit is the one reached.
    for (uint32_t i = 0; i < maxPageWords; ++i)
        ASSERT_TRUE(addWord(page.get(), {0, 0, 1, 1}, "w", 1));
    EXPECT_FALSE(addWord(page.get(), {0, 0, 1, 1}, "w", 1));
    EXPECT_TRUE(page->truncated);
    // A refused word must leave the counts as they were.
    EXPECT_EQ(page->wordCount, maxPageWords);

    PageTextPtr lines = newPageText(100, 50);
    for (uint32_t i = 0; i < maxPageLines; ++i) {
        // The break before the first word leaves nothing, so this loop makes exactly maxPageLines
        // lines. The limit then shows at the word that would open the next line, not at the break
        // itself.
        breakLine(lines.get());
        ASSERT_TRUE(addWord(lines.get(), {0, 0, 1, 1}, "w", 1));
    }
    breakLine(lines.get());
    EXPECT_FALSE(addWord(lines.get(), {0, 0, 1, 1}, "w", 1));
    EXPECT_TRUE(lines->truncated);
    EXPECT_EQ(lines->lineCount, maxPageLines);

    PageTextPtr text = newPageText(100, 50);
    // Just over half the limit, so one fits and two do not: with a limit of 100 bytes, 51 fits and
    // 102 is too much.
    const std::string longWord(maxPageTextBytes / 2 + 1, 'x');
    add(text.get(), {0, 0, 1, 1}, longWord);
    EXPECT_FALSE(
        addWord(text.get(), {0, 0, 1, 1}, longWord.data(), longWord.size()));
    // The second word is refused whole, with no part of its text kept, and the count holds the
    // text bytes alone with no terminator.
    EXPECT_EQ(text->textBytes, longWord.size());
    EXPECT_EQ(text->wordCount, 1u);
}

TEST(DjvuText, WriteErrorsAreReported)
{
    PageTextPtr page = twoParagraphPage();
    FILE *full = openFullStream();
    ASSERT_NE(full, nullptr);
    // The failure has to be reported by writePageText itself, since the result of fclose below is
    // not looked at.
    EXPECT_FALSE(writePageText(page.get(), full));
    fclose(full);
}

// A blank 40 x 30 page made by the real encoder from a bitonal separated
// file.
std::string makeBlankPage(const WorkDir &dir)
{
    const std::string separated = dir.file("blank.sep");
    FILE *output = fopen(separated.c_str(), "wb");
    writeBitonalHeader(40, 30, output);
    // Runs in a row alternate in colour starting with white, so a single run of the full width
    // makes a blank row.
    for (int row = 0; row < 30; ++row)
        writeBitonalRun(40, output);
    // Closing flushes the buffered rows, which the encoder needs before it opens the file.
    fclose(output);
    const std::string page = dir.file("page.djvu");
    const ToolRun encoded = runCommand(dir, "csepdjvu", {separated, page});
    // A fatal assertion cannot be used in a function that returns a value, so a failed encoding is
    // recorded here and the path is returned anyway.
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    return page;
}

TEST(DjvuText, DjvusedStoresThePageAndPrintsItBackUnchanged)
{
    if (missingProgram({"djvused", "csepdjvu"}))
        GTEST_SKIP() << "djvulibre-bin is not installed";
    WorkDir dir;
    const std::string page = makeBlankPage(dir);

    // The same size as the blank page the encoder made.
    PageTextPtr text = newPageText(40, 30);
    add(text.get(), {1, 2, 10, 9}, "\"Quoted\"");
    add(text.get(), {12, 2, 20, 9}, "back\\slash");
    breakLine(text.get());
    // The literal is split because e is a hex digit and would be taken into the \x9f escape; the 5
    // after \xac below is split off for the same reason.
    add(text.get(), {1, 12, 12, 19},
        "Gr\xc3\xbc\xc3\x9f"
        "e");
    add(text.get(), {14, 12, 25, 19},
        "\xe2\x82\xac"
        "5");
    breakParagraph(text.get());
    // A tab inside a word is kept, whereas a word of nothing but whitespace is skipped. The box
    // ends at the page's last row, so its lower edge is written as 0.
    add(text.get(), {1, 22, 39, 30}, "tab\there");
    const std::string file = written(text.get());
    writeFile(dir.file("page.txt"), file);

    // The -s saves the change into the page file, so the separate djvused run below reads the text
    // from disk.
    const ToolRun set = runCommand(
        dir, "djvused",
        {page, "-e", "select 1; set-txt " + dir.file("page.txt"), "-s"});
    ASSERT_EQ(set.status, 0) << set.err;
    const ToolRun printed =
        runCommand(dir, "djvused", {page, "-e", "select 1; print-txt"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, file);

    // The plain text a viewer searches: the words in order, in UTF-8.
    const ToolRun plain = runCommand(dir, "djvutxt", {page});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::string> found = plainWords(plain.out);
    // Five words were added but six are expected, because the tab splits the last one in the plain
    // text.
    const std::vector<std::string> expected = {"\"Quoted\"",
                                               "back\\slash",
                                               "Gr\xc3\xbc\xc3\x9f"
                                               "e",
                                               "\xe2\x82\xac"
                                               "5",
                                               "tab",
                                               "here"};
    EXPECT_EQ(found, expected) << plain.out;
}

} // namespace
