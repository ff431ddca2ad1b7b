#include "app/declared_size.h"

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

DeclaredSizeRead readDeclaredSizes(FREE_IMAGE_FORMAT format, FILE *file,
                                   DeclaredSizes *sizes)
{
    sizes->count = 0;
    switch (format) {
    case FIF_GIF:
        return readGifSizes(file, sizes);
    case FIF_WBMP:
        return readWbmpSizes(file, sizes);
    default:
        return sizesNotKnown;
    }
}
