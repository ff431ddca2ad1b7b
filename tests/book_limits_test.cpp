// twoply-book's limits as a user meets them.  Each bound of the command
// line is found by reading values around it, and the help text and the
// refusal line must state that same bound; the files the command line
// names (a list, an outline) are read at their limits and one past them.
// No DjVu tool runs.
#include "book/book_options.h"
#include "book/book_records.h"
#include "book/join/document_data.h"
#include "book/pages/page_list.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Reads the command line words (the program's name first) as twoply-book
// does; the options' texts point into the words.
OptionsOutcome readWords(std::vector<std::string> *words, BookOptions *options,
                         std::string *why)
{
    std::vector<char *> argv;
    for (std::string &word : *words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    return readBookOptions(static_cast<int>(words->size()), argv.data(),
                           options, why);
}

struct Reading {
    OptionsOutcome outcome;
    // Only its numbers are read: its texts pointed into the arguments.
    BookOptions options;
    std::string why;
};

// Reads "-o book.djvu ARGUMENTS... pages".
Reading readArguments(const std::vector<std::string> &arguments)
{
    std::vector<std::string> words = {"twoply-book", "-o", "book.djvu"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.push_back("pages");
    Reading reading;
    reading.outcome = readWords(&words, &reading.options, &reading.why);
    return reading;
}

// The command line that gives an option the number value.
using NumberArguments = std::function<std::vector<std::string>(long)>;

bool isTaken(const NumberArguments &arguments, long value)
{
    return readArguments(arguments(value)).outcome == optionsRun;
}

std::string refusalOf(const NumberArguments &arguments, long value)
{
    const Reading reading = readArguments(arguments(value));
    EXPECT_EQ(reading.outcome, optionsRefused) << value;
    return reading.why;
}

// The largest number taken of those from low (taken) on, the numbers
// taken being one run: the step doubles while it is taken, then halves.
long largestTaken(const NumberArguments &arguments, long low)
{
    long high = low;
    long step = 1;
    while (high <= INT_MAX - step && isTaken(arguments, high + step)) {
        high += step;
        step *= 2;
    }
    for (step /= 2; step > 0; step /= 2)
        if (high <= INT_MAX - step && isTaken(arguments, high + step))
            high += step;
    return high;
}

// The smallest number taken from 0 on, or -1 when none up to 1000 is.
long smallestTaken(const NumberArguments &arguments)
{
    for (long value = 0; value <= 1000; ++value)
        if (isTaken(arguments, value))
            return value;
    return -1;
}

// The help text's entry for an option: its line and the indented lines
// that go on with it, each run of blanks and newlines written as one blank;
// "" when it has none.
std::string helpEntry(const std::string &option)
{
    const std::string help = bookOptionsText();
    const std::string goesOn = "\n" + std::string(25, ' ');
    const size_t start = help.find(" " + option + " ");
    if (start == std::string::npos)
        return "";
    size_t end = help.find('\n', start);
    while (end != std::string::npos &&
           help.compare(end, goesOn.size(), goesOn) == 0)
        end = help.find('\n', end + 1);
    std::string entry;
    for (size_t i = start + 1; i < end && i < help.size(); ++i) {
        const bool blank = help[i] == ' ' || help[i] == '\n';
        if (!blank || (!entry.empty() && entry.back() != ' '))
            entry += blank ? ' ' : help[i];
    }
    return entry;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

std::vector<std::string> withValue(std::vector<std::string> before,
                                   const std::string &option, long value)
{
    before.push_back(option);
    before.push_back(std::to_string(value));
    return before;
}

TEST(BookLimits, NumbersAreTakenExactlyInTheRangesTheHelpAndRefusalsState)
{
    const struct {
        std::vector<std::string> before; // what the option needs beside it
        const char *option;
        bool rangeInHelp;
    } cases[] = {
        {{}, "--jobs", false},
        {{}, "--factor", true},
        {{}, "--dpi", true},
        {{"--lossy"}, "--shape-block", true},
        {{"--lossy"}, "--aggression", true},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.option);
        const NumberArguments arguments = [&](long value) {
            return withValue(test.before, test.option, value);
        };
        const long low = smallestTaken(arguments);
        ASSERT_GT(low, 0) << "0 is taken, or nothing up to 1000";
        const long high = largestTaken(arguments, low);
        ASSERT_LT(high, INT_MAX) << "no upper limit";
        EXPECT_TRUE(isTaken(arguments, (low + high) / 2));
        const std::string range = ": not a number from " + std::to_string(low) +
                                  " to " + std::to_string(high);
        for (const long refused : {low - 1, high + 1})
            EXPECT_EQ(refusalOf(arguments, refused),
                      test.option + (" " + std::to_string(refused)) + range);
        const std::string entry = helpEntry(test.option);
        EXPECT_NE(entry, "") << "the help text has no entry";
        if (test.rangeInHelp) {
            EXPECT_TRUE(contains(entry, " " + std::to_string(low) + "-" +
                                            std::to_string(high)))
                << entry;
        }
    }
}

TEST(BookLimits, DefaultsAreThoseTheHelpStates)
{
    const struct {
        std::vector<std::string> arguments;
        const char *option;
        int BookOptions::*field;
    } cases[] = {
        {{}, "--factor", &BookOptions::factor},
        {{"--lossy"}, "--shape-block", &BookOptions::shapeBlock},
        {{"--lossy"}, "--aggression", &BookOptions::aggression},
        {{}, "--page-timeout", &BookOptions::pageTimeout},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.option);
        const Reading reading = readArguments(test.arguments);
        ASSERT_EQ(reading.outcome, optionsRun) << reading.why;
        const std::string entry = helpEntry(test.option);
        EXPECT_TRUE(contains(
            entry, "(default " + std::to_string(reading.options.*test.field)))
            << entry;
    }
}

// "1, 3-13" as the help text writes the runs of modes, "1, 3 to 13" as the
// refusal does.
std::string runsText(const std::vector<std::pair<long, long>> &runs,
                     const char *to)
{
    std::string text;
    for (const auto &run : runs) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(run.first);
        if (run.second != run.first)
            text += to + std::to_string(run.second);
    }
    return text;
}

TEST(BookLimits, SegmentationModesTakenAreThoseTheHelpAndRefusalsState)
{
    const NumberArguments arguments = [](long value) {
        return withValue({"--ocr", "eng"}, "--ocr-psm", value);
    };
    // The engine's modes end far below this.
    constexpr long beyondModes = 100;
    std::vector<std::pair<long, long>> runs;
    long firstRefused = -1;
    for (long mode = 0; mode <= beyondModes; ++mode) {
        if (!isTaken(arguments, mode)) {
            if (firstRefused < 0)
                firstRefused = mode;
            continue;
        }
        if (!runs.empty() && runs.back().second == mode - 1)
            runs.back().second = mode;
        else
            runs.emplace_back(mode, mode);
    }
    ASSERT_FALSE(runs.empty());
    ASSERT_LT(runs.back().second, beyondModes);
    EXPECT_TRUE(contains(helpEntry("--ocr-psm"), runsText(runs, "-")))
        << helpEntry("--ocr-psm");
    for (const long refused : {firstRefused, runs.back().second + 1})
        EXPECT_EQ(refusalOf(arguments, refused),
                  "--ocr-psm " + std::to_string(refused) +
                      ": not a page segmentation mode that reads text (" +
                      runsText(runs, " to ") + ")");
}

TEST(BookLimits, PartsAreTakenUpToTheCountTheRefusalStates)
{
    const NumberArguments arguments = [](long count) {
        return std::vector<std::string>{"--part", "1/" + std::to_string(count)};
    };
    const long most = largestTaken(arguments, 1);
    ASSERT_LT(most, INT_MAX);
    EXPECT_EQ(refusalOf(arguments, most + 1),
              "--part 1/" + std::to_string(most + 1) +
                  ": not I/N, two numbers with 1 <= I <= N <= " +
                  std::to_string(most));
}

TEST(BookLimits, MetadataKeysAreTakenUpToTheCountTheRefusalStates)
{
    std::vector<std::string> arguments;
    // Far more than any document has, and more than the limit.
    constexpr int manyKeys = 1 << 12;
    Reading reading = readArguments(arguments);
    int keys = 0;
    while (reading.outcome == optionsRun && keys < manyKeys) {
        ++keys;
        arguments.push_back("--meta");
        arguments.push_back("k" + std::to_string(keys) + "=v");
        reading = readArguments(arguments);
    }
    ASSERT_EQ(reading.outcome, optionsRefused) << "no limit on the keys";
    EXPECT_GT(keys, 1);
    EXPECT_EQ(reading.why, "--meta k" + std::to_string(keys) +
                               "=v: more than " + std::to_string(keys - 1) +
                               " keys");
}

// "1=x,2=x,...": a rule of that many ranges.
std::string titleRule(long ranges)
{
    std::string rule;
    for (long range = 1; range <= ranges; ++range)
        rule += (range > 1 ? "," : "") + std::to_string(range) + "=x";
    return rule;
}

TEST(BookLimits, TitleRangesAreTakenUpToTheCountTheRefusalStates)
{
    const NumberArguments arguments = [](long ranges) {
        return std::vector<std::string>{"--page-titles", titleRule(ranges)};
    };
    // Far more than any book has, and more than the limit.
    constexpr long manyRanges = 1 << 14;
    ASSERT_FALSE(isTaken(arguments, manyRanges)) << "no limit on the ranges";
    long most = 1;
    while (isTaken(arguments, most + 1))
        ++most;
    EXPECT_EQ(refusalOf(arguments, most + 1),
              "--page-titles " + std::to_string(most + 1) + "=x: more than " +
                  std::to_string(most) + " ranges");
}

// ---- the files the command line names ---------------------------------------

std::string repeated(const std::string &line, size_t times)
{
    std::string text;
    text.reserve(line.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += line;
    return text;
}

// What reading a file the command line names gave: true, or false and why.
struct FileReading {
    bool read;
    std::string why;
    size_t pages; // of a list
};

FileReading readOutlineText(const WorkDir &dir, const std::string &text)
{
    writeFile(dir.file("outline.txt"), text);
    std::vector<OutlineEntry> entries;
    std::string why;
    const bool read =
        readOutline(dir.file("outline.txt").c_str(), 1, &entries, &why);
    return {read, why, 0};
}

// Collects the pages of a list of that text, given with arguments.
FileReading collectListed(const WorkDir &dir, const std::string &text,
                          const std::vector<std::string> &arguments)
{
    writeFile(dir.file("pages.txt"), text);
    std::vector<std::string> words = {"twoply-book", "-o", "book.djvu",
                                      "--list", dir.file("pages.txt")};
    words.insert(words.end(), arguments.begin(), arguments.end());
    BookOptions options;
    std::string why;
    if (readWords(&words, &options, &why) != optionsRun)
        return {false, why, 0};
    std::vector<BookPage> pages;
    std::string reason;
    const bool collected = collectPages(pageSourceOf(options),
                                        pageChoiceOf(options), &pages, &reason);
    return {collected, reason, pages.size()};
}

FileReading readListText(const WorkDir &dir, const std::string &text)
{
    return collectListed(dir, text, {});
}

TEST(BookLimits, FilesAreReadUpToTheirLimitsAndRefusedPastThem)
{
    WorkDir dir;
    const std::string outline = dir.file("outline.txt");
    const std::string list = dir.file("pages.txt");
    const std::string entry = "Chapter 1\n";
    // A title, and a foreground path, that make the line exactly as long
    // as a line may be.
    const std::string longestEntry =
        std::string(maxOutlineLineBytes - 2, 't') + " 1\n";
    const std::string longestPage =
        std::string(maxListLineBytes - 4, 'p') + ".png\n";
    const struct {
        const char *what;
        FileReading (*read)(const WorkDir &, const std::string &);
        std::string atLimit;
        std::string pastLimit;
        std::string refusal;
    } cases[] = {
        {"outline entries", readOutlineText, repeated(entry, maxOutlineEntries),
         repeated(entry, maxOutlineEntries + 1),
         outline + ":" + std::to_string(maxOutlineEntries + 1) +
             ": more than " + std::to_string(maxOutlineEntries) + " entries"},
        {"outline lines", readOutlineText,
         entry + repeated("\n", maxOutlineLines - 1),
         entry + repeated("\n", maxOutlineLines),
         outline + ":" + std::to_string(maxOutlineLines + 1) + ": more than " +
             std::to_string(maxOutlineLines) + " lines"},
        {"bytes of an outline's line", readOutlineText, longestEntry,
         "t" + longestEntry,
         outline + ":1: a line longer than " +
             std::to_string(maxOutlineLineBytes) + " bytes"},
        {"list lines", readListText,
         "p.png\n" + repeated("#\n", maxListLines - 1),
         "p.png\n" + repeated("#\n", maxListLines),
         list + ":" + std::to_string(maxListLines + 1) +
             ": more lines than a list of pages has"},
        {"bytes of a list's line", readListText, longestPage, "p" + longestPage,
         list + ":1: a line too long for two paths and a title: the list is "
                "not one of pages"},
        {"listed pages", readListText, repeated("p.png\n", maxBookPages),
         repeated("p.png\n", maxBookPages + 1),
         list + ": more than " + std::to_string(maxBookPages) +
             " pages: split the book with --pages"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.what);
        const FileReading atLimit = test.read(dir, test.atLimit);
        EXPECT_TRUE(atLimit.read) << atLimit.why;
        const FileReading past = test.read(dir, test.pastLimit);
        EXPECT_FALSE(past.read);
        EXPECT_EQ(past.why, test.refusal);
    }
}

TEST(BookLimits, ThePageLimitCountsThePagesThatPagesKeeps)
{
    WorkDir dir;
    const std::string pastLimit = repeated("p.png\n", maxBookPages + 1);
    const std::string last = std::to_string(maxBookPages + 1);
    const FileReading tail =
        collectListed(dir, pastLimit, {"--pages", "2-" + last});
    EXPECT_TRUE(tail.read) << tail.why;
    // All the pages are collected: the range is cut once they are known.
    EXPECT_EQ(tail.pages, maxBookPages + 1);
    const FileReading whole =
        collectListed(dir, pastLimit, {"--pages", "1-" + last});
    EXPECT_FALSE(whole.read);
}

TEST(BookLimits, PagesChoosesARangeOfTheBook)
{
    const struct {
        int first; // --pages FIRST-LAST; 0: not given
        int last;
        size_t pages;
        size_t chosenFirst; // counted from 0
        size_t chosenEnd;
    } cases[] = {
        {0, 0, 5, 0, 5}, // every page
        {2, 4, 5, 1, 4}, // inside the book
        {1, 1, 5, 0, 1}, // one page
        {5, 5, 5, 4, 5}, // the last page
        {4, 9, 5, 3, 5}, // reaching past the end: to the end
        {6, 9, 5, 5, 5}, // starting past the end: none
        {1, 1, 0, 0, 0}, // no pages at all
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(std::to_string(test.first) + "-" +
                     std::to_string(test.last) + " of " +
                     std::to_string(test.pages));
        const PageChoice choice = {test.first, test.last};
        const PartRange chosen = chosenPages(choice, test.pages);
        EXPECT_EQ(chosen.first, test.chosenFirst);
        EXPECT_EQ(chosen.end, test.chosenEnd);

        std::vector<BookPage> pages(test.pages);
        for (size_t i = 0; i < pages.size(); ++i)
            pages[i].name = std::to_string(i);
        keepPages(chosen, &pages);
        ASSERT_EQ(pages.size(), test.chosenEnd - test.chosenFirst);
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(pages[i].name, std::to_string(test.chosenFirst + i));
    }
}

} // namespace
