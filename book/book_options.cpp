/*
 * Turns argv into a BookOptions record and builds the help text from the same limits the options
 * are checked against. readBookOptions fills in defaults, hands each code from getopt_long to
 * readOption, then checks the rules that span several options: those of --lossy, the operands, and
 * those of --separate, which need the background folder the operands give. Along the way the
 * record notes the first option of certain groups, so that a later refusal can name it. A refusal
 * puts its words in why and ends the reading. The record keeps pointers into argv rather than
 * copies of most texts, so argv must outlive it.
 */
#include "book/book_options.h"
#include "app/arguments.h"
#include "book/book_text.h"
#include "book/contract.h"
#include "book/pages/page_titles.h"
#include "book/separate/separate.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>

// "LOW-HIGH", as the help text writes a range.
static std::string rangeText(int low, int high)
{
    return std::to_string(low) + "-" + std::to_string(high);
}

// The option's lines of the help text are built from the limits the
// options are checked against.
std::string bookOptionsText()
{
    // As wide as the column the descriptions start in, so that a continued line stands under the
    // text it continues.
    const std::string indent = "                         ";
    std::string text =
        "Options:\n"
        "  -o, --output FILE      the book to write (required)\n"
        "  -j, --jobs N           pages encoded at once (default: the "
        "processors,\n" +
        indent + "fewer when memory is short)\n";
    text += "  -f, --factor N         background reduction " +
            rangeText(minDownsampleFactor, maxDownsampleFactor) + " (default " +
            std::to_string(defaultFactor) + ")\n";
    text += "  -d, --dpi N            resolution " + rangeText(minDpi, maxDpi) +
            " (default: each page's own, else " + std::to_string(defaultDpi) +
            ")\n";
    text += "  -q, --quality SLICES   the encoder's background slices, e.g. "
            "72,83,93\n"
            "  -k, --keep-going       write the book from the pages that "
            "worked\n"
            "      --pages FIRST-LAST only these pages, counted in book order "
            "from 1\n"
            "      --part I/N         only the I-th of N balanced ranges of "
            "pages, as\n" +
            indent + "a part that --join puts together\n";
    text += "      --join             join the parts made with --part into "
            "the book\n"
            "      --dry-run          check the options and find the pages, "
            "then stop\n"
            "      --list PAGES       pages from a list: a foreground, "
            "optionally a tab\n" +
            indent + "and a background, and a tab and a title, a line\n";
    text += "      --ocr LANGS        a hidden text layer read by the OCR "
            "engine in\n" +
            indent + "these languages, e.g. eng or eng+deu\n";
    text += "      --lossy            masks made smaller with shapes shared "
            "across\n" +
            indent + "pages: close shapes drawn with one (1-bit pages)\n";
    text += "      --shape-block N    pages that share one dictionary of "
            "shapes, " +
            rangeText(minShapeBlock, maxShapeBlock) + "\n" + indent +
            "(default " + std::to_string(defaultShapeBlock) +
            "; with --lossy)\n";
    text += "      --aggression N     how different shapes drawn with one may "
            "be, " +
            rangeText(minAggression, maxAggression) + "\n" + indent +
            "(default " + std::to_string(defaultAggression) +
            "; with --lossy)\n";
    text += "      --separate         plain scans in: each page split into "
            "its ink\n" +
            indent + "and the picture behind it\n";
    text += "      --ink-colors N     colours of ink a page may keep, " +
            rangeText(minInkColors, maxInkColors) + "\n" + indent +
            "(default " + std::to_string(defaultInkColors) +
            ", black among them; with --separate)\n";
    text += "      --keep-layers DIR  also write the layers made, as\n" +
            indent + "DIR/foreground/NAME.png and DIR/background/NAME.png\n";
    // This option with its operand's name is too long for the left column, so its whole
    // description starts on the next line.
    text += "      --page-timeout SECONDS\n" + indent +
            "stop a page still running after this long,\n" + indent +
            rangeText(0, maxPageTimeout) + " (default " +
            std::to_string(defaultPageTimeout) + ", 0: no limit)\n";
    text += "      --ocr-psm N        the engine's page segmentation mode " +
            std::to_string(minOcrSegmentation) + ", " +
            rangeText(layoutOnlyOcrSegmentation + 1, maxOcrSegmentation) +
            "\n" + indent + "(default " +
            std::to_string(defaultOcrSegmentation) +
            "; 6: one block of text, 4: columns)\n";
    text += "      --stretch-background  take backgrounds whose proportions "
            "differ\n" +
            indent + "from the foreground's, stretched to fit\n";
    text += "      --outline FILE     bookmarks: a title and a page number a "
            "line,\n" +
            indent + "indented for depth\n";
    text += "      --meta KEY=VALUE   the document's metadata, e.g. "
            "title=Atlas\n" +
            indent + "(repeatable)\n";
    text +=
        "      --page-titles RULE titles of pages: RANGE=STYLE,..., e.g.\n" +
        indent + "1=Cover,2-9=i,10-=1 (styles i, I, a number to\n" + indent +
        "count from, or a title)\n";
    text += "  -v, --verbose          one line for every finished page, and a "
            "summary\n"
            "  -h, --help             this text\n"
            "      --version          the version\n";
    return text;
}

// Codes for the long options without a letter. They start at 256, above every value of a single
// byte, so none can be taken for a short option's letter; optionText relies on that bound as well.
enum LongOnly {
    optionPages = 256,
    optionList,
    optionVersion,
    optionOcr,
    optionLossy,
    optionShapeBlock,
    optionAggression,
    optionSeparate,
    optionInkColors,
    optionKeepLayers,
    optionPageTimeout,
    optionPart,
    optionJoin,
    optionOcrSegmentation,
    optionStretchBackground,
    optionOutline,
    optionMeta,
    optionPageTitles,
    optionDryRun,
};

// With a null third field getopt_long returns the fourth, so --output and -o arrive in readOption
// as the same code. getopt_long also takes an unambiguous beginning of a name: a new name can make
// a shortened one ambiguous, as --out is between --output and --outline. The row of zeros ends the
// table.
static const option longOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"factor", required_argument, nullptr, 'f'},
    {"dpi", required_argument, nullptr, 'd'},
    {"quality", required_argument, nullptr, 'q'},
    {"keep-going", no_argument, nullptr, 'k'},
    {"pages", required_argument, nullptr, optionPages},
    {"list", required_argument, nullptr, optionList},
    {"ocr", required_argument, nullptr, optionOcr},
    {"lossy", no_argument, nullptr, optionLossy},
    {"shape-block", required_argument, nullptr, optionShapeBlock},
    {"aggression", required_argument, nullptr, optionAggression},
    {"separate", no_argument, nullptr, optionSeparate},
    {"ink-colors", required_argument, nullptr, optionInkColors},
    {"keep-layers", required_argument, nullptr, optionKeepLayers},
    {"page-timeout", required_argument, nullptr, optionPageTimeout},
    {"part", required_argument, nullptr, optionPart},
    {"join", no_argument, nullptr, optionJoin},
    {"dry-run", no_argument, nullptr, optionDryRun},
    {"ocr-psm", required_argument, nullptr, optionOcrSegmentation},
    {"stretch-background", no_argument, nullptr, optionStretchBackground},
    {"outline", required_argument, nullptr, optionOutline},
    {"meta", required_argument, nullptr, optionMeta},
    {"page-titles", required_argument, nullptr, optionPageTitles},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, optionVersion},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number, nothing before or after it, within int's range.
static bool readNumber(const char *text, long *value)
{
    // strtol would skip leading blanks and take a sign. Asking for a digit first refuses " 5",
    // "+5", "-5" and the empty text, and keeps the result from being negative.
    if (*text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would make
    // a good number look bad.
    errno = 0;
    *value = strtol(text, &end, 10);
    // "12x" stops at the x and is refused. A number such as 3000000000 fits a 64-bit long and is
    // caught by INT_MAX; where long has 32 bits, errno catches it.
    return errno == 0 && *end == '\0' && *value <= INT_MAX;
}

static bool readInRange(const char *text, long low, long high, int *value)
{
    // The number is read into a local, so *value keeps what it had when the text is refused. The
    // cast to int loses nothing, since readNumber lets through 0 to INT_MAX.
    long number = 0;
    if (!readNumber(text, &number) || number < low || number > high)
        return false;
    *value = static_cast<int>(number);
    return true;
}

// Slices are numbers joined by commas (the encoder also takes '+'); the
// encoder itself judges their values.
static bool isQualityText(const char *text)
{
    // The text must leave room for its terminating null: at most 63 characters, so that
    // readOption's copy into the quality field, which has this same size, is never cut short.
    if (*text == '\0' || strlen(text) >= qualityTextSize)
        return false;
    for (const char *c = text; *c != '\0'; ++c)
        if ((*c < '0' || *c > '9') && *c != ',' && *c != '+')
            return false;
    return true;
}

// The digits of an int and more: what stands before a separator.
constexpr size_t numberTextSize = 16;

// Copies what stands before the first separator in text into head and
// points *tail past the separator; false without one, or with nothing or
// too much before it.
static bool splitAt(const char *text, char separator, char *head,
                    const char **tail)
{
    const char *at = strchr(text, separator);
    if (at == nullptr)
        return false;
    const size_t length = static_cast<size_t>(at - text);
    // head must hold numberTextSize characters, the null among them, so 15 is the longest length
    // copied. "12-40" gives the head "12" and the tail "40"; "-40" has length 0 and is refused. An
    // empty tail passes here and is left for the number check to refuse.
    if (length == 0 || length >= numberTextSize)
        return false;
    memcpy(head, text, length);
    head[length] = '\0';
    *tail = at + 1;
    return true;
}

static bool readPageRange(const char *text, int *first, int *last)
{
    // A single number is a range of one page: "7" gives 7 and 7. The comma expression sets *last
    // once *first has been read, and then yields true.
    if (strchr(text, '-') == nullptr)
        return readInRange(text, 1, INT_MAX, first) && (*last = *first, true);
    char firstText[numberTextSize];
    const char *lastText = nullptr;
    // Only the first '-' splits, so "3-5-9" leaves "5-9", which is no number. "10-" is refused for
    // its empty end, and "5-3" by the last comparison. *first may already be written on a refusal,
    // which does no harm because the caller then refuses the command line.
    return splitAt(text, '-', firstText, &lastText) &&
           readInRange(firstText, 1, INT_MAX, first) &&
           readInRange(lastText, 1, INT_MAX, last) && *first <= *last;
}

// "I/N": the I-th of N parts, 1 <= I <= N <= maxParts.
static bool readPart(const char *text, int *index, int *count)
{
    char indexText[numberTextSize];
    const char *countText = nullptr;
    // The count is read before the index because it is the index's upper limit: "3/8" reads 8,
    // then 3 within 1 to 8, while "9/8" fails at the index.
    return splitAt(text, '/', indexText, &countText) &&
           readInRange(countText, 1, maxParts, count) &&
           readInRange(indexText, 1, *count, index);
}

static void setDefaults(BookOptions *options)
{
    // Zero bytes stand for null pointers, false and "not given" throughout the record, so it must
    // stay plain data: a member with a constructor, such as std::string, could not be cleared this
    // way. A new field whose unset state is not zero needs its own line below.
    memset(options, 0, sizeof *options); // jobs 0: as many as processors
    options->factor = defaultFactor;
    // 0 lies below minShapeBlock and -1 below minAggression, so neither can come from the command
    // line. checkLossySettings uses them to tell a setting left out from one given with its
    // default value.
    options->shapeBlock = 0; // not given
    options->aggression = -1;
    // Cannot stay at 0, which is a value the user may give and means no limit.
    options->pageTimeout = defaultPageTimeout;
}

// format names the option or value with its first %s.
__attribute__((format(printf, 2, 3))) static OptionsOutcome
refuse(std::string *why, const char *format, ...)
{
    // The format attribute lets the compiler check the values against the format at each call. The
    // fixed return value lets a caller write the reason and leave in one statement.
    va_list values;
    va_start(values, format);
    *why = wordedWith(format, values);
    va_end(values);
    return optionsRefused;
}

// The options that take a whole number within limits, and the field each
// sets.
struct NumberOption {
    // The letter or LongOnly code that getopt_long returns. It must match the option's row in
    // longOptions.
    int code;
    // The name a refusal shows, the long one even when the user typed the letter.
    const char *name;
    int low;
    int high;
    // A pointer to a member, so that one function can store any of these options in its own field.
    int BookOptions::*field;
};

// A plain number option needs a row here, one in longOptions and its help text, but no case in
// readOption. --page-timeout and --ocr-psm stay out: their refusals are worded differently, and
// the second leaves out a value inside its range.
static const NumberOption numberOptions[] = {
    {'j', "--jobs", minJobs, maxJobs, &BookOptions::jobs},
    {'f', "--factor", minDownsampleFactor, maxDownsampleFactor,
     &BookOptions::factor},
    {'d', "--dpi", minDpi, maxDpi, &BookOptions::dpi},
    {optionShapeBlock, "--shape-block", minShapeBlock, maxShapeBlock,
     &BookOptions::shapeBlock},
    {optionAggression, "--aggression", minAggression, maxAggression,
     &BookOptions::aggression},
    {optionInkColors, "--ink-colors", minInkColors, maxInkColors,
     &BookOptions::inkColors},
};

// Null for every other code, including the ':' and '?' by which getopt_long reports errors, which
// then reach readOption's switch.
static const NumberOption *numberOptionOf(int code)
{
    for (const NumberOption &option : numberOptions)
        if (option.code == code)
            return &option;
    return nullptr;
}

static OptionsOutcome readNumberOption(const NumberOption &option,
                                       const char *value, BookOptions *options,
                                       std::string *why)
{
    // The field is written only when the value passes. "-j 2000" exceeds maxJobs and is refused
    // with the limits 1 and 1024. An option given twice keeps its last value.
    if (!readInRange(value, option.low, option.high, &(options->*option.field)))
        return refuse(why, notANumberInRange, option.name, value, option.low,
                      option.high);
    return optionsRun;
}

// The option getopt_long stopped at: a short one by its letter (it may sit
// in a group such as -kx), a long one as the user wrote it.
static const char *optionText(char **argv, char *shortText)
{
    const char *last = argv[optind - 1];
    // optopt is 0 for an unknown long option, and holds the option's code when a long one lacks
    // its value. --output without a value therefore leaves 'o' there, and the test for "--" is
    // what keeps it from being reported as -o. The bound of 256 shuts out the LongOnly codes,
    // which are no characters.
    if (strncmp(last, "--", 2) != 0 && optopt != 0 && optopt < 256) {
        shortText[0] = '-';
        shortText[1] = static_cast<char>(optopt);
        shortText[2] = '\0';
        return shortText;
    }
    return last;
}

// The options a conversion uses and a join has no use for, by their
// codes.
static const char *encodingOptionName(int code)
{
    // --pages and --part are left out because pagesOption records them, and --page-timeout because
    // it also bounds the tools that join a book. --ocr-psm needs no case: readOperands refuses it
    // without --ocr, which is listed.
    switch (code) {
    case 'j':
        return "--jobs";
    case 'f':
        return "--factor";
    case 'd':
        return "--dpi";
    case 'q':
        return "--quality";
    case 'k':
        return "--keep-going";
    case optionOcr:
        return "--ocr";
    case optionList:
        return "--list";
    case optionLossy:
        return "--lossy";
    case optionShapeBlock:
        return "--shape-block";
    case optionAggression:
        return "--aggression";
    case optionSeparate:
        return "--separate";
    case optionInkColors:
        return "--ink-colors";
    case optionKeepLayers:
        return "--keep-layers";
    default:
        return nullptr;
    }
}

// The options of the book's own data, put into the joined document.
static const char *bookDataOptionName(int code)
{
    switch (code) {
    case optionMeta:
        return "--meta";
    case optionOutline:
        return "--outline";
    case optionPageTitles:
        return "--page-titles";
    default:
        return nullptr;
    }
}

// A part is not the book: the book's data would be lost at the join, which
// keeps only the pages.
static OptionsOutcome refuseBookDataInParts(const BookOptions *options,
                                            std::string *why)
{
    // Called once bookDataOption is known to be set. With both --join and --part on the command
    // line, --join is the one named.
    return refuse(why, bookDataInParts, options->bookDataOption,
                  options->join ? "--join" : "--part");
}

// --pages and --part each choose the pages; only one of them can.
static OptionsOutcome choosePages(BookOptions *options, const char *name,
                                  std::string *why)
{
    // Repeating the same option is allowed, and its last value counts. The names are compared as
    // text because equal string literals need not share an address. "--pages 1-5 --part 1/2" is
    // refused with --part named first, then --pages.
    if (options->pagesOption != nullptr &&
        strcmp(options->pagesOption, name) != 0)
        return refuse(why, optionsExcludeEachOther, name, options->pagesOption);
    options->pagesOption = name;
    return optionsRun;
}

// KEY=VALUE, the key a name of letters, digits, '_' and '-' that starts
// with a letter, as the document's metadata names its keys; the value is
// any text.  A key given twice is refused: either could be meant.
static OptionsOutcome readMeta(const char *value, BookOptions *options,
                               std::string *why)
{
    // The first '=' ends the key, so "title=a=b" has the key "title" and the value "a=b".
    const char *equals = strchr(value, '=');
    // Without an '=' the length is 0, which refuses the text together with one whose key is empty.
    // Past the check of named, equals is therefore not null.
    const size_t keyLength =
        equals != nullptr ? static_cast<size_t>(equals - value) : 0;
    // The cast matters: isalpha and isalnum are undefined for negative values, which bytes outside
    // ASCII can be where char is signed.
    bool named = keyLength > 0 && isalpha(static_cast<unsigned char>(*value));
    for (size_t i = 0; named && i < keyLength; ++i)
        named = isalnum(static_cast<unsigned char>(value[i])) ||
                value[i] == '_' || value[i] == '-';
    if (!named)
        return refuse(why, metaNotKeyValue, value);
    // A viewer shows a value as one line of text.
    const char *fault = textFault(equals + 1);
    // The value is escaped for the message because the fault may be a character that would break
    // the refusal's single line.
    if (fault != nullptr)
        return refuse(why, metaValueRefused, escapedText(value).c_str(), fault);
    // Comparing one character past the key takes in the '=', so "title=" matches an earlier
    // "title=" but not "titles=". Case counts: "Title" and "title" are two keys.
    for (int i = 0; i < options->metaCount; ++i)
        if (strncmp(options->meta[i], value, keyLength + 1) == 0)
            return refuse(why, metaKeyTwice, value);
    // Tested before the store, so the last index written is maxMetaEntries - 1.
    if (options->metaCount == maxMetaEntries)
        return refuse(why, metaTooManyKeys, value, maxMetaEntries);
    // The whole KEY=VALUE text is kept as a pointer into argv, so whoever uses it has to split it
    // again at the first '='.
    options->meta[options->metaCount++] = value;
    return optionsRun;
}

static OptionsOutcome readOption(int code, char **argv, BookOptions *options,
                                 std::string *why)
{
    // Null for options that take no value; their cases below do not touch it.
    const char *value = optarg;
    // Room for '-', a letter and the null. optionText may return this buffer, so its result must
    // be used before this function returns, as refuse does.
    char shortText[3];
    // The name functions return null for options outside their group, so each field stays open
    // until the first option of its group comes, and then keeps it.
    if (options->encodingOption == nullptr)
        options->encodingOption = encodingOptionName(code);
    if (options->bookDataOption == nullptr)
        options->bookDataOption = bookDataOptionName(code);
    // Number options are finished here, before the switch, so a case for one of their codes below
    // would never be reached.
    const NumberOption *number = numberOptionOf(code);
    if (number != nullptr)
        return readNumberOption(*number, value, options, why);
    switch (code) {
    case 'o':
        // getopt_long takes an empty argument as a value, so a name given as "" has to be caught
        // here.
        if (*value == '\0')
            return refuse(why, outputNeedsAName, "--output");
        options->output = value;
        return optionsRun;
    case 'q':
        if (!isQualityText(value))
            return refuse(why, qualityNotSlices, value);
        snprintf(options->quality, sizeof options->quality, "%s", value);
        return optionsRun;
    case 'k':
        options->keepGoing = true;
        return optionsRun;
    case 'v':
        options->verbose = true;
        return optionsRun;
    case optionPages:
        // The range is judged before the conflict with --part, so a malformed value is reported
        // first even when both are wrong.
        if (!readPageRange(value, &options->firstPage, &options->lastPage))
            return refuse(why, pagesNotARange, value);
        return choosePages(options, "--pages", why);
    case optionPart:
        if (!readPart(value, &options->partIndex, &options->partCount))
            return refuse(why, partNotANumberPair, value, maxParts);
        return choosePages(options, "--part", why);
    case optionJoin:
        options->join = true;
        return optionsRun;
    case optionDryRun:
        options->dryRun = true;
        return optionsRun;
    case optionList:
        options->listFile = value;
        return optionsRun;
    case optionOcr:
        // The languages are checked against the engine's data once the
        // command line is read.
        options->ocrLanguages = value;
        return optionsRun;
    case optionLossy:
        options->lossy = true;
        return optionsRun;
    case optionSeparate:
        options->separate = true;
        return optionsRun;
    case optionKeepLayers:
        options->keepLayers = value;
        return optionsRun;
    case optionPageTimeout:
        if (!readInRange(value, 0, maxPageTimeout, &options->pageTimeout))
            return refuse(why, pageTimeoutRefused, escapedText(value).c_str(),
                          maxPageTimeout);
        return optionsRun;
    case optionOcrSegmentation:
        // The range runs from 1 to 13 with 2 taken out. A 2 has already been stored when the
        // second test refuses it, but the refusal ends the reading. 0 is below the range and keeps
        // its meaning of not given.
        if (!readInRange(value, minOcrSegmentation, maxOcrSegmentation,
                         &options->ocrSegmentation) ||
            options->ocrSegmentation == layoutOnlyOcrSegmentation)
            return refuse(why, segmentationModeRefused, value,
                          minOcrSegmentation, layoutOnlyOcrSegmentation + 1,
                          maxOcrSegmentation);
        return optionsRun;
    case optionStretchBackground:
        options->stretchBackground = true;
        return optionsRun;
    case optionOutline:
        options->outlineFile = value;
        return optionsRun;
    case optionMeta:
        return readMeta(value, options, why);
    case optionPageTitles:
        // checkPageTitles is given why and words the refusal itself, so nothing is added here.
        if (!checkPageTitles(value, why))
            return optionsRefused;
        options->pageTitles = value;
        return optionsRun;
    // Help and version end the reading at once, so they work without -o or folders, and whatever
    // follows them is not looked at. A wrong option before them is still refused first.
    case 'h':
        return optionsHelp;
    case optionVersion:
        return optionsVersion;
    // getopt_long reports a missing value as ':' because the short option string starts with a
    // colon; otherwise it would come as '?', like an unknown option.
    case ':':
        return refuse(why, optionNeedsAValue, optionText(argv, shortText));
    // Also reached by an ambiguous shortened name and by a value given to an option that takes
    // none, such as --join=x.
    default:
        return refuse(why, optionUnknown, optionText(argv, shortText));
    }
}

// The settings of --lossy mean nothing without it, and are refused there
// rather than left to do nothing.
static OptionsOutcome checkLossySettings(BookOptions *options, std::string *why)
{
    // Both tests must come before the defaults are filled in, or a setting left out would look
    // like one given. "--shape-block 16" without --lossy is refused although 16 is the default.
    if (!options->lossy && options->shapeBlock != 0)
        return refuse(why, onlyWithLossy, "--shape-block");
    if (!options->lossy && options->aggression >= 0)
        return refuse(why, onlyWithLossy, "--aggression");
    // Filled in with or without --lossy, so that the marks for "not given" do not leave this
    // function.
    if (options->shapeBlock == 0)
        options->shapeBlock = defaultShapeBlock;
    if (options->aggression < 0)
        options->aggression = defaultAggression;
    return optionsRun;
}

// So are those of --separate without it.
static OptionsOutcome checkSeparateSettings(BookOptions *options,
                                            std::string *why)
{
    // As with --lossy, 0 still means not given here, and the default is put in after the tests.
    if (!options->separate && options->inkColors != 0)
        return refuse(why, onlyWithSeparate, "--ink-colors");
    if (!options->separate && options->keepLayers != nullptr)
        return refuse(why, onlyWithSeparate, "--keep-layers");
    // backgroundFolder is set by readOperands, so this test finds nothing unless the operands have
    // been read. With --list the field stays null and the test passes.
    if (options->separate && options->backgroundFolder != nullptr)
        return refuse(why, backgroundsWithSeparate, options->backgroundFolder);
    if (options->keepLayers != nullptr && *options->keepLayers == '\0')
        return refuse(why, emptyFolderName, "--keep-layers");
    if (options->inkColors == 0)
        options->inkColors = defaultInkColors;
    return optionsRun;
}

// A join takes parts (files or folders of them) and nothing that chooses
// or converts pages.
static OptionsOutcome readJoinOperands(int argc, char **argv,
                                       BookOptions *options, std::string *why)
{
    // When both kinds were given, the option that chose pages is the one named, whatever their
    // order on the command line.
    const char *conversion = options->pagesOption != nullptr
                                 ? options->pagesOption
                                 : options->encodingOption;
    if (conversion != nullptr)
        return refuse(why, notWithJoin, conversion);
    if (argc - optind == 0)
        return refuse(why, noPartsGiven, "PART.djvu");
    // getopt_long moves the operands behind the options as it goes, so they stand together from
    // optind on and no list has to be built. This points into argv itself.
    options->parts = argv + optind;
    options->partOperands = argc - optind;
    return optionsRun;
}

static OptionsOutcome readOperands(int argc, char **argv, BookOptions *options,
                                   std::string *why)
{
    const int operands = argc - optind;
    // Asked for before anything else about the operands, so a join and a dry run need the book's
    // name too.
    if (options->output == nullptr)
        return refuse(why, bookRequired, "-o BOOK.djvu");
    // Before the branch for --join, so that --ocr-psm alone is refused there as well.
    if (options->ocrSegmentation != 0 && options->ocrLanguages == nullptr)
        return refuse(why, onlyWithOcr, "--ocr-psm");
    // A partCount other than 0 means --part was given, since readPart takes no count below 1.
    if ((options->join || options->partCount != 0) &&
        options->bookDataOption != nullptr)
        return refuseBookDataInParts(options, why);
    if (options->join)
        return readJoinOperands(argc, argv, options, why);
    // The list takes the place of the folders, so both folder fields stay null on this path.
    if (options->listFile != nullptr) {
        if (operands > 0)
            return refuse(why, foldersWithList, argv[optind]);
        return optionsRun;
    }
    if (operands == 0)
        return refuse(why, noFolderGiven, "FOREGROUND_DIR");
    // argv[optind + 2] is the first operand too many, and exists because there are at least three.
    if (operands > 2)
        return refuse(why, tooManyFolders, argv[optind + 2]);
    options->foregroundFolder = argv[optind];
    options->backgroundFolder = operands == 2 ? argv[optind + 1] : nullptr;
    return optionsRun;
}

OptionsOutcome readBookOptions(int argc, char **argv, BookOptions *options,
                               std::string *why)
{
    setDefaults(options);
    // Keeps getopt_long from printing messages of its own; the refusals are worded here and handed
    // back in why.
    opterr = 0;
    // 0, not 1: glibc then also forgets a group of short options it was in
    // the middle of, so that the options can be read more than once.
    optind = 0;
    int code;
    // The leading colon makes a missing value come back as ':'. A colon after a letter means it
    // takes a value, so k, v and h take none and can be grouped, as in -kv.
    while ((code = getopt_long(argc, argv, ":o:j:f:d:q:kvh", longOptions,
                               nullptr)) != -1) {
        // Anything but optionsRun ends the loop, help and version included, so the checks below
        // see a command line read to its end.
        const OptionsOutcome outcome = readOption(code, argv, options, why);
        if (outcome != optionsRun)
            return outcome;
    }
    if (checkLossySettings(options, why) != optionsRun)
        return optionsRefused;
    // Must come before checkSeparateSettings, which looks at the background folder set here. A
    // missing book or folder is therefore reported ahead of a misused --ink-colors.
    if (readOperands(argc, argv, options, why) != optionsRun)
        return optionsRefused;
    return checkSeparateSettings(options, why);
}
