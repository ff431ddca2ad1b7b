/*
 * Walks a TIFF file's chain of directories without touching pixels, and loads a single page by
 * making its directory pass for the file's first. Both jobs start from readHeader, which settles
 * the byte order and the width of offsets used afterwards. readTiffChain follows the offsets from
 * directory to directory and records where they are and how the chain ended, which pagesOfChain
 * turns into a page count. loadTiffDirectory gives FreeImage callbacks onto the real file that
 * replace only the header's first offset as it is read.
 */
#include "app/tiff_pages.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace
{

struct TiffLayout {
    bool bigEndian;
    bool big; // BigTIFF: 64-bit offsets and counts
};

// Takes the most significant byte first, so little-endian bytes are read from the back: 2A 00
// gives 0x00, then 0x002A, which is 42. The size may be at most 8.
uint64_t valueOf(const unsigned char *bytes, size_t size, bool bigEndian)
{
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        const size_t at = bigEndian ? i : size - 1 - i;
        value = value << 8 | bytes[at];
    }
    return value;
}

// Leaves the file just past the bytes read, which readDirectory relies on to go on with plain
// reads. fseek takes a long, so larger offsets are refused before the cast; a seek past the end
// may succeed, and the short read then tells.
bool readAt(FILE *file, uint64_t at, unsigned char *bytes, size_t count)
{
    return at <= static_cast<uint64_t>(LONG_MAX) &&
           fseek(file, static_cast<long>(at), SEEK_SET) == 0 &&
           fread(bytes, 1, count, file) == count;
}

// The layout and the offset of the first directory; false when the file
// has no TIFF header.
bool readHeader(FILE *file, TiffLayout *layout, uint64_t *first)
{
    unsigned char header[16];
    if (!readAt(file, 0, header, 8))
        return false;
    if (memcmp(header, "II", 2) != 0 && memcmp(header, "MM", 2) != 0)
        return false;
    layout->bigEndian = header[0] == 'M';
    const uint64_t version = valueOf(header + 2, 2, layout->bigEndian);
    layout->big = version == 43;
    if (version == 42) {
        *first = valueOf(header + 4, 4, layout->bigEndian);
        return true;
    }
    // Only 8 bytes are in hand so far, so the longer BigTIFF header is read again from the start;
    // it must declare offsets of 8 bytes.
    if (!layout->big || !readAt(file, 0, header, 16) ||
        valueOf(header + 4, 2, layout->bigEndian) != 8)
        return false;
    *first = valueOf(header + 8, 8, layout->bigEndian);
    return true;
}

constexpr uint16_t pageNumberTag = 297;
constexpr uint16_t shortType = 3;

// The pages of the document a directory's PageNumber entry gives, or 0.
unsigned claimedByEntry(const unsigned char *entry, const TiffLayout &layout)
{
    const size_t countSize = layout.big ? 8 : 4;
    if (valueOf(entry, 2, layout.bigEndian) != pageNumberTag ||
        valueOf(entry + 2, 2, layout.bigEndian) != shortType ||
        valueOf(entry + 4, countSize, layout.bigEndian) != 2)
        return 0;
    // The value field follows the count and holds two 16-bit numbers, the page's own number and
    // then the total, hence the extra 2: byte 10 of a classic entry, byte 14 of a BigTIFF one.
    return static_cast<unsigned>(
        valueOf(entry + 4 + countSize + 2, 2, layout.bigEndian));
}

// Reads the directory at offset: the offset of the next one and what its
// PageNumber entry claims; false when the file ends within it.
bool readDirectory(FILE *file, const TiffLayout &layout, uint64_t offset,
                   uint64_t *next, unsigned *claimed)
{
    const size_t countSize = layout.big ? 8 : 2;
    const size_t entrySize = layout.big ? 20 : 12;
    const size_t offsetSize = layout.big ? 8 : 4;
    unsigned char bytes[20];
    if (!readAt(file, offset, bytes, countSize))
        return false;
    const uint64_t entries = valueOf(bytes, countSize, layout.bigEndian);
    // A count past what 16 bits hold is no directory a writer made.
    if (entries > 0xFFFF)
        return false;
    *claimed = 0;
    // The entries and the next offset lie back to back after the count, so no seek may come
    // between these reads.
    for (uint64_t i = 0; i < entries; ++i) {
        if (fread(bytes, 1, entrySize, file) != entrySize)
            return false;
        *claimed = std::max(*claimed, claimedByEntry(bytes, layout));
    }
    if (fread(bytes, 1, offsetSize, file) != offsetSize)
        return false;
    *next = valueOf(bytes, offsetSize, layout.bigEndian);
    return true;
}

} // namespace

TiffChain readTiffChain(FILE *file, size_t maxDirectories)
{
    TiffChain chain = {{}, notTiff, 0};
    TiffLayout layout;
    uint64_t next = 0;
    if (!readHeader(file, &layout, &next))
        return chain;
    std::unordered_set<uint64_t> seen;
    for (;;) {
        if (next == 0) {
            chain.end = chainWhole;
            return chain;
        }
        // Checked before the limit and before reading, so a chain that returns to an earlier
        // directory ends here instead of running on.
        if (!seen.insert(next).second) {
            chain.end = chainLoops;
            return chain;
        }
        if (chain.directories.size() == maxDirectories) {
            chain.end = chainLong;
            return chain;
        }
        // readDirectory overwrites next, so the place of this directory is kept for the list,
        // which it joins only once read to its end.
        const uint64_t offset = next;
        unsigned claimed = 0;
        if (!readDirectory(file, layout, offset, &next, &claimed)) {
            chain.end = chainCut;
            return chain;
        }
        chain.directories.push_back(offset);
        chain.claimedPages = std::max(chain.claimedPages, claimed);
    }
}

int pagesOfChain(const TiffChain &chain)
{
    const size_t read = chain.directories.size();
    size_t pages = read;
    // The directory that could not be followed counts as one more page: three read and then a cut
    // make 4.
    if (chain.end == chainCut || chain.end == chainLoops)
        ++pages;
    // A claim counts only when more than one directory was read: a lone page taken from a document
    // of 10 stays 1 page.
    if (read > 1 && chain.claimedPages > pages)
        pages = chain.claimedPages;
    return static_cast<int>(pages);
}

// ---- one directory as the file's first -------------------------------------

namespace
{

// The file as the library sees it: its own bytes, but for the header's
// offset of the first directory, which is the page's.
struct PagedFile {
    FILE *file;
    uint64_t fieldAt; // where the header holds the first offset
    size_t fieldSize; // 4, or 8 in BigTIFF
    unsigned char field[8];
};

// Reads the real bytes, then overlays those that fall in the header's offset field. The test is
// made byte by byte, so a read may cover the field wholly, partly or not at all: in a classic
// file, 8 bytes read from 0 get buffer places 4 to 7 replaced.
unsigned DLL_CALLCONV readPaged(void *buffer, unsigned size, unsigned count,
                                fi_handle handle)
{
    PagedFile *paged = static_cast<PagedFile *>(handle);
    const long at = ftell(paged->file);
    const size_t items = fread(buffer, size, count, paged->file);
    if (at < 0)
        return static_cast<unsigned>(items);
    const uint64_t start = static_cast<uint64_t>(at);
    const uint64_t end = start + static_cast<uint64_t>(items) * size;
    unsigned char *bytes = static_cast<unsigned char *>(buffer);
    for (size_t i = 0; i < paged->fieldSize; ++i) {
        const uint64_t place = paged->fieldAt + i;
        if (place >= start && place < end)
            bytes[place - start] = paged->field[i];
    }
    return static_cast<unsigned>(items);
}

unsigned DLL_CALLCONV writeNothing(void *, unsigned, unsigned, fi_handle)
{
    return 0;
}

int DLL_CALLCONV seekPaged(fi_handle handle, long offset, int origin)
{
    return fseek(static_cast<PagedFile *>(handle)->file, offset, origin);
}

long DLL_CALLCONV tellPaged(fi_handle handle)
{
    return ftell(static_cast<PagedFile *>(handle)->file);
}

// The reverse of valueOf, lowest byte first: 0x1234 in 4 big-endian bytes becomes 00 00 12 34.
void putValue(unsigned char *bytes, size_t size, uint64_t value, bool bigEndian)
{
    for (size_t i = 0; i < size; ++i) {
        const size_t at = bigEndian ? size - 1 - i : i;
        bytes[at] = static_cast<unsigned char>(value >> (8 * i));
    }
}

} // namespace

FIBITMAP *loadTiffDirectory(const char *name, unsigned long long directory,
                            int flags)
{
    FILE *file = fopen(name, "rb");
    if (file == nullptr)
        return nullptr;
    TiffLayout layout;
    uint64_t first = 0;
    FIBITMAP *image = nullptr;
    // readHeader leaves the file past the header, and FreeImage reads from where the handle
    // stands, so it is rewound first.
    if (readHeader(file, &layout, &first) && fseek(file, 0, SEEK_SET) == 0) {
        PagedFile paged = {
            file, layout.big ? 8u : 4u, layout.big ? 8u : 4u, {}};
        putValue(paged.field, paged.fieldSize, directory, layout.bigEndian);
        FreeImageIO io = {readPaged, writeNothing, seekPaged, tellPaged};
        image = FreeImage_LoadFromHandle(FIF_TIFF, &io, &paged, flags);
    }
    fclose(file);
    return image;
}
