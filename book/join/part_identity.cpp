#include "book/join/part_identity.h"
#include "book/contract.h"
#include "book/join/djvu_tool.h"
#include "book/pages/part_range.h"
#include "launch/files.h"
#include "launch/processes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xxhash.h>

// The metadata keys of an identity: written into every part and read back
// by --join, perhaps by another build of twoply-book on another node of the
// batch system, so they are a file format and stay as they are.  The join
// removes these and keeps any other.
static const char partKey[] = "twoply-part";            // "I/N"
static const char rangeKey[] = "twoply-part-pages";     // "FIRST-LAST"
static const char bookPagesKey[] = "twoply-book-pages"; // "PAGES"
static const char fingerprintKey[] = "twoply-book-fingerprint";
static const char settingsKey[] = "twoply-book-options"; // bookSettings
// "HASH:CHANGED" of every page, joined by commas.
static const char seenKey[] = "twoply-book-pages-seen";
static const char blockKey[] = "twoply-part-block"; // "N", with --lossy only
static const char identityFile[] = "part-identity.txt";
constexpr int identityKeys = 6;

// The page list is told apart from another by accident of naming, not by
// an adversary, and 64 bits leave no accidental match.
static void digest(XXH3_state_t *state, const std::string &text)
{
    // The terminator is hashed too, so that "ab"+"c" differs from "a"+"bc".
    XXH3_64bits_update(state, text.c_str(), text.size() + 1);
}

static std::string baseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static std::string hexadecimal(uint64_t value)
{
    char text[17];
    snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

// Paths are left out: the tasks of one book may see its folder mounted in
// different places.
std::string bookFingerprint(const std::vector<BookPage> &pages)
{
    XXH3_state_t *state = XXH3_createState();
    XXH3_64bits_reset(state);
    for (const BookPage &page : pages) {
        digest(state, page.label);
        digest(state, page.name);
        digest(state, baseName(page.background));
    }
    const uint64_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return hexadecimal(hash);
}

// A value of the settings in the characters the metadata carries
// unquoted; any other byte as %XX.
static std::string settingValue(const char *value)
{
    if (value == nullptr)
        return "-";
    std::string text;
    for (const char *at = value; *at != '\0'; ++at) {
        const unsigned char byte = static_cast<unsigned char>(*at);
        if (isalnum(byte) || strchr("+_/.,-", byte) != nullptr) {
            text += static_cast<char>(byte);
        } else {
            char escaped[4];
            snprintf(escaped, sizeof escaped, "%%%02X", byte);
            text += escaped;
        }
    }
    return text.empty() ? "%" : text;
}

static std::string numberValue(int value)
{
    return std::to_string(value);
}

// Every option a page's bytes depend on.  The others (-j, -k,
// --page-timeout, -v) change how the book is made, not what it holds.
std::string bookSettings(const PageEncoding &encoding,
                         const ShapeSharing &shapes)
{
    const bool ocr = encoding.ocrLanguages != nullptr;
    const char *quality =
        encoding.quality[0] != '\0' ? encoding.quality : nullptr;
    const struct {
        const char *name;
        std::string value;
    } settings[] = {
        {"--dpi", encoding.dpi != 0 ? numberValue(encoding.dpi) : "-"},
        {"--factor", numberValue(encoding.factor)},
        {"--quality", settingValue(quality)},
        {"--stretch-background", encoding.stretchBackground ? "yes" : "-"},
        {"--ocr", settingValue(encoding.ocrLanguages)},
        {"--ocr-psm", !ocr ? "-"
                           : numberValue(encoding.ocrSegmentation != 0
                                             ? encoding.ocrSegmentation
                                             : defaultOcrSegmentation)},
        {"--lossy", shapes.lossy ? "yes" : "-"},
        {"--shape-block", shapes.lossy ? numberValue(shapes.shapeBlock) : "-"},
        {"--aggression", shapes.lossy ? numberValue(shapes.aggression) : "-"},
        {"--separate", encoding.separate ? "yes" : "-"},
        {"--ink-colors",
         encoding.separate ? numberValue(encoding.inkColors) : "-"},
    };
    std::string text;
    for (const auto &setting : settings)
        text += (text.empty() ? "" : " ") + std::string(setting.name) + "=" +
                setting.value;
    return text;
}

// The words of a settings text.
static std::vector<std::string> settingWords(const std::string &text)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// "with --dpi 600", "with --lossy", "without --dpi".
static std::string settingNamed(const std::string &word)
{
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const std::string value =
        equals == std::string::npos ? std::string() : word.substr(equals + 1);
    if (value == "-")
        return worded(settingNotGiven, name.c_str());
    if (value == "yes")
        return worded(settingGiven, name.c_str());
    return worded(settingGivenAs, name.c_str(), value.c_str());
}

bool settingDiffers(const std::string &a, const std::string &b,
                    std::string *aNamed, std::string *bNamed)
{
    if (a == b)
        return false;
    const std::vector<std::string> aWords = settingWords(a);
    const std::vector<std::string> bWords = settingWords(b);
    for (size_t i = 0; i < aWords.size() || i < bWords.size(); ++i) {
        const std::string aWord = i < aWords.size() ? aWords[i] : "";
        const std::string bWord = i < bWords.size() ? bWords[i] : "";
        if (aWord != bWord) {
            *aNamed = settingNamed(aWord);
            *bNamed = settingNamed(bWord);
            return true;
        }
    }
    return false;
}

// A file's bytes into the hash; false when it cannot be read as a
// regular file (a device or a FIFO would hold the task up, and the page
// fails on its own when it is converted).
static bool hashFile(XXH3_state_t *state, const std::string &path)
{
    if (!isRegularFile(path))
        return false;
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    static char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        XXH3_64bits_update(state, buffer, got);
    const bool read = ferror(file) == 0;
    fclose(file);
    return read;
}

// The page's files, the foreground's bytes then the background's; the
// pages of one multi-page file share its hash.
static PageSeen seePage(const BookPage &page)
{
    XXH3_state_t *state = XXH3_createState();
    XXH3_64bits_reset(state);
    bool read = hashFile(state, page.foreground);
    long long changed = fileChangeTime(page.foreground);
    XXH3_64bits_update(state, "|", 1);
    if (!page.background.empty()) {
        read = hashFile(state, page.background) && read;
        changed = std::max(changed, fileChangeTime(page.background));
    }
    const uint64_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return read && changed > 0 ? PageSeen{hash, changed} : PageSeen{0, 0};
}

std::vector<PageSeen> seePages(const std::vector<BookPage> &pages)
{
    std::vector<PageSeen> seen;
    seen.reserve(pages.size());
    // A multi-page file stands for several pages in a row: read it once.
    for (size_t i = 0; i < pages.size(); ++i) {
        const bool sameFiles = i > 0 &&
                               pages[i].foreground == pages[i - 1].foreground &&
                               pages[i].background == pages[i - 1].background;
        seen.push_back(sameFiles ? seen.back() : seePage(pages[i]));
    }
    return seen;
}

static std::string seenText(const std::vector<PageSeen> &seen)
{
    std::string text;
    text.reserve(seen.size() * 36);
    for (const PageSeen &page : seen) {
        if (!text.empty())
            text += ',';
        text += hexadecimal(page.hash) + ":" + std::to_string(page.changed);
    }
    return text;
}

static bool readSeen(const std::string &text, size_t pages,
                     std::vector<PageSeen> *seen)
{
    seen->clear();
    size_t start = 0;
    while (start < text.size() && seen->size() < pages) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string entry = text.substr(start, end - start);
        const size_t colon = entry.find(':');
        if (colon != 16 || entry.size() == colon + 1 || entry.size() > 40 ||
            entry.find_first_not_of("0123456789abcdef") != 16 ||
            entry.find_first_not_of("0123456789", colon + 1) !=
                std::string::npos)
            return false;
        seen->push_back({strtoull(entry.substr(0, 16).c_str(), nullptr, 16),
                         strtoll(entry.c_str() + colon + 1, nullptr, 10)});
        start = end + 1;
    }
    return seen->size() == pages && start >= text.size();
}

// One line of the identity: its key, a blank and its value in quotes.
static std::string metadataLine(const char *key, const std::string &value)
{
    return std::string(key) + " \"" + value + "\"\n";
}

std::string partMetadata(const PartIdentity &part)
{
    std::string metadata =
        metadataLine(partKey, std::to_string(part.index) + "/" +
                                  std::to_string(part.count)) +
        metadataLine(rangeKey, std::to_string(part.firstPage) + "-" +
                                   std::to_string(part.lastPage)) +
        metadataLine(bookPagesKey, std::to_string(part.bookPages)) +
        metadataLine(fingerprintKey, part.fingerprint) +
        metadataLine(settingsKey, part.settings) +
        metadataLine(seenKey, seenText(part.seen));
    if (part.shapeBlock > 0)
        metadata += metadataLine(blockKey, std::to_string(part.shapeBlock));
    return metadata;
}

PartRange pagesOfPart(const PartIdentity &part, int index)
{
    return part.shapeBlock > 0
               ? partRangeInBlocks(part.bookPages, part.shapeBlock, 0,
                                   static_cast<size_t>(index),
                                   static_cast<size_t>(part.count))
               : partRange(part.bookPages, static_cast<size_t>(index),
                           static_cast<size_t>(part.count));
}

// A decimal number from 1 that fills text.
static bool readCount(const std::string &text, size_t *value)
{
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos ||
        text[0] == '0')
        return false;
    *value = strtoul(text.c_str(), nullptr, 10);
    return true;
}

// "A<separator>B" of two such numbers.
static bool readPair(const std::string &text, char separator, size_t *a,
                     size_t *b)
{
    const size_t at = text.find(separator);
    return at != std::string::npos && readCount(text.substr(0, at), a) &&
           readCount(text.substr(at + 1), b);
}

static bool isFingerprint(const std::string &text)
{
    return text.size() == 16 &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// One line of print-meta: a key, blanks, and a value in double quotes,
// which the identity's values never escape.
static bool splitLine(const std::string &line, std::string *key,
                      std::string *value)
{
    const size_t blank = line.find_first_of(" \t");
    if (blank == std::string::npos)
        return false;
    *key = line.substr(0, blank);
    const size_t start = line.find_first_not_of(" \t", blank);
    if (start == std::string::npos || line[start] != '"' ||
        line.back() != '"' || line.size() - start < 2)
        return false;
    *value = line.substr(start + 1, line.size() - start - 2);
    return true;
}

static bool isIdentityKey(const std::string &key)
{
    return key == partKey || key == rangeKey || key == bookPagesKey ||
           key == fingerprintKey || key == settingsKey || key == seenKey ||
           key == blockKey;
}

// Every field in place, and the range the one part index of count has.
static bool isWhole(const PartIdentity &part, int found)
{
    if (found != identityKeys || part.fingerprint.empty() ||
        part.settings.empty() || part.seen.size() != part.bookPages ||
        part.index < 1 || part.index > part.count || part.count > maxParts ||
        part.bookPages > maxBookPages)
        return false;
    const PartRange range = pagesOfPart(part, part.index);
    return range.first + 1 == part.firstPage && range.end == part.lastPage &&
           range.first < range.end;
}

bool readPartMetadata(const std::string &text, PartIdentity *part,
                      std::string *otherLines)
{
    *part = PartIdentity{0, 0, 0, 0, 0, std::string(), std::string(), {}};
    std::string seen;
    int found = 0;
    bool wellFormed = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        std::string key;
        std::string value;
        if (!splitLine(line, &key, &value) || !isIdentityKey(key)) {
            if (!line.empty())
                *otherLines += line + "\n";
            continue;
        }
        size_t index = 0;
        size_t count = 0;
        ++found;
        if (key == partKey && readPair(value, '/', &index, &count)) {
            part->index = static_cast<int>(index);
            part->count = static_cast<int>(count);
        } else if (key == rangeKey) {
            wellFormed &=
                readPair(value, '-', &part->firstPage, &part->lastPage);
        } else if (key == bookPagesKey) {
            wellFormed &= readCount(value, &part->bookPages);
        } else if (key == fingerprintKey && isFingerprint(value)) {
            part->fingerprint = value;
        } else if (key == settingsKey && !value.empty()) {
            part->settings = value;
        } else if (key == seenKey) {
            seen = value;
        } else if (key == blockKey) {
            // Not one of the keys every part has.
            --found;
            wellFormed &= readCount(value, &part->shapeBlock);
        } else {
            wellFormed = false;
        }
    }
    // The pages seen are read once the book's page count is known.
    return wellFormed && part->bookPages <= maxBookPages &&
           readSeen(seen, part->bookPages, &part->seen) &&
           isWhole(*part, found);
}

StepEnd markPart(const PartIdentity &part, const std::string &editor,
                 const std::string &folder, const std::string &file,
                 int pageTimeout, std::string *why)
{
    if (!writeWholeFile(folder + "/" + identityFile, partMetadata(part))) {
        *why = worded(identityNotWritten, folder.c_str(), strerror(errno));
        return stepFailed;
    }
    char name[] = "djvused";
    char script[] = "-e";
    std::string edit = std::string("select 1; set-meta ") + identityFile;
    char save[] = "-s";
    char *argv[] = {name,   const_cast<char *>(file.c_str()),
                    script, &edit[0],
                    save,   nullptr};
    return runDjvuToolWithin(
        editor, argv, folder, "",
        joinToolSeconds(pageTimeout, fileSize(folder + "/" + file)), why);
}
