// Fuzz harness: bytes -> a bitmap made in memory -> the bitonal, colour or
// gray path -> the test decoder of separated files -> the same pixels.
// Each path is fed every image of its depth, beyond those the driver's
// choice sends it: an 8-bit colour palette goes to the gray path here, to
// check what that encoder does with any palette.
//
// Input layout (missing bytes read as 0):
//   byte 0   form: bits 0-1 depth (0: 1-bit, 1: 8-bit, 2 and 3: 24-bit),
//            bits 2-3 the 1-bit palette (minimum white, minimum black,
//            two colours) or the 8-bit palette (gray ramp, from the input,
//            ramp with a few colours), bit 4 pixels raw instead of as runs,
//            bits 5-7 set and bit 4 clear: a wide image (rows near the
//            encoders' run limits; rare, since a million-pixel row is slow
//            to check)
//   byte 1-3 width, height and colour keys
//   then     the 8-bit palette when it comes from the input (768 bytes),
//            then the pixel stream, read again from its start when used up
#include "fuzz/foreground_check.h"
#include "fuzz/harness.h"
#include "separated/encoders.h"
#include "separated/paths.h"
#include "support/sep_decoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_set>

namespace
{

struct Input {
    const uint8_t *data;
    size_t size;
    size_t at;
    uint8_t next()
    {
        return at < size ? data[at++] : 0;
    }
};

// The pixel stream: the rest of the input, repeated; zeros when empty.
struct PixelStream {
    const uint8_t *data;
    size_t size;
    size_t at;
    uint8_t next()
    {
        if (size == 0)
            return 0;
        if (at == size)
            at = 0;
        return data[at++];
    }
};

struct Shape {
    unsigned depth;
    unsigned paletteKind;
    bool raw;
    unsigned width;
    unsigned height;
    uint8_t keys[2];
};

Shape readShape(Input &in)
{
    const uint8_t form = in.next();
    Shape shape;
    shape.depth = (form & 3) == 0 ? 1 : (form & 3) == 1 ? 8 : 24;
    shape.paletteKind = form >> 2 & 3;
    shape.raw = form >> 4 & 1;
    const bool wide = (form & 0xF0) == 0xE0;
    const uint8_t widthByte = in.next(), heightByte = in.next();
    const uint8_t keys = in.next();
    shape.keys[0] = static_cast<uint8_t>(keys * 37);
    shape.keys[1] = static_cast<uint8_t>(keys * 91 + 5);
    if (!wide) {
        shape.width = 1 + widthByte + (heightByte & 0x80);
        shape.height = 1 + (heightByte & 0x1F);
    } else if (shape.depth == 1) {
        // Around the 16383-pixel piece of bitonal runs.
        shape.width = 16370 + widthByte * 2u;
        shape.height = 1 + (heightByte & 3);
    } else {
        // Around the 0xFFFFF-pixel limit of palette runs.
        shape.width = 0xFFFFF - 8 + (widthByte & 15);
        shape.height = 1;
    }
    return shape;
}

void fillPalette(FIBITMAP *image, const Shape &shape, Input &in)
{
    RGBQUAD *palette = FreeImage_GetPalette(image);
    if (shape.depth == 1) {
        static const RGBQUAD kinds[4][2] = {{{255, 255, 255, 0}, {0, 0, 0, 0}},
                                            {{0, 0, 0, 0}, {255, 255, 255, 0}},
                                            {{0, 0, 200, 0}, {40, 220, 10, 0}},
                                            {{255, 255, 255, 0}, {0, 0, 0, 0}}};
        palette[0] = kinds[shape.paletteKind][0];
        palette[1] = kinds[shape.paletteKind][1];
        return;
    }
    for (unsigned i = 0; i < 256; ++i) {
        const BYTE level = static_cast<BYTE>(i);
        palette[i] = RGBQUAD{level, level, level, 0};
        if (shape.paletteKind == 1)
            palette[i] = RGBQUAD{in.next(), in.next(), in.next(), 0};
        else if (shape.paletteKind == 2 && i % 17 == 3)
            palette[i].rgbBlue = static_cast<BYTE>(i * 5);
    }
}

// One pixel value from the stream: a bit, an index or a colour.
struct Pixel {
    uint8_t value;
    uint8_t red, green, blue;
};

Pixel nextPixel(PixelStream &stream, const Shape &shape)
{
    Pixel pixel;
    pixel.value = stream.next();
    if (shape.raw) {
        pixel.red = pixel.value;
        pixel.green = stream.next();
        pixel.blue = stream.next();
    } else if (pixel.value == 255) {
        pixel.red = pixel.green = pixel.blue = 255;
    } else {
        pixel.red = pixel.value;
        pixel.green = static_cast<uint8_t>(pixel.value ^ shape.keys[0]);
        pixel.blue = static_cast<uint8_t>(pixel.value ^ shape.keys[1]);
    }
    return pixel;
}

// How many pixels the next value covers: single pixels in raw mode,
// otherwise a run length byte, 255 meaning a long run of up to 1.1 million.
size_t nextRunLength(PixelStream &stream, const Shape &shape)
{
    if (shape.raw)
        return 1;
    const uint8_t length = stream.next();
    if (length != 255)
        return 1 + length;
    return 1 + (static_cast<size_t>(stream.next()) << 12 |
                static_cast<size_t>(stream.next()) << 4);
}

void setPixel(FIBITMAP *image, unsigned x, unsigned y, const Pixel &pixel)
{
    BYTE *row =
        FreeImage_GetScanLine(image, FreeImage_GetHeight(image) - 1 - y);
    const unsigned depth = FreeImage_GetBPP(image);
    if (depth == 1) {
        const BYTE mask = static_cast<BYTE>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<BYTE>(pixel.value & 1 ? row[x >> 3] | mask
                                                        : row[x >> 3] & ~mask);
    } else if (depth == 8) {
        row[x] = pixel.value;
    } else {
        BYTE *at = row + static_cast<size_t>(x) * 3;
        at[FI_RGBA_RED] = pixel.red;
        at[FI_RGBA_GREEN] = pixel.green;
        at[FI_RGBA_BLUE] = pixel.blue;
    }
}

FIBITMAP *makeImage(const uint8_t *data, size_t size)
{
    Input in = {data, size, 0};
    const Shape shape = readShape(in);
    FIBITMAP *image = FreeImage_Allocate(static_cast<int>(shape.width),
                                         static_cast<int>(shape.height),
                                         static_cast<int>(shape.depth));
    if (image == nullptr)
        return nullptr;
    if (shape.depth != 24)
        fillPalette(image, shape, in);
    PixelStream stream = {data + in.at, size - in.at, 0};
    Pixel pixel = {};
    size_t left = 0;
    for (unsigned y = 0; y < shape.height; ++y)
        for (unsigned x = 0; x < shape.width; ++x) {
            if (left == 0) {
                pixel = nextPixel(stream, shape);
                left = nextRunLength(stream, shape);
            }
            setPixel(image, x, y, pixel);
            --left;
        }
    return image;
}

// Beyond 4079 colours the palette encoder stops with tooManyColors: such
// an image has no round trip.
bool fitsColorPalette(FIBITMAP *image)
{
    std::unordered_set<uint32_t> colors;
    uint32_t previous = 0xFFFFFF;
    for (unsigned y = 0; y < FreeImage_GetHeight(image); ++y) {
        const BYTE *row = FreeImage_GetScanLine(image, y);
        for (unsigned x = 0; x < FreeImage_GetWidth(image); ++x) {
            const BYTE *pixel = row + static_cast<size_t>(x) * 3;
            const uint32_t color = pixel[0] | pixel[1] << 8 | pixel[2] << 16;
            if (color == previous)
                continue;
            previous = color;
            if (color != 0xFFFFFF && colors.insert(color).second &&
                colors.size() >= paletteLimit)
                return false;
        }
    }
    return true;
}

[[noreturn]] void finding(const std::string &what)
{
    fprintf(stderr, "round trip failed: %s\n", what.c_str());
    abort();
}

// Streams in memory take every byte, and the images here fit the palette:
// a writer that stops is a finding.
void written(WriteOutcome outcome)
{
    if (failed(outcome))
        finding("a writer stopped with fault " + std::to_string(outcome.fault));
}

// The paths write output.sep and stage the palette form's runs in files
// kept in memory (their own buffers rule out memory streams); a copy of
// output.sep's descriptor outlives the path's close, for the check to read
// the file back.
int outputCopy = -1;

FILE *memoryFile(const char *name, const char *mode, int *copy)
{
    const int file = memfd_create(name, MFD_CLOEXEC);
    if (file < 0)
        return nullptr;
    if (copy != nullptr)
        *copy = dup(file);
    return fdopen(file, mode);
}

FILE *memoryOutput(const std::string &)
{
    return memoryFile("output.sep", "wb", &outputCopy);
}

FILE *memoryScratch(const std::string &)
{
    return memoryFile("scratch", "w+b", nullptr);
}

// The whole file a path writes of image, without a background.
std::string separatedFileOf(ForegroundPath path, FIBITMAP *image)
{
    const std::unique_ptr<SeparatedWriter> writer =
        makeSeparatedWriter(PathFiles{"", memoryOutput, memoryScratch});
    if (writer == nullptr)
        finding("no memory for a writer");
    written(path(image, nullptr, 0, writer.get()));
    std::string bytes;
    if (outputCopy < 0)
        finding("output.sep was not kept");
    char block[64 * 1024];
    ssize_t count;
    lseek(outputCopy, 0, SEEK_SET);
    while ((count = read(outputCopy, block, sizeof block)) > 0)
        bytes.append(block, static_cast<size_t>(count));
    close(outputCopy);
    outputCopy = -1;
    return bytes;
}

// The gray encoder paints every pixel in the level of its palette entry's
// red byte, whatever green and blue hold; 255 is transparent.
std::string grayMismatch(FIBITMAP *image, const DecodedSeparated &file)
{
    if (!file.ok)
        return "does not decode: " + file.error;
    if (file.bitonal || file.width != FreeImage_GetWidth(image) ||
        file.height != FreeImage_GetHeight(image))
        return "wrong form or size";
    const RGBQUAD *palette = FreeImage_GetPalette(image);
    for (unsigned y = 0; y < file.height; ++y) {
        const BYTE *row =
            FreeImage_GetScanLine(image, FreeImage_GetHeight(image) - 1 - y);
        for (unsigned x = 0; x < file.width; ++x) {
            const uint8_t level = palette[row[x]].rgbRed;
            if (isPainted(file, x, y) != (level != 255))
                return "transparency differs at row " + std::to_string(y);
            if (level == 255)
                continue;
            const std::array<uint8_t, 3> color = paintedColor(file, x, y);
            if (color[0] != level || color[1] != level || color[2] != level)
                return "level differs at row " + std::to_string(y);
        }
    }
    return std::string();
}

// Palette entries are distinct, all used, and numbered in order of first
// appearance from the top left.
std::string paletteOrderMismatch(const DecodedSeparated &file)
{
    uint32_t nextNew = 0;
    for (uint16_t index : file.indices) {
        if (index == decodedTransparent || index < nextNew)
            continue;
        if (index != nextNew)
            return "palette index " + std::to_string(index) +
                   " appears before " + std::to_string(nextNew);
        ++nextNew;
    }
    // A page with nothing painted carries one entry no run uses: the
    // encoder refuses a palette of none.
    const size_t entriesExpected = nextNew == 0 ? 1 : nextNew;
    if (entriesExpected != file.palette.size())
        return "palette holds entries no pixel uses";
    std::set<std::array<uint8_t, 3>> distinct(file.palette.begin(),
                                              file.palette.end());
    if (distinct.size() != file.palette.size())
        return "palette entry repeated";
    return std::string();
}

void checkRoundTrip(FIBITMAP *image)
{
    const unsigned depth = FreeImage_GetBPP(image);
    if (depth == 1) {
        const std::string mismatch = foregroundMismatch(
            image, decodeSeparated(separatedFileOf(encodeBitonal, image)));
        if (!mismatch.empty())
            finding("bitonal: " + mismatch);
        return;
    }
    if (depth == 24 && !fitsColorPalette(image))
        return;
    const bool gray = depth == 8;
    const DecodedSeparated file = decodeSeparated(
        separatedFileOf(gray ? encodeGray : encodeColor, image));
    std::string mismatch =
        gray ? grayMismatch(image, file) : foregroundMismatch(image, file);
    if (mismatch.empty())
        mismatch = paletteOrderMismatch(file);
    if (!mismatch.empty())
        finding((gray ? "gray: " : "colour: ") + mismatch);
    if (file.trailingBytes != 0)
        finding("bytes after the runs");
}

std::string seed(std::initializer_list<uint8_t> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FIBITMAP *image = makeImage(data, size);
    if (image == nullptr)
        return 0;
    checkRoundTrip(image);
    FreeImage_Unload(image);
    return 0;
}

std::vector<std::string> seedInputs()
{
    std::vector<std::string> seeds = {
        // 1-bit of each palette kind, runs of both colours
        seed({0x00, 20, 4, 0, 1, 3, 0, 7, 1, 250, 0, 2}),
        seed({0x04, 7, 2, 0, 1, 0, 0, 1}),
        seed({0x08, 63, 9, 0, 0, 17, 1, 4, 0, 0}),
        // 1-bit wide rows around the bitonal piece limit
        seed({0xE0, 5, 1, 0, 0, 255, 0x40, 0, 1, 3}),
        seed({0xE0, 7, 3, 0, 0, 255, 255, 255}),
        // 8-bit gray ramp, ramp with colours, palette from the input
        seed({0x01, 30, 5, 9, 0, 4, 254, 1, 255, 2, 128, 0}),
        seed({0x09, 12, 3, 1, 3, 2, 20, 5, 37, 0}),
        seed({0x05, 3, 1, 0, 10, 20, 30}),
        // 24-bit runs with white, raw colours
        seed({0x02, 40, 6, 77, 255, 3, 0, 1, 254, 9, 255, 0}),
        seed({0x12, 16, 4, 0, 255, 255, 254, 1, 2, 3, 255, 255, 255}),
        // 24-bit and gray rows of one colour over 0xFFFFF pixels
        seed({0xE2, 12, 0, 3, 5, 255, 255, 255}),
        seed({0xE1, 15, 0, 0, 7, 255, 255, 255}),
    };
    return seeds;
}
