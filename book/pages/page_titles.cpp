/*
 * Turns a page-title rule into ranges with styles and fills in page titles from them. Both entry
 * points parse through readRule, which splits the rule at commas, reads each part's range and then
 * its style, and refuses the first part at fault with a one-line reason. checkPageTitles stops
 * there, as it has no page count; applyPageTitles parses the rule again and then holds the ranges
 * against the pages it was given. No state is kept between calls.
 */
#include "book/pages/page_titles.h"
#include "book/book_limits.h"
#include "book/book_text.h"
#include "book/contract.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

const char *pagesWord(size_t count)
{
    return count == 1 ? "page" : "pages";
}

enum TitleStyle { romanLower, romanUpper, counted, literal };

// Pages count from 1 and last is included, so "5" is held as 5 to 5.
struct TitleRange {
    long first;
    long last; // LONG_MAX: to the end of the book
    TitleStyle style;
    long start; // counted: the first page's number
    std::string text;
};

// Works greedily down the table, so the values must stay in descending order with pairs such as
// "iv" among them: 14 takes "x", is too small for 9 and 5, then takes "iv". Zero gives an empty
// string, and from 4000 on "m" simply repeats.
std::string romanNumeral(unsigned number, bool upper)
{
    static const struct {
        unsigned value;
        const char *letters;
    } steps[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                 {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                 {5, "v"},    {4, "iv"},   {1, "i"}};
    std::string text;
    for (const auto &step : steps)
        for (; number >= step.value; number -= step.value)
            text += step.letters;
    if (upper)
        for (char &c : text)
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Digits only, at least one, within int's range.
static bool readWhole(const std::string &text, long *value)
{
    // strtol would also take leading blanks and a sign, so anything but digits is refused before
    // it runs.
    if (text.empty() ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtol reports overflow through errno but does not clear it on success, so a value left by
    // an earlier call would look like a failure.
    errno = 0;
    *value = strtol(text.c_str(), nullptr, 10);
    return errno == 0 && *value <= INT_MAX;
}

// "5" gives 5 to 5, "5-" an open end, "2-9" both ends. "-5" fails on its empty first number,
// "2-3-4" because "3-4" is not all digits, and "9-2" because it runs backwards.
static bool readRange(const std::string &text, TitleRange *range)
{
    const size_t dash = text.find('-');
    if (!readWhole(text.substr(0, dash), &range->first) || range->first < 1)
        return false;
    if (dash == std::string::npos) {
        range->last = range->first;
        return true;
    }
    if (dash + 1 == text.size()) {
        range->last = LONG_MAX;
        return true;
    }
    return readWhole(text.substr(dash + 1), &range->last) &&
           range->last >= range->first;
}

static bool isDigits(const std::string &text)
{
    // An empty text passes too; readStyle has refused that case before it asks.
    return text.find_first_not_of("0123456789") == std::string::npos;
}

// The style after '=': false with the reason when it is none, a number to
// count from past int's range, or a title no viewer shows as one line.
static bool readStyle(const std::string &text, TitleRange *range,
                      std::string *reason)
{
    // Kept for all styles, not just literal ones: applyPageTitles quotes it when it refuses a
    // range.
    range->text = text;
    if (text.empty()) {
        *reason = titleStyleMissing;
        return false;
    }
    if (text == "i" || text == "I") {
        range->style = text == "i" ? romanLower : romanUpper;
        return true;
    }
    // A number too large is refused here rather than falling through to become a literal title.
    if (isDigits(text)) {
        range->style = counted;
        if (readWhole(text, &range->start))
            return true;
        *reason = worded(titleCountTooLarge, INT_MAX);
        return false;
    }
    range->style = literal;
    const char *fault = textFault(text);
    if (fault != nullptr) {
        *reason = worded(titleTextRefused, fault);
        return false;
    }
    return true;
}

// Returns false in all cases, so that a caller can set why and fail in one statement.
static bool refuseRule(std::string *why, const std::string &part,
                       const std::string &reason)
{
    *why = worded(pageTitlesRefused, escapedText(part).c_str(), reason.c_str());
    return false;
}

static bool readRule(const char *rule, std::vector<TitleRange> *ranges,
                     std::string *why)
{
    const std::string text = rule;
    // The bound is <=, so an empty rule or one ending in a comma still yields an empty last part,
    // which is refused for having no '='. After a normal last part, start is size + 1 and the loop
    // ends.
    for (size_t start = 0; start <= text.size();) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string part = text.substr(start, comma - start);
        start = comma + 1;
        // The first '=' divides the part, so a title may contain '=' itself, though never a comma.
        const size_t equals = part.find('=');
        TitleRange range;
        if (equals == std::string::npos ||
            !readRange(part.substr(0, equals), &range))
            return refuseRule(why, part, titleRangeUnread);
        std::string reason;
        if (!readStyle(part.substr(equals + 1), &range, &reason))
            return refuseRule(why, part, reason);
        // Two ranges share a page when each starts no later than the other ends. LONG_MAX lets
        // open ranges take the same test: "10-" and "12" overlap, since 12 <= LONG_MAX and 10 <=
        // 12.
        for (const TitleRange &earlier : *ranges)
            if (range.first <= earlier.last && earlier.first <= range.last)
                return refuseRule(why, part, titleRangesOverlap);
        if (ranges->size() == maxTitleRanges)
            return refuseRule(why, part,
                              worded(titleRangesTooMany, maxTitleRanges));
        ranges->push_back(range);
    }
    return true;
}

bool checkPageTitles(const char *rule, std::string *why)
{
    std::vector<TitleRange> ranges;
    return readRule(rule, &ranges, why);
}

// page must lie in the range. With "10-=1", page 12 has offset 2 and is titled "3"; with "10-=i"
// it is "iii".
static std::string titleOf(const TitleRange &range, long page)
{
    const long offset = page - range.first;
    switch (range.style) {
    case romanLower:
    case romanUpper:
        return romanNumeral(static_cast<unsigned>(offset + 1),
                            range.style == romanUpper);
    case counted:
        return std::to_string(range.start + offset);
    case literal:
        break;
    }
    return range.text;
}

bool applyPageTitles(const char *rule, std::vector<BookPage> *pages,
                     std::string *why)
{
    std::vector<TitleRange> ranges;
    if (!readRule(rule, &ranges, why))
        return false;
    const long count = static_cast<long>(pages->size());
    for (const TitleRange &range : ranges) {
        // A closed range must fit as a whole, while an open one needs just its first page: "10-"
        // is refused for 9 pages and accepted for 10. Ranges are tested and applied in turn, so
        // titles from earlier ranges are already set when a later one is refused.
        if ((range.last != LONG_MAX ? range.last : range.first) > count) {
            const std::string reason =
                worded(titleRangePastTheBook, count, pagesWord(pages->size()));
            std::string part = std::to_string(range.first);
            if (range.last != range.first)
                part +=
                    "-" + (range.last != LONG_MAX ? std::to_string(range.last)
                                                  : std::string());
            return refuseRule(why, part + "=" + range.text, reason);
        }
        // The cap at count is what ends an open range, whose last is LONG_MAX.
        for (long page = range.first; page <= std::min(range.last, count);
             ++page) {
            BookPage &each = (*pages)[static_cast<size_t>(page - 1)];
            // A page that keeps its own title still uses up its number, because titleOf counts
            // from the page's position.
            if (each.title.empty())
                each.title = titleOf(range, page);
        }
    }
    return true;
}
