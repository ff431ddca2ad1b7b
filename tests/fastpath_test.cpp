// The fast paths of writeBitonalRows, writeColorRuns and writeGrayRuns give
// exactly the bytes, and build exactly the palettes, of the one-pixel-at-a-
// time reference loops (support/reference_encoders), in builds with the
// vector scans and in those without (TWOPLY_VECTOR_SCANS=OFF): on random
// images, on runs of every length around the 8-, 16-, 32- and 64-pixel
// blocks the scans work in, on rows of every width from 1 to 130 with
// garbage in the padding, on colors crafted to collide in the palette's
// hash table, at the 4079/4080-color limit and on runs reaching 0xFFFFF.
// No test here measures time.
#include "separated/encoders.h"
#include "support/format_streams.h"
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
    if (type == BitonalType::palette) {
        // Neither white nor black: entry 0 (blue) is the darker one, so a
        // clear bit is ink (referenceInkBit) and a set bit white.
        RGBQUAD *palette = FreeImage_GetPalette(image.get());
        palette[0] = RGBQUAD{200, 0, 0, 0};
        palette[1] = RGBQUAD{0, 0, 200, 0};
    }
    return image;
}

Image colorImage(unsigned width, unsigned height)
{
    return Image(newColor(width, height));
}

void setRgb(FIBITMAP *image, unsigned x, unsigned y, uint32_t rgb)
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

Encoded referenceColor(FIBITMAP *image)
{
    return runsAndPalette(referenceColorRuns, image,
                          referenceColorPalette.entries,
                          referenceColorPalette.entryCount);
}

Encoded referenceGray(FIBITMAP *image)
{
    return runsAndPalette(referenceGrayRuns, image,
                          referenceGrayPalette.entries,
                          referenceGrayPalette.entryCount);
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

::testing::AssertionResult sameBytes(const char *what, const std::string &fast,
                                     const std::string &reference)
{
    if (fast == reference)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << what << " " << firstDifference(fast, reference);
}

::testing::AssertionResult sameEncoding(const Encoded &fast,
                                        const Encoded &reference)
{
    ::testing::AssertionResult runs =
        sameBytes("runs", fast.runs, reference.runs);
    if (!runs)
        return runs;
    if (fast.outcome.fault != reference.outcome.fault)
        return ::testing::AssertionFailure()
               << "faults " << fast.outcome.fault << " and "
               << reference.outcome.fault;
    return sameBytes("palette", fast.palette, reference.palette);
}

// The fast encoder's bytes (and palette) are the reference loop's.
::testing::AssertionResult sameBitonal(FIBITMAP *image)
{
    return sameBytes("rows", fastBitonal(image), referenceBitonal(image));
}

::testing::AssertionResult sameColor(FIBITMAP *image)
{
    return sameEncoding(encodeColorRuns(image), referenceColor(image));
}

::testing::AssertionResult sameGray(FIBITMAP *image)
{
    return sameEncoding(encodeGrayRuns(image), referenceGray(image));
}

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

// A run [start, start + length) within a row of the given width.
struct RowRun {
    unsigned start;
    unsigned length;
    bool covers(unsigned x) const
    {
        return x >= start && x < start + length;
    }
};

// Runs of every boundary length at every start below starts, then runs of
// each of the tail lengths ending exactly at the row's end.
std::vector<RowRun> runsAtEveryOffset(unsigned width, unsigned starts,
                                      std::initializer_list<unsigned> tails)
{
    std::vector<RowRun> runs;
    for (unsigned start = 0; start < starts; ++start)
        for (unsigned length : boundaryLengths())
            if (start + length <= width)
                runs.push_back({start, length});
    for (unsigned length : tails)
        runs.push_back({width - length, length});
    return runs;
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
            EXPECT_TRUE(sameBitonal(image.get()))
                << nameOf(type) << " width " << width;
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
            EXPECT_TRUE(sameBitonal(image.get()))
                << nameOf(type) << " width " << width;
        }
}

TEST(BitonalFastPath, RunsOfEveryLengthAroundTheWordsAtEveryOffset)
{
    Random random(3);
    const unsigned width = 600;
    for (BitonalType type : bitonalTypes) {
        // Two rows per run: the run of set bits in clear bits, and below it
        // the same run of clear bits in set ones; each run ends inside the
        // row or exactly at its end.
        const std::vector<RowRun> runs =
            runsAtEveryOffset(width, 70, {64u, 128u, 63u, 65u, 1u, 8u});
        Image image =
            bitonalImage(width, static_cast<unsigned>(2 * runs.size()), type);
        for (size_t r = 0; r < runs.size(); ++r)
            for (unsigned x = 0; x < width; ++x) {
                const bool inRun = runs[r].covers(x);
                setBit(image.get(), x, static_cast<unsigned>(2 * r), inRun);
                setBit(image.get(), x, static_cast<unsigned>(2 * r + 1),
                       !inRun);
            }
        garbleBitonalPadding(image.get(), random);
        EXPECT_TRUE(sameBitonal(image.get())) << nameOf(type);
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
            EXPECT_TRUE(sameBitonal(image.get()))
                << nameOf(type) << " width " << width;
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
            EXPECT_TRUE(sameBitonal(image.get()))
                << nameOf(type) << " width " << width;
        }
    }
}

// ---- color ----------------------------------------------------------------

// Colors of the tests' random images: white, near-whites, and colors
// that differ from each other in one channel only.
const uint32_t smallSet[] = {0xFFFFFF, 0xFFFFFE, 0xFEFFFF, 0xFFFEFF,
                             0x000000, 0x000001, 0x000100, 0x010000,
                             0x123456, 0x123457, 0x12345E, 0x923456};

TEST(ColorFastPath, RandomRowsAtEveryWidthFrom1To130)
{
    Random random(11);
    for (unsigned width = 1; width <= 130; ++width) {
        Image image = colorImage(width, 12);
        for (unsigned y = 0; y < 12; ++y) {
            uint32_t color = smallSet[below(random, 12)];
            for (unsigned x = 0; x < width; ++x) {
                // Mostly the color before, sometimes a change.
                if (below(random, 3) == 0)
                    color = smallSet[below(random, 12)];
                setRgb(image.get(), x, y, color);
            }
        }
        garbleBytePadding(image.get(), 3 * width, random);
        EXPECT_TRUE(sameColor(image.get())) << "width " << width;
    }
}

TEST(ColorFastPath, RandomBytesEverywhere)
{
    Random random(12);
    for (unsigned width : {1u, 5u, 16u, 17u, 33u, 100u, 1000u}) {
        // Nearly every pixel a new color: fewer than 4079 pixels.
        Image image = colorImage(width, std::min(7u, 4000u / width));
        fillRandom(image.get(), random);
        EXPECT_TRUE(sameColor(image.get())) << "width " << width;
    }
}

TEST(ColorFastPath, RunsOfEveryLengthAroundTheBlocksAtEveryOffset)
{
    Random random(13);
    const unsigned width = 600;
    // A run of one color [start, start + length) between runs of another,
    // the colors differing in red, green or blue alone, or white.
    const uint32_t pairs[][2] = {{0x102030, 0x112030},
                                 {0x102030, 0x102130},
                                 {0x102030, 0x102031},
                                 {0xFFFFFF, 0x000000}};
    const std::vector<RowRun> runs =
        runsAtEveryOffset(width, 50, {1u, 15u, 16u, 17u, 31u, 32u, 33u, 48u});
    for (const auto &pair : pairs) {
        Image image = colorImage(width, static_cast<unsigned>(runs.size()));
        for (size_t r = 0; r < runs.size(); ++r)
            for (unsigned x = 0; x < width; ++x)
                setRgb(image.get(), x, static_cast<unsigned>(r),
                       pair[runs[r].covers(x) ? 1 : 0]);
        garbleBytePadding(image.get(), 3 * width, random);
        EXPECT_TRUE(sameColor(image.get()))
            << "colors " << pair[0] << "/" << pair[1];
    }
}

TEST(ColorFastPath, StructuredRandomPagesOfManyColors)
{
    Random random(14);
    for (unsigned colors : {2u, 50u, 1000u, 4079u}) {
        const unsigned width = 997, height = 61;
        Image image = colorImage(width, height);
        std::vector<uint32_t> set;
        for (unsigned i = 0; i < colors; ++i)
            set.push_back(i == 0 ? 0xFFFFFF : (i * 2654435761u) & 0xFFFFFE);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width;) {
                const uint32_t color = set[below(random, colors)];
                const unsigned length =
                    1 + below(random, below(random, 4) == 0 ? 80 : 5);
                for (unsigned i = 0; i < length && x < width; ++i, ++x)
                    setRgb(image.get(), x, y, color);
            }
        garbleBytePadding(image.get(), 3 * width, random);
        EXPECT_TRUE(sameColor(image.get())) << colors << " colors";
    }
}

// Colors whose search starts at the same slot of the palette's table.
std::vector<uint32_t> colorsAtSlot(uint32_t slot, size_t count)
{
    std::vector<uint32_t> colors;
    for (uint32_t rgb = 0; rgb < 0xFFFFFF && colors.size() < count; ++rgb) {
        const RgbTriple color{static_cast<unsigned char>(rgb >> 16),
                              static_cast<unsigned char>(rgb >> 8),
                              static_cast<unsigned char>(rgb)};
        if (paletteHashSlot(color) == slot)
            colors.push_back(rgb);
    }
    return colors;
}

TEST(ColorFastPath, ColorsCollidingInTheTable)
{
    // 300 colors sharing one home slot, then clusters at the table's last
    // slots and its first, whose probes wrap around the end.
    std::vector<uint32_t> colors = colorsAtSlot(1234, 300);
    ASSERT_EQ(colors.size(), 300u);
    for (uint32_t slot : {paletteHashSlots - 2, paletteHashSlots - 1, 0u, 1u})
        for (uint32_t color : colorsAtSlot(slot, 40))
            colors.push_back(color);
    for (uint32_t rgb : colors)
        ASSERT_NE(rgb, 0xFFFFFFu);

    // In order of appearance, then again backwards and shuffled, so that
    // every color is looked up again behind the others of its chain.
    Random random(21);
    std::vector<uint32_t> sequence = colors;
    sequence.insert(sequence.end(), colors.rbegin(), colors.rend());
    std::vector<uint32_t> shuffled = colors;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    sequence.insert(sequence.end(), shuffled.begin(), shuffled.end());

    const unsigned width = 257;
    const unsigned height =
        static_cast<unsigned>((sequence.size() * 2 + width - 1) / width);
    Image image = colorImage(width, height);
    size_t at = 0;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // Runs of 2 (1 where a row ends mid-run).
            const uint32_t color =
                sequence[std::min(at / 2, sequence.size() - 1)];
            setRgb(image.get(), x, y, color);
            ++at;
        }
    EXPECT_TRUE(sameColor(image.get())) << "colliding colors";
    const Encoded fast = encodeColorRuns(image.get());
    EXPECT_EQ(fast.palette.size(), 3 * colors.size());

    // The look-ups on their own, through the encoder's interface.
    const auto palette = std::make_unique<ColorPalette>();
    resetColorPalette(palette.get());
    for (size_t i = 0; i < colors.size(); ++i)
        EXPECT_EQ(colorPaletteIndex(
                      palette.get(),
                      RgbTriple{static_cast<unsigned char>(colors[i] >> 16),
                                static_cast<unsigned char>(colors[i] >> 8),
                                static_cast<unsigned char>(colors[i])}),
                  i);
    for (size_t i = colors.size(); i-- > 0;)
        EXPECT_EQ(colorPaletteIndex(
                      palette.get(),
                      RgbTriple{static_cast<unsigned char>(colors[i] >> 16),
                                static_cast<unsigned char>(colors[i] >> 8),
                                static_cast<unsigned char>(colors[i])}),
                  i);
    EXPECT_EQ(palette->entryCount, colors.size());
}

// 4079 (or more) distinct non-white colors, each a run of 1, in rows of
// 64.
Image imageOfDistinctColors(unsigned count)
{
    const unsigned width = 64;
    Image image = colorImage(width, (count + width - 1) / width);
    for (unsigned i = 0; i < width * ((count + width - 1) / width); ++i) {
        // An odd multiplier permutes the 24-bit values: all different,
        // and none of these is white.
        const uint32_t color =
            ((std::min(i, count - 1) + 1) * 0x9E3779B1u) & 0xFFFFFF;
        setRgb(image.get(), i % width, i / width, color);
    }
    return image;
}

TEST(ColorFastPath, TheLast4079thColorStillFits)
{
    Image image = imageOfDistinctColors(4079);
    EXPECT_TRUE(sameColor(image.get())) << "4079 colors";
    EXPECT_EQ(encodeColorRuns(image.get()).entryCount, 4079u);
}

TEST(ColorFastPathDeathTest, The4080thColorEndsTheRun)
{
    Image image = imageOfDistinctColors(4080);
    EXPECT_EXIT(endAsTwoply(encodeColorRuns(image.get()).outcome),
                ::testing::ExitedWithCode(1),
                ::testing::StrEq(faultText(tooManyColors, 0)));
    EXPECT_EXIT(endAsTwoply(referenceColor(image.get()).outcome),
                ::testing::ExitedWithCode(1),
                ::testing::StrEq(faultText(tooManyColors, 0)));
}

TEST(ColorFastPath, DirectLookupsStopAtTheLimitToo)
{
    const auto palette = std::make_unique<ColorPalette>();
    resetColorPalette(palette.get());
    for (uint32_t i = 0; i < 4079; ++i)
        ASSERT_EQ(
            colorPaletteIndex(palette.get(),
                              RgbTriple{static_cast<unsigned char>(i >> 8),
                                        static_cast<unsigned char>(i), 7}),
            i);
    // A color already there is no new color.
    EXPECT_EQ(colorPaletteIndex(palette.get(), RgbTriple{0, 5, 7}), 5u);
    EXPECT_EQ(colorPaletteIndex(palette.get(), RgbTriple{200, 200, 200}),
              paletteFull);
}

TEST(ColorFastPath, ResetsBetweenEncodingsLeaveNothingBehind)
{
    // Many resets, each encoding a different set of colors; every one
    // must match the reference, as if the palette were new.
    Random random(31);
    for (unsigned round = 0; round < 40; ++round) {
        const unsigned width = 97, height = 5;
        Image image = colorImage(width, height);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                setRgb(image.get(), x, y,
                       (round * 7 + below(random, 30)) * 0x010307u & 0xFFFFFF);
        EXPECT_TRUE(sameColor(image.get())) << "round " << round;
    }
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
            EXPECT_TRUE(sameGray(image.get()))
                << (paired ? "paired " : "") << "width " << width;
        }
}

TEST(GrayFastPath, RandomBytesEverywhere)
{
    Random random(42);
    for (bool paired : {false, true})
        for (unsigned width : {1u, 31u, 32u, 33u, 64u, 65u, 1000u}) {
            Image image = grayImage(width, 9, paired);
            fillRandom(image.get(), random);
            EXPECT_TRUE(sameGray(image.get())) << "width " << width;
        }
}

TEST(GrayFastPath, RunsOfEveryLengthAroundTheBlocksAtEveryOffset)
{
    Random random(43);
    const unsigned width = 600;
    const std::vector<RowRun> runs =
        runsAtEveryOffset(width, 70, {1u, 31u, 32u, 33u, 63u, 64u, 65u});
    // Index pairs: different levels; one level in two records (paired
    // palette: indices 20 and 21); white against black.
    const BYTE pairs[][2] = {{10, 11}, {20, 21}, {255, 0}};
    for (bool paired : {false, true})
        for (const auto &pair : pairs) {
            Image image =
                grayImage(width, static_cast<unsigned>(runs.size()), paired);
            for (size_t r = 0; r < runs.size(); ++r)
                for (unsigned x = 0; x < width; ++x)
                    setIndex(image.get(), x, static_cast<unsigned>(r),
                             pair[runs[r].covers(x) ? 1 : 0]);
            garbleBytePadding(image.get(), width, random);
            EXPECT_TRUE(sameGray(image.get()))
                << (paired ? "paired " : "") << int(pair[0]) << "/"
                << int(pair[1]);
        }
}

// One row of widths around 0xFFFFF and twice it, and rows with one change
// around the cap, in color (a color and white) and gray (a level and white).
struct LongRowCase {
    const char *name;
    // A row of the given width whose pixel at change (if inside) differs.
    Image (*row)(unsigned width, unsigned change);
    ::testing::AssertionResult (*same)(FIBITMAP *image);
};

template <uint32_t rgb> Image colorRow(unsigned width, unsigned change)
{
    Image image = colorImage(width, 1);
    for (unsigned x = 0; x < width; ++x)
        setRgb(image.get(), x, 0, x == change ? 0x010203 : rgb);
    return image;
}

template <BYTE index> Image grayRow(unsigned width, unsigned change)
{
    Image image = grayImage(width, 1);
    for (unsigned x = 0; x < width; ++x)
        setIndex(image.get(), x, 0, x == change ? BYTE{3} : index);
    return image;
}

TEST(PaletteFastPaths, RunsReachingTheLongestRunLength)
{
    const LongRowCase cases[] = {
        {"color", colorRow<0x445566>, sameColor},
        {"white", colorRow<0xFFFFFF>, sameColor},
        {"gray", grayRow<77>, sameGray},
        {"gray white", grayRow<255>, sameGray},
    };
    for (const LongRowCase &c : cases) {
        for (unsigned width : {maxRunLength - 1, maxRunLength, maxRunLength + 1,
                               2 * maxRunLength, 2 * maxRunLength + 1})
            EXPECT_TRUE(c.same(c.row(width, width).get()))
                << c.name << " uniform width " << width;
        for (unsigned change : {maxRunLength - 2, maxRunLength - 1,
                                maxRunLength, maxRunLength + 1})
            EXPECT_TRUE(c.same(c.row(maxRunLength + 3, change).get()))
                << c.name << " change at " << change;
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
        EXPECT_TRUE(sameGray(image.get())) << "round " << round;
    }
}

TEST(GrayFastPath, LookupsHandOutIndicesInOrderOfFirstAppearance)
{
    const auto palette = std::make_unique<GrayPalette>();
    resetGrayPalette(palette.get());
    EXPECT_EQ(grayPaletteIndex(palette.get(), 9), 0u);
    EXPECT_EQ(grayPaletteIndex(palette.get(), 4), 1u);
    EXPECT_EQ(grayPaletteIndex(palette.get(), 9), 0u);
    EXPECT_EQ(grayPaletteIndex(palette.get(), 200), 2u);
    EXPECT_EQ(grayPaletteIndex(palette.get(), 255),
              3u); // a direct call may enter 255
    EXPECT_EQ(grayPaletteIndex(palette.get(), 4), 1u);
    EXPECT_EQ(palette->entryCount, 4u);
}

} // namespace
