// Fuzz harness: bytes -> twoply-book's command line and its list of pages,
// the two texts of the book that come from outside.
//
// Input layout: the bytes up to the first zero byte are a command line, its
// words split at blanks (after "twoply-book"); the rest is the list file
// the book reads with --list.  Each input is also split at its middle into
// two names for the natural order.
//
// Checked: options that are accepted are within their ranges (a join has
// parts and nothing to convert; metadata values are one line of UTF-8);
// every page of an accepted list has a foreground and, once the names are
// told apart as the book does, a name of its own, in UTF-8 as the C
// library decodes it;
// natural order is
// antisymmetric and agrees with plain byte order on equal names.
#include "book/pages/page_list.h"
#include "app/arguments.h"
#include "book/book_options.h"
#include "book/book_records.h"
#include "book/book_text.h"
#include "fuzz/harness.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr size_t maxWords = 64;

void check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "page_list: %s\n", what);
        abort();
    }
}

// A private file for the list, made for each input and removed at once.
std::string writeListFile(const std::string &text)
{
    const char *folder = getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr ? folder : "/tmp") +
                          "/twoply-fuzz-list-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return std::string();
    const bool written = write(fd, text.data(), text.size()) ==
                         static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) {
        unlink(name.data());
        return std::string();
    }
    return name.data();
}

// Decoded by the C library's own UTF-8, not the product's reader; true
// where the system has no UTF-8 locale to decode with.
bool isUtf8(const std::string &text)
{
    static const locale_t utf8 =
        newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0))
        return true;
    const locale_t before = uselocale(utf8);
    mbstate_t state{};
    bool decoded = true;
    for (size_t at = 0; at < text.size();) {
        const size_t length =
            mbrtowc(nullptr, text.data() + at, text.size() - at, &state);
        if (length == static_cast<size_t>(-1) ||
            length == static_cast<size_t>(-2)) {
            decoded = false;
            break;
        }
        at += length == 0 ? 1 : length;
    }
    uselocale(before);
    return decoded;
}

void checkOptions(const std::string &line)
{
    std::vector<std::string> words = {"twoply-book"};
    size_t start = 0;
    while (start < line.size() && words.size() < maxWords) {
        const size_t blank = line.find(' ', start);
        const size_t end = blank == std::string::npos ? line.size() : blank;
        if (end > start)
            words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    BookOptions options;
    std::string why;
    const OptionsOutcome outcome = readBookOptions(
        static_cast<int>(words.size()), argv.data(), &options, &why);
    if (outcome == optionsRefused) {
        check(!why.empty(), "a refusal without a reason");
        return;
    }
    if (outcome != optionsRun)
        return;
    check(options.output != nullptr, "no output accepted");
    check(options.jobs >= 0 && options.jobs <= maxJobs, "jobs out of range");
    check(options.factor >= minDownsampleFactor &&
              options.factor <= maxDownsampleFactor,
          "factor out of range");
    check(options.dpi == 0 || (options.dpi >= minDpi && options.dpi <= maxDpi),
          "dpi out of range");
    check(options.firstPage <= options.lastPage, "an empty range accepted");
    check(options.metaCount >= 0 && options.metaCount <= maxMetaEntries,
          "more metadata than the options hold");
    for (int i = 0; i < options.metaCount; ++i) {
        const char *equals = strchr(options.meta[i], '=');
        check(equals != nullptr, "metadata without a value");
        check(textFault(equals + 1) == nullptr && isUtf8(equals + 1),
              "metadata that is not one line of UTF-8");
    }
    check(options.ocrSegmentation == 0 ||
              (options.ocrLanguages != nullptr &&
               options.ocrSegmentation != layoutOnlyOcrSegmentation &&
               options.ocrSegmentation >= minOcrSegmentation &&
               options.ocrSegmentation <= maxOcrSegmentation),
          "a segmentation mode the engine cannot read with");
    check(options.partCount == 0 || (options.partIndex >= 1 &&
                                     options.partIndex <= options.partCount &&
                                     options.partCount <= maxParts),
          "a part out of range");
    check(options.partCount == 0 || options.firstPage == 0,
          "both --part and --pages accepted");
    if (options.join) {
        check(options.partOperands > 0 && options.listFile == nullptr &&
                  options.foregroundFolder == nullptr &&
                  options.partCount == 0 && options.firstPage == 0,
              "a join without parts, or with pages to convert");
        return;
    }
    check((options.listFile != nullptr) !=
              (options.foregroundFolder != nullptr),
          "neither or both of a list and folders");
}

void checkList(const std::string &text)
{
    const std::string path = writeListFile(text);
    if (path.empty())
        return;
    PageSource source = {};
    source.listFile = path.c_str();
    std::vector<BookPage> pages;
    std::string why;
    const bool collected = collectPages(source, PageChoice{}, &pages, &why);
    unlink(path.c_str());
    if (!collected) {
        check(!why.empty(), "a list refused without a reason");
        return;
    }
    // The book tells the names apart once multi-page files are expanded;
    // a list read alone has none to expand.
    namePagesApart(&pages);
    std::set<std::string> names;
    for (const BookPage &page : pages) {
        check(!page.foreground.empty(), "a page without a foreground");
        check(!page.name.empty(), "a page without a name");
        check(page.name.find('/') == std::string::npos, "a name with a slash");
        check(names.insert(page.name).second, "two pages of one name");
        check(isUtf8(page.name), "a name that is not UTF-8");
    }
}

void checkOrder(const std::string &bytes)
{
    const std::string a(bytes.c_str(),
                        strnlen(bytes.c_str(), bytes.size() / 2));
    const std::string b = bytes.substr(bytes.size() / 2);
    const std::string c(b.c_str());
    const int forward = naturalCompare(a.c_str(), c.c_str());
    check(forward == -naturalCompare(c.c_str(), a.c_str()),
          "natural order is not antisymmetric");
    check((forward == 0) == (a == c), "distinct names compare equal");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const size_t zero = bytes.find('\0');
    checkOptions(bytes.substr(0, zero));
    if (zero != std::string::npos)
        checkList(bytes.substr(zero + 1));
    checkOrder(bytes);
    return 0;
}

std::vector<std::string> seedInputs()
{
    const std::string zero(1, '\0');
    return {
        "-o book.djvu fg bg" + zero,
        "-j 4 -f 2 -d 600 -q 72,83,93 -k -v --pages 3-9 -o b.djvu --list l" +
            zero + "fg/p1.png\tbg/p1.jpg\n# note\n\nfg/p2.png\n",
        "--pages=7 --jobs=1 -o x" + zero + "a/p1.png\nb/p1.png\np1.tif\r\n",
        "-o" + zero + "\t\n/abs/p10.png\tbg.jpg\tmore\n",
        "p2p10p007" + zero + "p02\np10\np7.tif\n",
        "--part 2/6 -j 2 -o part-2.djvu fg" + zero,
        "--join -v -o book.djvu parts part-1.djvu" + zero,
    };
}
