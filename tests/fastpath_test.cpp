// The fast paths of writeBitonalRows, writeColorRuns and writeGrayRuns give
// exactly the bytes, and build exactly the palettes, of the one-pixel-at-a-
// time reference loops (support/reference_encoders): on random
// images, on runs of every length around the 8-, 16-, 32- and 64-pixel
// blocks the scans work in, on rows of every width from 1 to 130 with
// garbage in the padding, on colours crafted to collide in the palette's
// hash table, at the 4079/4080-colour limit and on runs reaching 0xFFFFF.
// No test here measures time.
#include "separated/encoders.h"
#include "support/reference_encoders.h"
#include "support/test_images.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

// ---- images ----------------------------------------------------------------

struct ImageRelease {
    void operator()(FIBITMAP *image) const
    {
        FreeImage_Unload(image);
    }
};
using Image = std::unique_ptr<FIBITMAP, ImageRelease>;

using Random = std::mt19937;

unsigned below(Random &random, unsigned n)
{
    return static_cast<unsigned>(random() % n);
}

// Every byte of the pixel storage, padding included, at random.
void fillRandom(FIBITMAP *image, Random &random)
{
    BYTE *bits = FreeImage_GetBits(image);
    const size_t size = static_cast<size_t>(FreeImage_GetPitch(image)) *
                        FreeImage_GetHeight(image);
    for (size_t i = 0; i < size; ++i)
        bits[i] = static_cast<BYTE>(random());
}

// The bits after the last pixel of every row (those of its last byte, and
// the bytes up to the pitch) at random: the encoders must never count them.
void garbleBitonalPadding(FIBITMAP *image, Random &random)
{
    const unsigned width = FreeImage_GetWidth(image);
    const unsigned pitch = FreeImage_GetPitch(image);
    for (unsigned y = 0; y < FreeImage_GetHeight(image); ++y) {
        BYTE *row = FreeImage_GetScanLine(image, static_cast<int>(y));
        if (width % 8 != 0) {
            const BYTE padding = static_cast<BYTE>(0xFF >> (width % 8));
            row[width / 8] = static_cast<BYTE>((row[width / 8] & ~padding) |
                                               (random() & padding));
        }
        for (unsigned i = (width + 7) / 8; i < pitch; ++i)
            row[i] = static_cast<BYTE>(random());
    }
}

void garbleBytePadding(FIBITMAP *image, unsigned rowBytes, Random &random)
{
    const unsigned pitch = FreeImage_GetPitch(image);
    for (unsigned y = 0; y < FreeImage_GetHeight(image); ++y) {
        BYTE *row = FreeImage_GetScanLine(image, static_cast<int>(y));
        for (unsigned i = rowBytes; i < pitch; ++i)
            row[i] = static_cast<BYTE>(random());
    }
}

enum class BitonalType { minIsWhite, minIsBlack, palette };

const char *nameOf(BitonalType type)
{
    return type == BitonalType::minIsWhite   ? "MINISWHITE"
           : type == BitonalType::minIsBlack ? "MINISBLACK"
                                             : "PALETTE";
}

Image bitonalImage(unsigned width, unsigned height, BitonalType type)
{
    Image image(newBitonal(width, height, type == BitonalType::minIsWhite));
    if (type == BitonalType::palette) { // neither: set bits count as white
        RGBQUAD *palette = FreeImage_GetPalette(image.get());
        palette[0] = RGBQUAD{200, 0, 0, 0};
        palette[1] = RGBQUAD{0, 0, 200, 0};
    }
    return image;
}

Image newColour(unsigned width, unsigned height)
{
    return Image(newColor(width, height));
}

void setColour(FIBITMAP *image, unsigned x, unsigned y, uint32_t rgb)
{
    setColor(image, x, y, static_cast<BYTE>(rgb >> 16),
             static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb));
}

// An 8-bit image with the gray ramp palette, or with one in which every
// two neighbouring records share a level (red i / 2) but differ in green
// and blue, so that different bytes can make one run.
Image grayImage(unsigned width, unsigned height, bool pairedLevels = false)
{
    Image image(newGray(width, height));
    RGBQUAD *palette = FreeImage_GetPalette(image.get());
    for (unsigned i = 0; pairedLevels && i < 256; ++i)
        palette[i] = RGBQUAD{static_cast<BYTE>(255 - i), static_cast<BYTE>(i),
                             static_cast<BYTE>(i / 2), 0};
    return image;
}

// ---- encoding --------------------------------------------------------------

std::string bytesOf(FILE *stream)
{
    fflush(stream);
    rewind(stream);
    std::string bytes;
    char block[1 << 16];
    size_t count;
    while ((count = fread(block, 1, sizeof block, stream)) != 0)
        bytes.append(block, count);
    fclose(stream);
    return bytes;
}

template <class Write> std::string bytesWrittenBy(Write &&write)
{
    FILE *stream = tmpfile();
    if (stream == nullptr)
        return "<no tmpfile>";
    write(stream);
    return bytesOf(stream);
}

struct Encoded {
    std::string bytes;
    std::string palette; // the entries, 3 bytes each
    bool operator==(const Encoded &other) const
    {
        return bytes == other.bytes && palette == other.palette;
    }
};

std::string paletteBytes(const RgbTriple *entries, uint32_t count)
{
    return std::string(reinterpret_cast<const char *>(entries),
                       3 * size_t(count));
}

Encoded fastColour(FIBITMAP *image)
{
    resetColorPalette();
    Encoded encoded;
    encoded.bytes = bytesWrittenBy([&](FILE *s) { writeColorRuns(image, s); });
    encoded.palette =
        paletteBytes(colorPalette.entries, colorPalette.entryCount);
    return encoded;
}

Encoded referenceColour(FIBITMAP *image)
{
    Encoded encoded;
    encoded.bytes =
        bytesWrittenBy([&](FILE *s) { referenceColorRuns(image, s); });
    encoded.palette = paletteBytes(referenceColourPalette.entries,
                                   referenceColourPalette.entryCount);
    return encoded;
}

Encoded fastGray(FIBITMAP *image)
{
    resetGrayPalette();
    Encoded encoded;
    encoded.bytes = bytesWrittenBy([&](FILE *s) { writeGrayRuns(image, s); });
    encoded.palette = paletteBytes(grayPalette.entries, grayPalette.entryCount);
    return encoded;
}

Encoded referenceGray(FIBITMAP *image)
{
    Encoded encoded;
    encoded.bytes =
        bytesWrittenBy([&](FILE *s) { referenceGrayRuns(image, s); });
    encoded.palette = paletteBytes(referenceGrayPalette.entries,
                                   referenceGrayPalette.entryCount);
    return encoded;
}

std::string fastBitonal(FIBITMAP *image)
{
    return bytesWrittenBy([&](FILE *s) { writeBitonalRows(image, s); });
}

std::string referenceBitonal(FIBITMAP *image)
{
    return bytesWrittenBy([&](FILE *s) { referenceBitonalRows(image, s); });
}

// Where two byte strings first part, for failure messages.
std::string firstDifference(const std::string &a, const std::string &b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    char text[160];
    snprintf(text, sizeof text, "%zu and %zu bytes, first difference at %zu",
             a.size(), b.size(), at);
    return text;
}

#define EXPECT_SAME_BITONAL(image, what)                                       \
    do {                                                                       \
        const std::string fast_ = fastBitonal(image);                          \
        const std::string reference_ = referenceBitonal(image);                \
        EXPECT_TRUE(fast_ == reference_)                                       \
            << (what) << ": " << firstDifference(fast_, reference_);           \
    } while (0)

#define EXPECT_SAME_ENCODING(fast, reference, what)                            \
    do {                                                                       \
        const Encoded fast_ = (fast);                                          \
        const Encoded reference_ = (reference);                                \
        EXPECT_TRUE(fast_.bytes == reference_.bytes)                           \
            << (what) << ": runs "                                             \
            << firstDifference(fast_.bytes, reference_.bytes);                 \
        EXPECT_TRUE(fast_.palette == reference_.palette)                       \
            << (what) << ": palette "                                          \
            << firstDifference(fast_.palette, reference_.palette);             \
    } while (0)

#define EXPECT_SAME_COLOUR(image, what)                                        \
    EXPECT_SAME_ENCODING(fastColour(image), referenceColour(image), what)
#define EXPECT_SAME_GRAY(image, what)                                          \
    EXPECT_SAME_ENCODING(fastGray(image), referenceGray(image), what)

// Run lengths around every block the scans use: bytes and words of 8, 16,
// 32 and 64 pixels, and the two-byte forms of the bitonal runs.
const std::vector<unsigned> &boundaryLengths()
{
    static const std::vector<unsigned> lengths = [] {
        std::vector<unsigned> list;
        for (unsigned n = 1; n <= 70; ++n)
            list.push_back(n);
        for (unsigned n : {95u, 96u, 97u, 127u, 128u, 129u, 191u, 192u, 193u,
                           255u, 256u, 257u, 511u, 512u, 513u})
            list.push_back(n);
        return list;
    }();
    return lengths;
}

const BitonalType bitonalTypes[] = {
    BitonalType::minIsWhite, BitonalType::minIsBlack, BitonalType::palette};

// ---- bitonal ---------------------------------------------------------------

TEST(BitonalFastPath, RandomBitsAtEveryWidthFrom1To130)
{
    Random random(1);
    for (BitonalType type : bitonalTypes)
        for (unsigned width = 1; width <= 130; ++width) {
            Image image = bitonalImage(width, 9, type);
            fillRandom(image.get(), random); // padding bits too
            EXPECT_SAME_BITONAL(image.get(), std::string(nameOf(type)) +
                                                 " width " +
                                                 std::to_string(width));
        }
}

TEST(BitonalFastPath, UniformAndSingleChangeRowsAtEveryWidthFrom1To130)
{
    Random random(2);
    for (BitonalType type : bitonalTypes)
        for (unsigned width = 1; width <= 130; ++width) {
            // Rows: all clear, all set, then one pixel flipped at every
            // position in a clear and in a set row.
            Image image = bitonalImage(width, 2 + 2 * width, type);
            for (unsigned x = 0; x < width; ++x) {
                setBit(image.get(), x, 0, false);
                setBit(image.get(), x, 1, true);
                for (unsigned at = 0; at < width; ++at) {
                    setBit(image.get(), x, 2 + 2 * at, x == at);
                    setBit(image.get(), x, 3 + 2 * at, x != at);
                }
            }
            garbleBitonalPadding(image.get(), random);
            EXPECT_SAME_BITONAL(image.get(), std::string(nameOf(type)) +
                                                 " width " +
                                                 std::to_string(width));
        }
}

TEST(BitonalFastPath, RunsOfEveryLengthAroundTheWordsAtEveryOffset)
{
    Random random(3);
    const unsigned width = 600;
    for (BitonalType type : bitonalTypes) {
        // One row per (start, length): the run of set bits [start, start +
        // length) in clear bits, and below it the same run of clear bits
        // in set ones; each run ends inside the row or exactly at its end.
        std::vector<std::pair<unsigned, unsigned>> rows;
        for (unsigned start = 0; start < 70; ++start)
            for (unsigned length : boundaryLengths())
                if (start + length <= width)
                    rows.push_back({start, length});
        for (unsigned length : {64u, 128u, 63u, 65u, 1u, 8u})
            rows.push_back({width - length, length});
        Image image =
            bitonalImage(width, static_cast<unsigned>(2 * rows.size()), type);
        for (size_t r = 0; r < rows.size(); ++r)
            for (unsigned x = 0; x < width; ++x) {
                const bool inRun =
                    x >= rows[r].first && x < rows[r].first + rows[r].second;
                setBit(image.get(), x, static_cast<unsigned>(2 * r), inRun);
                setBit(image.get(), x, static_cast<unsigned>(2 * r + 1),
                       !inRun);
            }
        garbleBitonalPadding(image.get(), random);
        EXPECT_SAME_BITONAL(image.get(), nameOf(type));
    }
}

TEST(BitonalFastPath, StructuredRandomRowsOfManyWidths)
{
    Random random(4);
    for (unsigned width : {1u, 7u, 8u, 9u, 63u, 64u, 65u, 127u, 128u, 129u,
                           191u, 192u, 200u, 255u, 256u, 257u, 1000u, 4960u}) {
        for (BitonalType type : bitonalTypes) {
            Image image = bitonalImage(width, 40, type);
            for (unsigned y = 0; y < 40; ++y) {
                // Runs of random lengths, short ones mostly, some long.
                bool bit = random() & 1;
                for (unsigned x = 0; x < width;) {
                    const unsigned length = below(random, 4) == 0
                                                ? 1 + below(random, 300)
                                                : 1 + below(random, 12);
                    for (unsigned i = 0; i < length && x < width; ++i, ++x)
                        setBit(image.get(), x, y, bit);
                    bit = !bit;
                }
            }
            garbleBitonalPadding(image.get(), random);
            EXPECT_SAME_BITONAL(image.get(), std::string(nameOf(type)) +
                                                 " width " +
                                                 std::to_string(width));
        }
    }
}

TEST(BitonalFastPath, LongRunsSplitIntoPieces)
{
    // Runs of 16383, 16384 and more go out as pieces and zero-length runs.
    Random random(5);
    for (unsigned width :
         {16383u, 16384u, 16385u, 32766u, 32767u, 32768u, 40000u, 70001u}) {
        for (BitonalType type :
             {BitonalType::minIsWhite, BitonalType::minIsBlack}) {
            Image image = bitonalImage(width, 6, type);
            for (unsigned x = 0; x < width; ++x) {
                setBit(image.get(), x, 0, false);
                setBit(image.get(), x, 1, true);
                setBit(image.get(), x, 2, x == 16383);
                setBit(image.get(), x, 3, x == 16384 || x == width - 1);
                setBit(image.get(), x, 4, x < 3 || x >= width - 20000);
                setBit(image.get(), x, 5, random() & 1);
            }
            garbleBitonalPadding(image.get(), random);
            EXPECT_SAME_BITONAL(image.get(), std::string(nameOf(type)) +
                                                 " width " +
                                                 std::to_string(width));
        }
    }
}

TEST(BitonalFastPath, KnownRowsOfTheFormat)
{
    // The format's own examples, as a check on the comparison itself.
    Image image = bitonalImage(4, 1, BitonalType::minIsWhite);
    setBit(image.get(), 0, 0, false);
    setBit(image.get(), 1, 0, false);
    setBit(image.get(), 2, 0, true);
    setBit(image.get(), 3, 0, false);
    EXPECT_EQ(fastBitonal(image.get()), std::string("\x02\x01\x01", 3));
    Image black = bitonalImage(5, 1, BitonalType::minIsBlack);
    for (unsigned x = 0; x < 5; ++x)
        setBit(black.get(), x, 0, false);
    EXPECT_EQ(fastBitonal(black.get()), std::string("\x00\x05", 2));
}

// ---- colour ----------------------------------------------------------------

// Colours of the tests' random images: white, near-whites, and colours
// that differ from each other in one channel only.
const uint32_t smallSet[] = {0xFFFFFF, 0xFFFFFE, 0xFEFFFF, 0xFFFEFF,
                             0x000000, 0x000001, 0x000100, 0x010000,
                             0x123456, 0x123457, 0x12345E, 0x923456};

TEST(ColourFastPath, RandomRowsAtEveryWidthFrom1To130)
{
    Random random(11);
    for (unsigned width = 1; width <= 130; ++width) {
        Image image = newColour(width, 12);
        for (unsigned y = 0; y < 12; ++y) {
            uint32_t colour = smallSet[below(random, 12)];
            for (unsigned x = 0; x < width; ++x) {
                // Mostly the colour before, sometimes a change.
                if (below(random, 3) == 0)
                    colour = smallSet[below(random, 12)];
                setColour(image.get(), x, y, colour);
            }
        }
        garbleBytePadding(image.get(), 3 * width, random);
        EXPECT_SAME_COLOUR(image.get(), "width " + std::to_string(width));
    }
}

TEST(ColourFastPath, RandomBytesEverywhere)
{
    Random random(12);
    for (unsigned width : {1u, 5u, 16u, 17u, 33u, 100u, 1000u}) {
        // Nearly every pixel a new colour: fewer than 4079 pixels.
        Image image = newColour(width, std::min(7u, 4000u / width));
        fillRandom(image.get(), random);
        EXPECT_SAME_COLOUR(image.get(), "width " + std::to_string(width));
    }
}

TEST(ColourFastPath, RunsOfEveryLengthAroundTheBlocksAtEveryOffset)
{
    Random random(13);
    const unsigned width = 600;
    // A run of one colour [start, start + length) between runs of another,
    // the colours differing in red, green or blue alone, or white.
    const uint32_t pairs[][2] = {{0x102030, 0x112030},
                                 {0x102030, 0x102130},
                                 {0x102030, 0x102031},
                                 {0xFFFFFF, 0x000000}};
    std::vector<std::pair<unsigned, unsigned>> rows;
    for (unsigned start = 0; start < 50; ++start)
        for (unsigned length : boundaryLengths())
            if (start + length <= width)
                rows.push_back({start, length});
    for (unsigned length : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 48u})
        rows.push_back({width - length, length});
    for (const auto &pair : pairs) {
        Image image = newColour(width, static_cast<unsigned>(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r)
            for (unsigned x = 0; x < width; ++x) {
                const bool inRun =
                    x >= rows[r].first && x < rows[r].first + rows[r].second;
                setColour(image.get(), x, static_cast<unsigned>(r),
                          pair[inRun ? 1 : 0]);
            }
        garbleBytePadding(image.get(), 3 * width, random);
        EXPECT_SAME_COLOUR(image.get(), "colours " + std::to_string(pair[0]) +
                                            "/" + std::to_string(pair[1]));
    }
}

TEST(ColourFastPath, StructuredRandomPagesOfManyColours)
{
    Random random(14);
    for (unsigned colours : {2u, 50u, 1000u, 4079u}) {
        const unsigned width = 997, height = 61;
        Image image = newColour(width, height);
        std::vector<uint32_t> set;
        for (unsigned i = 0; i < colours; ++i)
            set.push_back(i == 0 ? 0xFFFFFF : (i * 2654435761u) & 0xFFFFFE);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width;) {
                const uint32_t colour = set[below(random, colours)];
                const unsigned length =
                    1 + below(random, below(random, 4) == 0 ? 80 : 5);
                for (unsigned i = 0; i < length && x < width; ++i, ++x)
                    setColour(image.get(), x, y, colour);
            }
        garbleBytePadding(image.get(), 3 * width, random);
        EXPECT_SAME_COLOUR(image.get(), std::to_string(colours) + " colours");
    }
}

TEST(ColourFastPath, SameColourInTwoRowsIsTwoRuns)
{
    Image image = newColour(40, 3);
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 40; ++x)
            setColour(image.get(), x, y, 0x336699);
    EXPECT_SAME_COLOUR(image.get(), "three equal rows");
    const Encoded fast = fastColour(image.get());
    EXPECT_EQ(fast.bytes.size(), 12u); // one run per row
    EXPECT_EQ(fast.palette, std::string("\x33\x66\x99", 3));
}

// Colours whose search starts at the same slot of the palette's table.
std::vector<uint32_t> coloursAtSlot(uint32_t slot, size_t count)
{
    std::vector<uint32_t> colours;
    for (uint32_t rgb = 0; rgb < 0xFFFFFF && colours.size() < count; ++rgb) {
        const RgbTriple colour{static_cast<unsigned char>(rgb >> 16),
                               static_cast<unsigned char>(rgb >> 8),
                               static_cast<unsigned char>(rgb)};
        if (paletteHashSlot(colour) == slot)
            colours.push_back(rgb);
    }
    return colours;
}

TEST(ColourFastPath, ColoursCollidingInTheTable)
{
    // 300 colours sharing one home slot, then clusters at the table's last
    // slots and its first, whose probes wrap around the end.
    std::vector<uint32_t> colours = coloursAtSlot(1234, 300);
    ASSERT_EQ(colours.size(), 300u);
    for (uint32_t slot : {paletteHashSlots - 2, paletteHashSlots - 1, 0u, 1u})
        for (uint32_t colour : coloursAtSlot(slot, 40))
            colours.push_back(colour);
    for (uint32_t rgb : colours)
        ASSERT_NE(rgb, 0xFFFFFFu);

    // In order of appearance, then again backwards and shuffled, so that
    // every colour is looked up again behind the others of its chain.
    Random random(21);
    std::vector<uint32_t> sequence = colours;
    sequence.insert(sequence.end(), colours.rbegin(), colours.rend());
    std::vector<uint32_t> shuffled = colours;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    sequence.insert(sequence.end(), shuffled.begin(), shuffled.end());

    const unsigned width = 257;
    const unsigned height =
        static_cast<unsigned>((sequence.size() * 2 + width - 1) / width);
    Image image = newColour(width, height);
    size_t at = 0;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // Runs of 2 (1 where a row ends mid-run).
            const uint32_t colour =
                sequence[std::min(at / 2, sequence.size() - 1)];
            setColour(image.get(), x, y, colour);
            ++at;
        }
    EXPECT_SAME_COLOUR(image.get(), "colliding colours");
    const Encoded fast = fastColour(image.get());
    EXPECT_EQ(fast.palette.size(), 3 * colours.size());

    // The look-ups on their own, through the encoder's interface.
    resetColorPalette();
    for (size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ(
            getPalIndex(RgbTriple{static_cast<unsigned char>(colours[i] >> 16),
                                  static_cast<unsigned char>(colours[i] >> 8),
                                  static_cast<unsigned char>(colours[i])}),
            i);
    for (size_t i = colours.size(); i-- > 0;)
        EXPECT_EQ(
            getPalIndex(RgbTriple{static_cast<unsigned char>(colours[i] >> 16),
                                  static_cast<unsigned char>(colours[i] >> 8),
                                  static_cast<unsigned char>(colours[i])}),
            i);
    EXPECT_EQ(colorPalette.entryCount, colours.size());
}

// 4079 (or more) distinct non-white colours, each a run of 1, in rows of
// 64.
Image imageOfDistinctColours(unsigned count)
{
    const unsigned width = 64;
    Image image = newColour(width, (count + width - 1) / width);
    for (unsigned i = 0; i < width * ((count + width - 1) / width); ++i) {
        // An odd multiplier permutes the 24-bit values: all different,
        // and none of these is white.
        const uint32_t colour =
            ((std::min(i, count - 1) + 1) * 0x9E3779B1u) & 0xFFFFFF;
        setColour(image.get(), i % width, i / width, colour);
    }
    return image;
}

TEST(ColourFastPath, TheLast4079thColourStillFits)
{
    Image image = imageOfDistinctColours(4079);
    EXPECT_SAME_COLOUR(image.get(), "4079 colours");
    fastColour(image.get());
    EXPECT_EQ(colorPalette.entryCount, 4079u);
}

TEST(ColourFastPathDeathTest, The4080thColourEndsTheRun)
{
    Image image = imageOfDistinctColours(4080);
    EXPECT_EXIT(
        {
            fastColour(image.get());
            exit(0);
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("getPalIndex: too many colors in input file"));
    EXPECT_EXIT(
        {
            referenceColour(image.get());
            exit(0);
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("getPalIndex: too many colors in input file"));
}

TEST(ColourFastPathDeathTest, DirectLookupsStopAtTheLimitToo)
{
    EXPECT_EXIT(
        {
            resetColorPalette();
            for (uint32_t i = 0; i < 4079; ++i)
                if (getPalIndex(RgbTriple{static_cast<unsigned char>(i >> 8),
                                          static_cast<unsigned char>(i), 7}) !=
                    i)
                    exit(2);
            // A colour already there is no new colour.
            if (getPalIndex(RgbTriple{0, 5, 7}) != 5)
                exit(3);
            getPalIndex(RgbTriple{200, 200, 200});
            exit(0);
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("getPalIndex: too many colors in input file"));
}

TEST(ColourFastPath, RunsReachingTheLongestRunLength)
{
    // One row of one colour (or white) of widths around 0xFFFFF and twice
    // it, and rows with one change around the cap.
    for (uint32_t colour : {0x445566u, 0xFFFFFFu}) {
        for (unsigned width : {maxRunLength - 1, maxRunLength, maxRunLength + 1,
                               2 * maxRunLength, 2 * maxRunLength + 1}) {
            Image image = newColour(width, 1);
            for (unsigned x = 0; x < width; ++x)
                setColour(image.get(), x, 0, colour);
            EXPECT_SAME_COLOUR(image.get(),
                               "uniform width " + std::to_string(width));
        }
        const unsigned width = maxRunLength + 3;
        for (unsigned change : {maxRunLength - 2, maxRunLength - 1,
                                maxRunLength, maxRunLength + 1}) {
            Image image = newColour(width, 1);
            for (unsigned x = 0; x < width; ++x)
                setColour(image.get(), x, 0, x == change ? 0x010203 : colour);
            EXPECT_SAME_COLOUR(image.get(),
                               "change at " + std::to_string(change));
        }
    }
}

TEST(ColourFastPath, ResetsBetweenEncodingsLeaveNothingBehind)
{
    // Many resets, each encoding a different set of colours; every one
    // must match the reference, as if the palette were new.
    Random random(31);
    for (unsigned round = 0; round < 40; ++round) {
        const unsigned width = 97, height = 5;
        Image image = newColour(width, height);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                setColour(image.get(), x, y,
                          (round * 7 + below(random, 30)) * 0x010307u &
                              0xFFFFFF);
        EXPECT_SAME_COLOUR(image.get(), "round " + std::to_string(round));
    }
}

TEST(ColourFastPath, RunWritersKeepTheFormatsRules)
{
    resetColorPalette();
    const std::string bytes = bytesWrittenBy([](FILE *s) {
        writeRun(RgbTriple{9, 9, 9}, 0, s);         // nothing
        writeRun(RgbTriple{255, 255, 255}, 600, s); // transparent
        writeRun(RgbTriple{9, 9, 9}, maxRunLength, s);
        writeRun(RgbTriple{255, 255, 254}, 3, s); // near white is a colour
    });
    EXPECT_EQ(bytes, std::string("\xFF\xF0\x02\x58"
                                 "\x00\x0F\xFF\xFF"
                                 "\x00\x10\x00\x03",
                                 12));
    EXPECT_EQ(colorPalette.entryCount, 2u);
}

TEST(ColourFastPathDeathTest, AFailedRunWriteEndsTheRun)
{
    EXPECT_EXIT(
        {
            FILE *full = fopen("/dev/full", "wb");
            if (full == nullptr)
                exit(2);
            setvbuf(full, nullptr, _IONBF, 0);
            resetColorPalette();
            writeRun(RgbTriple{1, 2, 3}, 5, full);
            exit(0);
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("failed to write to the RLE file"));
    EXPECT_EXIT(
        {
            FILE *full = fopen("/dev/full", "wb");
            if (full == nullptr)
                exit(2);
            setvbuf(full, nullptr, _IONBF, 0);
            resetGrayPalette();
            writeGrayRun(7, 5, full);
            exit(0);
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("failed to write to the RLE file"));
}

TEST(ColourFastPathDeathTest, TooLongRunsAreRefused)
{
    EXPECT_EXIT(
        {
            resetColorPalette();
            writeRun(RgbTriple{1, 2, 3}, maxRunLength + 1, stdout);
            exit(0);
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("writeRun: too long rleLength"));
    EXPECT_EXIT(
        {
            resetGrayPalette();
            writeGrayRun(3, maxRunLength + 1, stdout);
            exit(0);
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("writeRun: too long rleLength"));
}

// ---- gray ------------------------------------------------------------------

TEST(GrayFastPath, RandomRowsAtEveryWidthFrom1To130)
{
    Random random(41);
    for (bool paired : {false, true})
        for (unsigned width = 1; width <= 130; ++width) {
            Image image = grayImage(width, 12, paired);
            for (unsigned y = 0; y < 12; ++y) {
                BYTE index = static_cast<BYTE>(random());
                for (unsigned x = 0; x < width; ++x) {
                    if (below(random, 3) == 0)
                        index = static_cast<BYTE>(below(random, 4) == 0
                                                      ? 255 - below(random, 3)
                                                      : below(random, 8));
                    setIndex(image.get(), x, y, index);
                }
            }
            garbleBytePadding(image.get(), width, random);
            EXPECT_SAME_GRAY(image.get(), std::string(paired ? "paired " : "") +
                                              "width " + std::to_string(width));
        }
}

TEST(GrayFastPath, RandomBytesEverywhere)
{
    Random random(42);
    for (bool paired : {false, true})
        for (unsigned width : {1u, 31u, 32u, 33u, 64u, 65u, 1000u}) {
            Image image = grayImage(width, 9, paired);
            fillRandom(image.get(), random);
            EXPECT_SAME_GRAY(image.get(), "width " + std::to_string(width));
        }
}

TEST(GrayFastPath, RunsOfEveryLengthAroundTheBlocksAtEveryOffset)
{
    Random random(43);
    const unsigned width = 600;
    std::vector<std::pair<unsigned, unsigned>> rows;
    for (unsigned start = 0; start < 70; ++start)
        for (unsigned length : boundaryLengths())
            if (start + length <= width)
                rows.push_back({start, length});
    for (unsigned length : {1u, 31u, 32u, 33u, 63u, 64u, 65u})
        rows.push_back({width - length, length});
    // Index pairs: different levels; one level in two records (paired
    // palette: indices 20 and 21); white against black.
    const BYTE pairs[][2] = {{10, 11}, {20, 21}, {255, 0}};
    for (bool paired : {false, true})
        for (const auto &pair : pairs) {
            Image image =
                grayImage(width, static_cast<unsigned>(rows.size()), paired);
            for (size_t r = 0; r < rows.size(); ++r)
                for (unsigned x = 0; x < width; ++x) {
                    const bool inRun = x >= rows[r].first &&
                                       x < rows[r].first + rows[r].second;
                    setIndex(image.get(), x, static_cast<unsigned>(r),
                             pair[inRun ? 1 : 0]);
                }
            garbleBytePadding(image.get(), width, random);
            EXPECT_SAME_GRAY(image.get(), std::string(paired ? "paired " : "") +
                                              std::to_string(pair[0]) + "/" +
                                              std::to_string(pair[1]));
        }
}

TEST(GrayFastPath, DifferentRecordsOfOneLevelMakeOneRun)
{
    // Records 40 and 41 of the paired palette both have level 20.
    Image image = grayImage(100, 1, true);
    for (unsigned x = 0; x < 100; ++x)
        setIndex(image.get(), x, 0, static_cast<BYTE>(x % 3 == 0 ? 40 : 41));
    EXPECT_SAME_GRAY(image.get(), "alternating records");
    const Encoded fast = fastGray(image.get());
    EXPECT_EQ(fast.bytes, std::string("\x00\x00\x00\x64", 4));
    EXPECT_EQ(fast.palette, std::string("\x14\x14\x14", 3));
}

TEST(GrayFastPath, RunsReachingTheLongestRunLength)
{
    for (BYTE index : {BYTE{77}, BYTE{255}}) {
        for (unsigned width : {maxRunLength - 1, maxRunLength, maxRunLength + 1,
                               2 * maxRunLength, 2 * maxRunLength + 1}) {
            Image image = grayImage(width, 1);
            for (unsigned x = 0; x < width; ++x)
                setIndex(image.get(), x, 0, index);
            EXPECT_SAME_GRAY(image.get(),
                             "uniform width " + std::to_string(width));
        }
        const unsigned width = maxRunLength + 3;
        for (unsigned change : {maxRunLength - 2, maxRunLength - 1,
                                maxRunLength, maxRunLength + 1}) {
            Image image = grayImage(width, 1);
            for (unsigned x = 0; x < width; ++x)
                setIndex(image.get(), x, 0, x == change ? BYTE{3} : index);
            EXPECT_SAME_GRAY(image.get(),
                             "change at " + std::to_string(change));
        }
    }
}

TEST(GrayFastPath, EveryLevelInOrderOfFirstAppearanceAcrossResets)
{
    Random random(44);
    for (unsigned round = 0; round < 20; ++round) {
        Image image = grayImage(300, 4, round % 2 == 1);
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned x = 0; x < 300; ++x)
                setIndex(image.get(), x, y, static_cast<BYTE>(random()));
        EXPECT_SAME_GRAY(image.get(), "round " + std::to_string(round));
    }
}

TEST(GrayFastPath, LookupsHandOutIndicesInOrderOfFirstAppearance)
{
    resetGrayPalette();
    EXPECT_EQ(getGrayIndex(9), 0u);
    EXPECT_EQ(getGrayIndex(4), 1u);
    EXPECT_EQ(getGrayIndex(9), 0u);
    EXPECT_EQ(getGrayIndex(200), 2u);
    EXPECT_EQ(getGrayIndex(255), 3u); // a direct call may enter 255
    EXPECT_EQ(getGrayIndex(4), 1u);
    EXPECT_EQ(grayPalette.entryCount, 4u);
}

} // namespace
