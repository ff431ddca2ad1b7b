// The bitonal encoder and the color and gray palette encoders on small
// images whose runs are known by heart.
#include "separated/encoders.h"
#include "support/format_streams.h"
#include "support/test_images.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace
{

using Color = std::array<uint8_t, 3>;
// The colour value of a white run, which has no palette entry. With at most 4079 colours the
// highest index is 4078, below 0xFFF (4095), so the two cannot be confused.
constexpr uint32_t clear = 0xFFF;

// A 1-bit image with the given rows of '0' and '1' bits, top row first.
Image bitonalOf(bool minIsWhite, std::initializer_list<const char *> rows,
                BYTE padding = 0)
{
    // The first row sets the width for all of them. The list must not be empty, and each row must
    // be at least that long, since the loop below reads width characters from every string.
    const unsigned width = static_cast<unsigned>(strlen(*rows.begin()));
    Image image(
        newBitonal(width, static_cast<unsigned>(rows.size()), minIsWhite));
    // Must come before the pixels are set, because it overwrites whole stored rows. Afterwards
    // only the bits beyond the width still hold the padding value.
    fillStoredRows(image.get(), padding);
    unsigned y = 0;
    for (const char *row : rows) {
        for (unsigned x = 0; x < width; ++x)
            setBit(image.get(), x, y, row[x] == '1');
        ++y;
    }
    return image;
}

struct BitonalCase {
    const char *name;
    // A function, so an image is built only when its case runs, and a case can adjust the palette
    // and check it first.
    std::function<Image()> image;
    std::string expected;
};

TEST(BitonalEncoder, EncodesRowsTopFirstByColorType)
{
    // Each row is a list of run lengths that alternate between white and black, begin with white
    // and add up to the width. In the first case 0A is a whole white row of 10, and 03 01 06 is
    // three white, one black, six white. With the bit meaning reversed, both rows start black and
    // so get a leading 00.
    const BitonalCase cases[] = {
        {"min-is-white, zero first row",
         [] {
             return bitonalOf(true, {"0000000000", "0001000000"});
         },
         bytesOf({0x0A, 0x03, 0x01, 0x06})},
        {"min-is-black, same bits",
         [] {
             return bitonalOf(false, {"0000000000", "0001000000"});
         },
         bytesOf({0x00, 0x0A, 0x00, 0x03, 0x01, 0x06})},
        {"white white black white, min-is-white",
         [] { return bitonalOf(true, {"0010"}); }, bytesOf({0x02, 0x01, 0x01})},
        {"white white black white, min-is-black",
         [] { return bitonalOf(false, {"1101"}); },
         bytesOf({0x02, 0x01, 0x01})},
        {"a row that starts black starts with a white run of 0",
         [] { return bitonalOf(false, {"00000"}); }, bytesOf({0x00, 0x05})},
        // Two colors: the darker one (by luminance) is the ink, whichever
        // entry it is.
        {"palette of two colors, the darker second",
         [] {
             // Blue is darker than red, so set bits are ink. 10011 starts with ink and becomes 0
             // white, 1 black, 2 white, 2 black.
             Image image = bitonalOf(false, {"10011"});
             RGBQUAD *palette = FreeImage_GetPalette(image.get());
             // RGBQUAD initialisers run blue, green, red, reserved, the opposite order to the
             // Color arrays in this file.
             palette[0] = RGBQUAD{0, 0, 255, 0}; // red
             palette[1] = RGBQUAD{255, 0, 0, 0}; // blue
             // Makes sure FreeImage sees a palette image here; if it reported one of the two plain
             // bitonal types, the case would not test the choice by luminance.
             EXPECT_EQ(FreeImage_GetColorType(image.get()), FIC_PALETTE);
             return image;
         },
         bytesOf({0x00, 0x01, 0x02, 0x02})},
        {"palette of two colors, the darker first",
         [] {
             Image image = bitonalOf(false, {"10011"});
             RGBQUAD *palette = FreeImage_GetPalette(image.get());
             // The same bits with the entries swapped: now the clear bits are ink, giving 1 white,
             // 2 black, 2 white.
             palette[0] = RGBQUAD{255, 0, 0, 0}; // blue
             palette[1] = RGBQUAD{0, 0, 255, 0}; // red
             EXPECT_EQ(FreeImage_GetColorType(image.get()), FIC_PALETTE);
             return image;
         },
         bytesOf({0x01, 0x02, 0x02})},
        // Two entries equally dark: every pixel shows that dark gray,
        // whichever bit it holds, so the whole row is ink.
        {"palette of two equally dark colors: all ink",
         [] {
             Image image = bitonalOf(false, {"10011"});
             RGBQUAD *palette = FreeImage_GetPalette(image.get());
             palette[0] = RGBQUAD{90, 90, 90, 0};
             palette[1] = RGBQUAD{90, 90, 90, 0};
             EXPECT_EQ(FreeImage_GetColorType(image.get()), FIC_PALETTE);
             return image;
         },
         bytesOf({0x00, 0x05})},
        // Width 13 leaves 3 bits of the second byte and two whole bytes of
        // each stored row unused; set, they would read as black here.
        {"padding bits set, min-is-white",
         [] {
             // The second row is 0 white, 1 black, 11 white, 1 black. A scan that ran on into the
             // set padding would make that last black run longer than 1.
             return bitonalOf(true, {"0000000000000", "1000000000001"}, 0xFF);
         },
         bytesOf({0x0D, 0x00, 0x01, 0x0B, 0x01})},
        {"padding bits clear, min-is-black",
         [] {
             // The mirror image of the case above: here clear bits are black, so clear padding is
             // what could lengthen the last run. The expected bytes are the same.
             return bitonalOf(false, {"1111111111111", "0111111111110"}, 0x00);
         },
         bytesOf({0x0D, 0x00, 0x01, 0x0B, 0x01})},
        {"single pixel rows",
         [] {
             // At width 1 a black row takes two bytes, 00 01, and a white row just one, 01. The
             // padding mixes set and clear bits.
             return bitonalOf(true, {"1", "0", "1"}, 0x5A);
         },
         bytesOf({0x00, 0x01, 0x01, 0x00, 0x01})},
    };
    for (const BitonalCase &c : cases) {
        Image image = c.image();
        const std::string written = bytesWrittenBy(
            [&](FILE *output) { writeBitonalRows(image.get(), output); });
        // Both sides are printed in hex because the run bytes are mostly control characters,
        // unreadable in a plain string comparison.
        EXPECT_EQ(written, c.expected) << c.name << ": wrote " << hexOf(written)
                                       << ", expected " << hexOf(c.expected);
    }
}

// ---- palette encoders ------------------------------------------------------

// The palette and the run words a palette encoder made.
struct Decoded {
    // Position matters: the entry at index k is the colour meant by a run word whose colour value
    // is k.
    std::vector<Color> palette;
    std::vector<RunWord> runs;
};

Decoded decoded(const Encoded &encoded)
{
    Decoded result;
    // Takes three bytes per entry, in the order red, green, blue. An empty palette yields no
    // entries, and a trailing group of fewer than three bytes is not read. The casts are needed
    // because the bytes are plain char, which brace initialisation will not narrow to uint8_t.
    for (size_t at = 0; at + 3 <= encoded.palette.size(); at += 3)
        result.palette.push_back(
            {static_cast<uint8_t>(encoded.palette[at]),
             static_cast<uint8_t>(encoded.palette[at + 1]),
             static_cast<uint8_t>(encoded.palette[at + 2])});
    result.runs = runWordsOf(encoded.runs);
    return result;
}

// The runs of an encoder that is expected to take the whole image.
Decoded takenWhole(const Encoded &encoded)
{
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. After a fault the partial result is still decoded and compared.
    EXPECT_FALSE(failed(encoded.outcome))
        << "the encoder stopped with fault " << encoded.outcome.fault;
    return decoded(encoded);
}

// Only borrows the image. The result holds its own vectors, so callers may pass the pointer of a
// temporary Image, which lives until the full expression ends.
Decoded colorRunsOf(FIBITMAP *image)
{
    return takenWhole(encodeColorRuns(image));
}

Decoded grayRunsOf(FIBITMAP *image)
{
    return takenWhole(encodeGrayRuns(image));
}

// A 24-bit image with the given rows of colors, top row first.
Image colorOf(std::initializer_list<std::initializer_list<Color>> rows)
{
    // The first row fixes the width, so the list needs at least one row and the rows must be
    // equally long.
    Image image(newColor(static_cast<unsigned>(rows.begin()->size()),
                         static_cast<unsigned>(rows.size())));
    unsigned y = 0;
    for (const auto &row : rows) {
        unsigned x = 0;
        for (const Color &c : row)
            setColor(image.get(), x++, y, c[0], c[1], c[2]);
        ++y;
    }
    return image;
}

// Fills the row in one call, which suits the cases here that are over a million pixels wide.
Image oneColorRow(unsigned width, Color color)
{
    Image image(newColor(width, 1));
    fillColor(image.get(), color[0], color[1], color[2]);
    return image;
}

// An 8-bit image with the gray ramp palette and the given indices.
Image grayOf(std::initializer_list<std::initializer_list<int>> rows)
{
    // With the ramp palette an index equals its gray level, so the numbers in the cases can be
    // read as levels unless a case changes the palette.
    Image image(newGray(static_cast<unsigned>(rows.begin()->size()),
                        static_cast<unsigned>(rows.size())));
    unsigned y = 0;
    for (const auto &row : rows) {
        unsigned x = 0;
        for (int index : row)
            setIndex(image.get(), x++, y, static_cast<BYTE>(index));
        ++y;
    }
    return image;
}

// The one colour that gets no entry in the palette; its runs carry the value clear instead.
const Color white = {255, 255, 255};
const Color crimson = {220, 20, 60};
const Color navy = {30, 40, 230};

struct PaletteCase {
    const char *name;
    // Returns the decoded result rather than an image, so colour and gray cases can share one
    // table and one loop.
    std::function<Decoded()> encode;
    std::vector<Color> palette;
    std::vector<RunWord> runs;
};

TEST(PaletteEncoders, BuildPaletteAndRuns)
{
    const PaletteCase cases[] = {
        {"all white",
         [] {
             // White adds nothing to the palette, and each row still gives a run of its own, so
             // six white pixels make two runs of 3.
             return colorRunsOf(
                 colorOf({{white, white, white}, {white, white, white}}).get());
         },
         {},
         {{clear, 3}, {clear, 3}}},
        {"red, red, white, blue",
         [] {
             // Crimson comes first and gets index 0. The white pixel uses up no index, so navy
             // gets 1.
             return colorRunsOf(
                 colorOf({{crimson, crimson, white, navy}}).get());
         },
         {crimson, navy},
         {{0, 2}, {clear, 1}, {1, 1}}},
        {"same color across a row boundary",
         [] {
             // Navy ends the first row and starts the second. The runs stay separate because a run
             // does not cross a row boundary.
             return colorRunsOf(
                 colorOf({{crimson, navy}, {navy, crimson}}).get());
         },
         {crimson, navy},
         {{0, 1}, {1, 1}, {1, 1}, {0, 1}}},
        {"one color in three rows is three runs",
         [] {
             Image image(newColor(40, 3));
             fillColor(image.get(), 0x33, 0x66, 0x99);
             return colorRunsOf(image.get());
         },
         {{0x33, 0x66, 0x99}},
         {{0, 40}, {0, 40}, {0, 40}}},
        {"near-white is a color",
         [] {
             // Each colour is one short of white in a different channel, so a test for white that
             // skipped a channel would turn one of them into a clear run.
             return colorRunsOf(colorOf({{{255, 255, 254},
                                          {254, 255, 255},
                                          {255, 254, 255},
                                          white}})
                                    .get());
         },
         {{255, 255, 254}, {254, 255, 255}, {255, 254, 255}},
         {{0, 1}, {1, 1}, {2, 1}, {clear, 1}}},
        {"one color, the longest run",
         [] { return colorRunsOf(oneColorRow(0xFFFFF, navy).get()); },
         {navy},
         {{0, 0xFFFFF}}},
        {"one color, one pixel more than the longest run",
         [] { return colorRunsOf(oneColorRow(0x100000, navy).get()); },
         {navy},
         {{0, 0xFFFFF}, {0, 1}}},
        {"white, one pixel more than the longest run",
         [] { return colorRunsOf(oneColorRow(0x100000, white).get()); },
         {},
         {{clear, 0xFFFFF}, {clear, 1}}},
        {"longest run, then another color",
         [] {
             // The row is one pixel longer than the longest run, and its last pixel is crimson.
             // Navy reaches the limit exactly where the colour changes, and no empty navy run may
             // appear between the two.
             Image image = oneColorRow(0x100000, navy);
             setColor(image.get(), 0xFFFFF, 0, crimson[0], crimson[1],
                      crimson[2]);
             return colorRunsOf(image.get());
         },
         {navy, crimson},
         {{0, 0xFFFFF}, {1, 1}}},
        {"gray levels in order of first appearance",
         [] {
             // 200 comes back after 5 and gets its old index 0 again, so 254 is the third entry,
             // with index 2.
             return grayRunsOf(grayOf({{200, 5, 200, 254}}).get());
         },
         {{200, 200, 200}, {5, 5, 5}, {254, 254, 254}},
         {{0, 1}, {1, 1}, {0, 1}, {2, 1}}},
        {"gray levels 0 and 255 only",
         [] {
             // Level 0 is an ordinary entry, while 255 is treated as white and stays out of the
             // palette.
             return grayRunsOf(
                 grayOf({{0, 255, 255, 0}, {255, 255, 255, 255}}).get());
         },
         {{0, 0, 0}},
         {{0, 1}, {clear, 2}, {0, 1}, {clear, 4}}},
        {"gray, one pixel more than the longest run",
         [] {
             Image image(newGray(0x100000, 1));
             fillStoredRows(image.get(), 7);
             return grayRunsOf(image.get());
         },
         {{7, 7, 7}},
         {{0, 0xFFFFF}, {0, 1}}},
        // The level is the red byte of the pixel's palette record alone:
        // entry 0 is transparent, entries 1 and 2 are one level and so one
        // run, entry 3 is black.
        {"gray level is the palette's red byte",
         [] {
             Image image = grayOf({{0, 1, 2, 3}});
             RGBQUAD *palette = FreeImage_GetPalette(image.get());
             // On screen this entry is pure red, but its red byte is 255, so the encoder takes it
             // for white.
             palette[0] = RGBQUAD{0, 0, 255, 0};
             palette[1] = RGBQUAD{30, 200, 10, 0};
             palette[2] = RGBQUAD{0, 0, 10, 0};
             palette[3] = RGBQUAD{255, 255, 0, 0};
             return grayRunsOf(image.get());
         },
         {{10, 10, 10}, {0, 0, 0}},
         {{clear, 1}, {0, 2}, {1, 1}}},
        // Records 40 and 41 have one level (20) but differ in green and
        // blue: different bytes, one run, across the 32-byte blocks.
        {"different records of one level make one run",
         [] {
             Image image(newGray(100, 1));
             // Both records have 20 in the third place, the red byte, which becomes the level of
             // the single entry.
             RGBQUAD *palette = FreeImage_GetPalette(image.get());
             palette[40] = RGBQUAD{215, 40, 20, 0};
             palette[41] = RGBQUAD{214, 41, 20, 0};
             // The indices repeat as 40, 41, 41, so comparing raw bytes would break the run every
             // one or two pixels. A width of 100 is three blocks of 32 and a rest of 4, so the end
             // of the row is covered too.
             for (unsigned x = 0; x < 100; ++x)
                 setIndex(image.get(), x, 0,
                          static_cast<BYTE>(x % 3 == 0 ? 40 : 41));
             return grayRunsOf(image.get());
         },
         {{20, 20, 20}},
         {{0, 100}}},
    };
    for (const PaletteCase &c : cases) {
        const Decoded encoded = c.encode();
        // Not fatal, so a wrong palette does not hide what the runs look like.
        EXPECT_EQ(encoded.palette, c.palette) << c.name;
        EXPECT_EQ(encoded.runs, c.runs)
            << c.name << ": wrote" << describeRuns(encoded.runs) << ", expected"
            << describeRuns(c.runs);
    }
}

// A row of count distinct colors, none of them white.
Image distinctColors(unsigned count)
{
    Image image(newColor(count, 1));
    // The position is split over red and green: x 300 becomes 1, 44, 77. That keeps up to 65536
    // colours distinct, and the fixed blue of 77 rules out white.
    for (unsigned x = 0; x < count; ++x)
        setColor(image.get(), x, 0, static_cast<BYTE>(x >> 8),
                 static_cast<BYTE>(x), 77);
    return image;
}

// Every pixel is a new colour, so pixel x must be a run of length 1 with index x, up to index
// 4078.
TEST(PaletteEncoders, AcceptUpTo4079Colors)
{
    Image image = distinctColors(4079);
    const Decoded encoded = colorRunsOf(image.get());
    // The sizes are asserted first because the loop below indexes both vectors up to 4078.
    ASSERT_EQ(encoded.palette.size(), 4079u);
    ASSERT_EQ(encoded.runs.size(), 4079u);
    for (uint32_t x = 0; x < 4079; ++x) {
        EXPECT_EQ(encoded.runs[x], (RunWord{x, 1})) << "pixel " << x;
        EXPECT_EQ(encoded.palette[x], (Color{static_cast<uint8_t>(x >> 8),
                                             static_cast<uint8_t>(x), 77}))
            << "entry " << x;
    }
}

TEST(PaletteEncodersDeathTest, Refuse4080thColor)
{
    Image image = distinctColors(4080);
    // The statement runs in a child process, so ending the program there leaves the test itself
    // running. StrEq compares the whole of stderr, so any output besides the fault text fails the
    // test.
    EXPECT_EXIT(endAsTwoply(encodeColorRuns(image.get()).outcome),
                ::testing::ExitedWithCode(1),
                ::testing::StrEq(faultText(tooManyColors, 0)));
}

} // namespace
