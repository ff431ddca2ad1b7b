#include "app/declared_size.h"

#include <climits>
#include <cstdint>
#include <cstring>

static bool readBytes(FILE *file, unsigned char *bytes, size_t count)
{
    return fread(bytes, 1, count, file) == count;
}

static unsigned littleEndian16(const unsigned char *bytes)
{
    return bytes[0] | static_cast<unsigned>(bytes[1]) << 8;
}

static uint32_t littleEndian32(const unsigned char *bytes)
{
    return littleEndian16(bytes) |
           static_cast<uint32_t>(littleEndian16(bytes + 2)) << 16;
}

static unsigned bigEndian16(const unsigned char *bytes)
{
    return static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
}

static uint32_t bigEndian32(const unsigned char *bytes)
{
    return static_cast<uint32_t>(bigEndian16(bytes)) << 16 |
           bigEndian16(bytes + 2);
}

static void addSize(DeclaredSizes *sizes, unsigned width, unsigned height)
{
    if (sizes->count == maxDeclaredSizes)
        return;
    sizes->width[sizes->count] = width;
    sizes->height[sizes->count] = height;
    ++sizes->count;
}

// Skips sub-blocks up to and with the empty one that ends them.
static bool skipSubBlocks(FILE *file)
{
    for (;;) {
        const int size = fgetc(file);
        if (size == EOF)
            return false;
        if (size == 0)
            return true;
        if (fseek(file, size, SEEK_CUR) != 0)
            return false;
    }
}

static DeclaredSizeRead readGifSizes(FILE *file, DeclaredSizes *sizes)
{
    constexpr size_t signatureSize = 6, screenSize = 7, descriptorSize = 9;
    unsigned char header[signatureSize + screenSize];
    if (!readBytes(file, header, sizeof header) ||
        (memcmp(header, "GIF87a", signatureSize) != 0 &&
         memcmp(header, "GIF89a", signatureSize) != 0))
        return fileUnreadable;
    const unsigned char *screen = header + signatureSize;
    addSize(sizes, littleEndian16(screen), littleEndian16(screen + 2));
    const unsigned flags = screen[4];
    if ((flags & 0x80) != 0 && fseek(file, 3L << (1 + (flags & 7)), SEEK_CUR))
        return sizesRead;
    // Past the end of what can be read the library finds no image either.
    for (;;) {
        const int block = fgetc(file);
        if (block == 0x21) {
            if (fgetc(file) == EOF || !skipSubBlocks(file))
                return sizesRead;
            continue;
        }
        if (block != 0x2C)
            return sizesRead;
        unsigned char descriptor[descriptorSize];
        if (readBytes(file, descriptor, sizeof descriptor))
            addSize(sizes, littleEndian16(descriptor + 4),
                    littleEndian16(descriptor + 6));
        return sizesRead;
    }
}

// The library sums the 7-bit groups into 16 bits, dropping what overflows.
static bool readMultiByte(FILE *file, unsigned *value)
{
    uint16_t sum = 0;
    for (;;) {
        const int byte = fgetc(file);
        if (byte == EOF)
            return false;
        sum = static_cast<uint16_t>(sum + (byte & 0x7F));
        if ((byte & 0x80) == 0) {
            *value = sum;
            return true;
        }
        sum = static_cast<uint16_t>(sum << 7);
    }
}

// Refused as unreadable: a header cut short, for which the library would
// make an image of a partial size from no pixels at all, and a fixed header
// announcing extension bytes, which a type 0 image does not have: the
// library then skips a number of bytes that no reading of the format
// explains, and waits forever when the file ends among them.
static DeclaredSizeRead readWbmpSizes(FILE *file, DeclaredSizes *sizes)
{
    unsigned type = 0, width = 0, height = 0;
    if (!readMultiByte(file, &type) || type != 0)
        return fileUnreadable;
    const int fixedHeader = fgetc(file);
    if (fixedHeader == EOF || (fixedHeader & 0x80) != 0)
        return fileUnreadable;
    if (!readMultiByte(file, &width) || !readMultiByte(file, &height))
        return fileUnreadable;
    addSize(sizes, width, height);
    return sizesRead;
}

static DeclaredSizeRead readDdsSizes(FILE *file, DeclaredSizes *sizes)
{
    unsigned char header[20];
    if (!readBytes(file, header, sizeof header) ||
        memcmp(header, "DDS ", 4) != 0)
        return fileUnreadable;
    addSize(sizes, littleEndian32(header + 16), littleEndian32(header + 12));
    return sizesRead;
}

static DeclaredSizeRead readSgiSizes(FILE *file, DeclaredSizes *sizes)
{
    unsigned char header[10];
    if (!readBytes(file, header, sizeof header) || bigEndian16(header) != 474)
        return fileUnreadable;
    addSize(sizes, bigEndian16(header + 6), bigEndian16(header + 8));
    return sizesRead;
}

// A chunk of an IFF, MNG or JP2 file: its type and the size of its data.
struct Chunk {
    char type[4];
    uint32_t size;
};

static bool readIffChunk(FILE *file, Chunk *chunk)
{
    unsigned char header[8];
    if (!readBytes(file, header, sizeof header))
        return false;
    memcpy(chunk->type, header, 4);
    chunk->size = bigEndian32(header + 4);
    return true;
}

// The same in MNG and JP2, where the size comes first.
static bool readSizedChunk(FILE *file, Chunk *chunk)
{
    unsigned char header[8];
    if (!readBytes(file, header, sizeof header))
        return false;
    chunk->size = bigEndian32(header);
    memcpy(chunk->type, header + 4, 4);
    return true;
}

// Skips a chunk's data and what follows it: a pad byte to an even size in
// IFF, a check sum in MNG.
static bool skipChunk(FILE *file, const Chunk &chunk, long after)
{
    return fseek(file, static_cast<long>(chunk.size) + after, SEEK_CUR) == 0;
}

static DeclaredSizeRead readIffSizes(FILE *file, DeclaredSizes *sizes)
{
    Chunk form;
    unsigned char kind[4];
    if (!readIffChunk(file, &form) || memcmp(form.type, "FORM", 4) != 0 ||
        !readBytes(file, kind, sizeof kind))
        return fileUnreadable;
    Chunk chunk;
    while (readIffChunk(file, &chunk)) {
        if (memcmp(chunk.type, "BMHD", 4) == 0) {
            unsigned char bitmapHeader[4];
            if (readBytes(file, bitmapHeader, sizeof bitmapHeader))
                addSize(sizes, bigEndian16(bitmapHeader),
                        bigEndian16(bitmapHeader + 2));
            return sizesRead;
        }
        if (!skipChunk(file, chunk, chunk.size & 1))
            break;
    }
    return sizesRead;
}

// MNG: the frame's size in MHDR, then the first embedded image, which the
// library loads, in IHDR (PNG) or JHDR (JNG).
static DeclaredSizeRead readMngSizes(FILE *file, DeclaredSizes *sizes)
{
    unsigned char signature[8];
    if (!readBytes(file, signature, sizeof signature) ||
        memcmp(signature, "\x8aMNG\r\n\x1a\n", 8) != 0)
        return fileUnreadable;
    Chunk chunk;
    while (readSizedChunk(file, &chunk)) {
        const bool frame = memcmp(chunk.type, "MHDR", 4) == 0;
        const bool image = memcmp(chunk.type, "IHDR", 4) == 0 ||
                           memcmp(chunk.type, "JHDR", 4) == 0;
        if (frame || image) {
            unsigned char size[8];
            if (!readBytes(file, size, sizeof size))
                break;
            addSize(sizes, bigEndian32(size), bigEndian32(size + 4));
            if (image)
                break;
            chunk.size -= chunk.size < 8 ? chunk.size : 8;
        }
        if (!skipChunk(file, chunk, 4))
            break;
    }
    return sizesRead;
}

// A JPEG 2000 codestream opens with SOC and SIZ: its grid ends at Xsiz,
// Ysiz and the image starts at XOsiz, YOsiz on it.
static DeclaredSizeRead readCodestreamSizes(FILE *file, DeclaredSizes *sizes)
{
    unsigned char start[2 + 2 + 2 + 2 + 16];
    if (!readBytes(file, start, sizeof start) || bigEndian16(start) != 0xFF4F ||
        bigEndian16(start + 2) != 0xFF51)
        return fileUnreadable;
    const unsigned char *grid = start + 8;
    const uint32_t right = bigEndian32(grid), bottom = bigEndian32(grid + 4);
    const uint32_t left = bigEndian32(grid + 8), top = bigEndian32(grid + 12);
    if (left >= right || top >= bottom)
        return fileUnreadable;
    addSize(sizes, right - left, bottom - top);
    return sizesRead;
}

// JP2: boxes (a 32-bit size with the 8 bytes of its header, or 1 for a
// 64-bit size after the type, or 0 for the rest of the file) up to the
// codestream box.
static DeclaredSizeRead readJp2Sizes(FILE *file, DeclaredSizes *sizes)
{
    Chunk box;
    while (readSizedChunk(file, &box)) {
        uint64_t dataSize = box.size - 8ull;
        if (box.size == 1) {
            unsigned char large[8];
            if (!readBytes(file, large, sizeof large))
                break;
            dataSize = (static_cast<uint64_t>(bigEndian32(large)) << 32 |
                        bigEndian32(large + 4)) -
                       16;
        }
        if (memcmp(box.type, "jp2c", 4) == 0)
            return readCodestreamSizes(file, sizes);
        // The rest of the file, or a size short of its own header.
        if (box.size == 0 || dataSize > static_cast<uint64_t>(LONG_MAX))
            break;
        if (fseek(file, static_cast<long>(dataSize), SEEK_CUR) != 0)
            break;
    }
    return sizesRead;
}

DeclaredSizeRead readDeclaredSizes(FREE_IMAGE_FORMAT format, FILE *file,
                                   DeclaredSizes *sizes)
{
    sizes->count = 0;
    switch (format) {
    case FIF_GIF:
        return readGifSizes(file, sizes);
    case FIF_WBMP:
        return readWbmpSizes(file, sizes);
    case FIF_DDS:
        return readDdsSizes(file, sizes);
    case FIF_SGI:
        return readSgiSizes(file, sizes);
    case FIF_IFF:
        return readIffSizes(file, sizes);
    case FIF_MNG:
        return readMngSizes(file, sizes);
    case FIF_J2K:
        return readCodestreamSizes(file, sizes);
    case FIF_JP2:
        return readJp2Sizes(file, sizes);
    default:
        return sizesNotKnown;
    }
}

// ---- the pixel data a header declares --------------------------------------

static unsigned long long bytesOfFile(FILE *file)
{
    if (fseek(file, 0, SEEK_END) != 0)
        return 0;
    const long size = ftell(file);
    return size < 0 ? 0 : static_cast<unsigned long long>(size);
}

static bool readAt(FILE *file, long at, unsigned char *bytes, size_t count)
{
    return fseek(file, at, SEEK_SET) == 0 && readBytes(file, bytes, count);
}

// The bytes the header declares the file needs, from its start; 0 when it
// is not a header this reader knows.  "BM", then the offset of the pixels
// at byte 10 (the library seeks there) and the information header: 12
// bytes (OS/2: 16-bit width and height at 18 and 20, depth at 24) or 40 and
// more (32-bit width and height at 18 and 22, depth at 28, compression at
// 30: 0, 3 and 6 are rows as stored).  Rows are padded to 4 bytes.
static unsigned long long bmpBytesNeeded(FILE *file)
{
    unsigned char header[34];
    if (!readAt(file, 0, header, sizeof header) || header[0] != 'B' ||
        header[1] != 'M')
        return 0;
    const uint32_t pixelsAt = littleEndian32(header + 10);
    const uint32_t infoSize = littleEndian32(header + 14);
    unsigned long long width = 0, height = 0, depth = 0;
    if (infoSize == 12) {
        width = littleEndian16(header + 18);
        height = littleEndian16(header + 20);
        depth = littleEndian16(header + 24);
    } else if (infoSize >= 40) {
        const uint32_t compression = littleEndian32(header + 30);
        if (compression != 0 && compression != 3 && compression != 6)
            return 0;
        const int32_t signedWidth =
            static_cast<int32_t>(littleEndian32(header + 18));
        const int32_t signedHeight =
            static_cast<int32_t>(littleEndian32(header + 22));
        if (signedWidth <= 0 || signedHeight == 0 || signedHeight == INT32_MIN)
            return 0;
        width = static_cast<unsigned long long>(signedWidth);
        height = static_cast<unsigned long long>(
            signedHeight < 0 ? -signedHeight : signedHeight);
        depth = littleEndian16(header + 28);
    } else {
        return 0;
    }
    const unsigned long long rowBytes = (width * depth + 31) / 32 * 4;
    return pixelsAt + rowBytes * height;
}

// The PNM reader's integers: blanks and comments skipped, then digits,
// and the one character after them taken too.
static bool readPnmNumber(FILE *file, unsigned long long *value)
{
    int c = fgetc(file);
    for (;;) {
        if (c == '#') {
            while (c != EOF && c != '\n' && c != '\r')
                c = fgetc(file);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            c = fgetc(file);
        } else {
            break;
        }
    }
    if (c < '0' || c > '9')
        return false;
    *value = 0;
    // Past what any image holds the header is no image's: the library
    // refuses it anyway.
    constexpr unsigned long long largest = 1ull << 32;
    while (c >= '0' && c <= '9') {
        *value = *value * 10 + static_cast<unsigned>(c - '0');
        if (*value > largest)
            return false;
        c = fgetc(file);
    }
    return true;
}

// "P4", "P5" or "P6", then width, height and (but for P4) the largest
// sample, in decimal, between blanks and comments; one blank after the
// last, then rows: P4 a bit a pixel padded to a byte, P5 one sample a
// pixel, P6 three, of two bytes each when the largest sample is above 255.
static unsigned long long pnmBytesNeeded(FILE *file)
{
    unsigned char magic[2];
    if (!readAt(file, 0, magic, sizeof magic) || magic[0] != 'P' ||
        magic[1] < '4' || magic[1] > '6')
        return 0;
    unsigned long long width = 0, height = 0, largestSample = 1;
    if (!readPnmNumber(file, &width) || !readPnmNumber(file, &height) ||
        (magic[1] != '4' && !readPnmNumber(file, &largestSample)))
        return 0;
    const long pixelsAt = ftell(file);
    if (pixelsAt < 0)
        return 0;
    const unsigned long long sampleBytes = largestSample > 255 ? 2 : 1;
    const unsigned long long rowBytes = magic[1] == '4' ? (width + 7) / 8
                                        : magic[1] == '5'
                                            ? width * sampleBytes
                                            : 3 * width * sampleBytes;
    return static_cast<unsigned long long>(pixelsAt) + rowBytes * height;
}

// Whether the packets from byte at give pixels pixels of pixelBytes each
// before the file's end; only the packets' first bytes are read.
static bool runLengthPacketsHold(FILE *file, unsigned long long at,
                                 unsigned long long fileSize,
                                 unsigned long long pixels, unsigned pixelBytes)
{
    unsigned long long given = 0;
    while (given < pixels) {
        int packet = EOF;
        if (at >= fileSize || fseek(file, static_cast<long>(at), SEEK_SET) ||
            (packet = fgetc(file)) == EOF)
            return false;
        const unsigned long long count = (packet & 0x7F) + 1u;
        at += 1 + ((packet & 0x80) != 0 ? pixelBytes : count * pixelBytes);
        given += count;
    }
    return at <= fileSize;
}

// An 18-byte header (identifier length at 0, colour map type at 1, image
// type at 2, colour map length at 5 and its entry bits at 7, width and
// height at 12 and 14, bits a pixel at 16), the identifier, the colour
// map, then the pixels: types 1 to 3 as stored, 9 to 11 as packets (a byte
// n, then one pixel repeated (n & 127) + 1 times when n & 128, else that
// many pixels as stored).
static bool tgaHoldsPixels(FILE *file, unsigned long long fileSize)
{
    unsigned char header[18];
    if (!readAt(file, 0, header, sizeof header))
        return true;
    const unsigned type = header[2];
    const bool stored = type >= 1 && type <= 3;
    const bool packed = type >= 9 && type <= 11;
    if (!stored && !packed)
        return true;
    const unsigned long long mapBytes =
        header[1] == 1 ? littleEndian16(header + 5) * ((header[7] + 7u) / 8)
                       : 0;
    const unsigned long long pixelsAt = sizeof header + header[0] + mapBytes;
    const unsigned pixelBytes = (header[16] + 7u) / 8;
    const unsigned long long pixels =
        static_cast<unsigned long long>(littleEndian16(header + 12)) *
        littleEndian16(header + 14);
    if (stored)
        return fileSize >= pixelsAt + pixels * pixelBytes;
    return runLengthPacketsHold(file, pixelsAt, fileSize, pixels, pixelBytes);
}

// WBMP: type 0, a fixed header byte, width and height as multi-byte
// numbers, then rows of one bit a pixel padded to whole bytes.
static unsigned long long wbmpBytesNeeded(FILE *file)
{
    if (fseek(file, 0, SEEK_SET) != 0)
        return 0;
    DeclaredSizes sizes = {};
    if (readWbmpSizes(file, &sizes) != sizesRead || sizes.count == 0)
        return 0;
    const long pixelsAt = ftell(file);
    if (pixelsAt < 0)
        return 0;
    const unsigned long long rowBytes = (sizes.width[0] + 7ull) / 8;
    return static_cast<unsigned long long>(pixelsAt) +
           rowBytes * sizes.height[0];
}

// ICO: a directory of images, each entry giving its image's bytes and
// where they start; the file must reach the end of the first, the one the
// library loads.
static unsigned long long icoBytesNeeded(FILE *file)
{
    unsigned char header[6 + 16];
    if (!readAt(file, 0, header, sizeof header) ||
        littleEndian16(header) != 0 || littleEndian16(header + 2) != 1 ||
        littleEndian16(header + 4) == 0)
        return 0;
    const unsigned char *first = header + 6;
    return static_cast<unsigned long long>(littleEndian32(first + 12)) +
           littleEndian32(first + 8);
}

bool holdsDeclaredPixels(FREE_IMAGE_FORMAT format, FILE *file)
{
    const unsigned long long size = bytesOfFile(file);
    switch (format) {
    case FIF_BMP:
        return size >= bmpBytesNeeded(file);
    // The library names every PNM file by its first reader's format,
    // whatever its magic: the binary ones are told by their magic.
    case FIF_PBM:
    case FIF_PGM:
    case FIF_PPM:
    case FIF_PBMRAW:
    case FIF_PGMRAW:
    case FIF_PPMRAW:
        return size >= pnmBytesNeeded(file);
    case FIF_TARGA:
        return tgaHoldsPixels(file, size);
    case FIF_WBMP:
        return size >= wbmpBytesNeeded(file);
    case FIF_ICO:
        return size >= icoBytesNeeded(file);
    default:
        return true;
    }
}
