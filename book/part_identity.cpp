/*
 * Writes a part's identity into the metadata of its first page and reads it back. partMetadata and
 * readPartMetadata are two sides of one text format, and markPart hands that text to djvused
 * through a file. The reader accepts an identity only if its page range equals the one pagesOfPart
 * computes from its other fields, so a change to how books are cut also changes which marked parts
 * are accepted.
 */
#include "book/part_identity.h"
#include "book/djvu_tool.h"
#include "book/part_range.h"
#include "launch/files.h"
#include "launch/processes.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The metadata keys of an identity; the join removes these and keeps any
// other.
static const char partKey[] = "twoply-part";            // "I/N"
static const char rangeKey[] = "twoply-part-pages";     // "FIRST-LAST"
static const char bookPagesKey[] = "twoply-book-pages"; // "PAGES"
static const char fingerprintKey[] = "twoply-book-fingerprint";
static const char blockKey[] = "twoply-part-block"; // "N", with --lossy only
// markPart's djvused script spells this name out again, so the two must change together.
static const char identityFile[] = "part-identity.txt";

// 64-bit FNV-1a: parts of different books are told apart by accident of
// naming, not by an adversary, and 64 bits leave no accidental match.
constexpr uint64_t fnvOffset = 14695981039346656037ull;
constexpr uint64_t fnvPrime = 1099511628211ull;

// Carries on from the value in *hash, so successive calls digest one running sequence and their
// order matters.
static void digest(uint64_t *hash, const std::string &text)
{
    // The terminator is hashed too, so that "ab"+"c" differs from "a"+"bc".
    for (size_t i = 0; i <= text.size(); ++i) {
        *hash ^= static_cast<unsigned char>(text.c_str()[i]);
        *hash *= fnvPrime;
    }
}

static std::string baseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Paths are left out: the tasks of one book may see its folder mounted in
// different places.
std::string bookFingerprint(const std::vector<BookPage> &pages)
{
    uint64_t hash = fnvOffset;
    // Five digests a page, in this order; a page without a background digests two empty strings,
    // so the count stays fixed. Any change here gives the same book another fingerprint than parts
    // already marked carry.
    for (const BookPage &page : pages) {
        digest(&hash, page.label);
        digest(&hash, page.name);
        digest(&hash, std::to_string(fileSize(page.foreground)));
        digest(&hash, baseName(page.background));
        digest(&hash, page.background.empty()
                          ? std::string()
                          : std::to_string(fileSize(page.background)));
    }
    // Sixteen digits and the terminator. The zero padding keeps the length at the 16 that
    // isFingerprint demands.
    char text[17];
    snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

std::string partMetadata(const PartIdentity &part)
{
    // Ample for the four lines: with 64-bit page counts and a 16-digit fingerprint they stay under
    // 200 characters.
    char text[256];
    snprintf(text, sizeof text,
             "%s \"%d/%d\"\n%s \"%zu-%zu\"\n%s \"%zu\"\n%s \"%s\"\n", partKey,
             part.index, part.count, rangeKey, part.firstPage, part.lastPage,
             bookPagesKey, part.bookPages, fingerprintKey,
             part.fingerprint.c_str());
    std::string metadata = text;
    // No line is written for 0, which readCount would refuse; the reader's field then stays 0,
    // meaning pages cut one by one.
    if (part.shapeBlock > 0)
        metadata += std::string(blockKey) + " \"" +
                    std::to_string(part.shapeBlock) + "\"\n";
    return metadata;
}

// The offset is 0 because bookPages counts the whole book from its first page. part.count must be
// at least 1, as the cutting divides by it.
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
    // Nine digits at most keep the value within int, which the casts in readPartMetadata rely on.
    // Refusing a leading zero also refuses 0 itself.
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
    // The length test catches a lone quote, which would pass as both the opening and the closing
    // one. For twoply-part "2/5", start is 12 and the size 17, so the value is the 3 characters
    // from 13.
    if (start == std::string::npos || line[start] != '"' ||
        line.back() != '"' || line.size() - start < 2)
        return false;
    *value = line.substr(start + 1, line.size() - start - 2);
    return true;
}

// A key listed here also needs its own branch in readPartMetadata, or its line makes the identity
// malformed.
static bool isIdentityKey(const std::string &key)
{
    return key == partKey || key == rangeKey || key == bookPagesKey ||
           key == fingerprintKey || key == blockKey;
}

// Every field in place, and the range the one part index of count has.
static bool isWhole(const PartIdentity &part, int found)
{
    // A repeated key cannot stand in for a missing one, although found would still be 4: the
    // missing field keeps its empty or zero value and fails a test here or below. The index tests
    // also ensure a count of at least 1 before pagesOfPart divides by it.
    if (found != 4 || part.fingerprint.empty() || part.index < 1 ||
        part.index > part.count || part.count > maxParts ||
        part.bookPages > maxBookPages)
        return false;
    const PartRange range = pagesOfPart(part, part.index);
    // The stored pages count from 1 with the last included, so the range [0,4) must have been
    // written as "1-4". Parts without pages are refused.
    return range.first + 1 == part.firstPage && range.end == part.lastPage &&
           range.first < range.end;
}

bool readPartMetadata(const std::string &text, PartIdentity *part,
                      std::string *otherLines)
{
    *part = PartIdentity{0, 0, 0, 0, 0, std::string()};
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
        // Lines kept for the caller are appended to what otherLines already holds, each ending in
        // a newline even if the last had none. One of the four required keys with a badly quoted
        // value lands there too, which leaves found short.
        if (!splitLine(line, &key, &value) || !isIdentityKey(key)) {
            if (!line.empty())
                *otherLines += line + "\n";
            continue;
        }
        size_t index = 0;
        size_t count = 0;
        ++found;
        // A value that fails its test here, or in the fingerprint branch, falls through to the
        // last else and spoils the whole identity.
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
        } else if (key == blockKey) {
            // Not one of the four every part has.
            --found;
            wellFormed &= readCount(value, &part->shapeBlock);
        } else {
            wellFormed = false;
        }
    }
    return wellFormed && isWhole(*part, found);
}

bool markPart(const PartIdentity &part, const std::string &editor,
              const std::string &folder, const std::string &file, bool *stopped,
              char *why, size_t whySize)
{
    *stopped = false;
    // Written into folder because the script below names it without a path, which counts on
    // djvused running there.
    if (!writeWholeFile(folder + "/" + identityFile, partMetadata(part))) {
        snprintf(why, whySize, "cannot write in %s: %s", folder.c_str(),
                 strerror(errno));
        return false;
    }
    // argv takes pointers to non-const char, hence the local arrays. "select 1" picks the first
    // page, and -s saves the edit into the file itself; without it the change would be lost.
    char name[] = "djvused";
    char script[] = "-e";
    char edit[] = "select 1; set-meta part-identity.txt";
    char save[] = "-s";
    char *argv[] = {
        name, const_cast<char *>(file.c_str()), script, edit, save, nullptr};
    return runDjvuTool(editor, argv, folder, "", stopped, why, whySize);
}
