// Whole foreground paths read back through the test decoder: what output.sep
// holds for every pixel must be what the images hold, and the background
// section must be the PPM the library writes for the right size.
#include "app/foreground_paths.h"
#include "separated/background.h"
#include "separated/encoders.h"
#include "separated/paths.h"
#include "support/format_streams.h"
#include "support/sep_decoder.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using Color = std::array<uint8_t, 3>;

// Run lengths that reach every form of the bitonal run (one byte, two
// bytes, pieces of 16383) and the long palette runs; mostly short.
unsigned randomRunLength(std::mt19937 &random)
{
    // Out of sixteen kinds, eleven give 1 to 4 pixels, three give 150 to 269, one gives 16000 to
    // 16799 and one gives 30000 to 39999. Callers cut the length at the row's end, so in a narrow
    // image the long kinds simply fill the rest of the row.
    const unsigned kind = random() % 16;
    if (kind < 11)
        return 1 + random() % 4;
    if (kind < 14)
        return 150 + random() % 120;
    // This range lies on both sides of 16383, so some runs just fit one piece and others just need
    // a second.
    if (kind < 15)
        return 16000 + random() % 800;
    // These need two or three pieces: 30000 is 16383 + 13617, and 39999 is 2 * 16383 + 7233.
    return 30000 + random() % 10000;
}

// Gives a new image on each call, because the paths and appendBackground take the background over
// and it cannot be used for a second file.
Image smallBackground()
{
    Image image(newColor(8, 6));
    fillColor(image.get(), 10, 120, 230);
    return image;
}

// The checks are EXPECTs, so a bad file is reported and still returned; callers go on to compare
// whatever was decoded. No trailing bytes means that the background section ends exactly where the
// file does.
DecodedSeparated decodedOrFail(const std::string &bytes)
{
    DecodedSeparated file = decodeSeparated(bytes);
    EXPECT_TRUE(file.ok) << file.error << " in " << hexOf(bytes);
    EXPECT_TRUE(file.hasBackground);
    EXPECT_EQ(file.trailingBytes, 0u);
    return file;
}

// ---- bitonal ---------------------------------------------------------------

struct BitonalShape {
    unsigned width;
    unsigned height;
};

// A 1-bit image of random runs over random bytes, so that the padding bits
// of every stored row are garbage; black receives the expected pixels.
Image randomBitonal(BitonalShape shape, FREE_IMAGE_COLOR_TYPE type,
                    std::mt19937 &random, std::vector<uint8_t> *black)
{
    // The last argument is true only for FIC_MINISWHITE. An image meant to be FIC_PALETTE starts
    // out like the FIC_MINISBLACK one and gets its type from the two colours set below.
    Image image(newBitonal(shape.width, shape.height, type == FIC_MINISWHITE));
    // Green and purple: the darker purple, entry 1, is the ink.
    if (type == FIC_PALETTE) {
        // The fields of RGBQUAD are filled in the order blue, green, red, so {200, 0, 90, 0} is
        // blue 200 and red 90.
        RGBQUAD *palette = FreeImage_GetPalette(image.get());
        palette[0] = RGBQUAD{0, 160, 0, 0};
        palette[1] = RGBQUAD{200, 0, 90, 0};
    }
    // Tells which stored bit must come out black: 0 for FIC_MINISBLACK, 1 for the other two types.
    const bool inkBit = type != FIC_MINISBLACK;
    BYTE *bits = FreeImage_GetBits(image.get());
    // The pitch is the stored row length with its padding to four bytes. A row 13 pixels wide
    // takes 4 bytes, so 19 of its 32 bits belong to no pixel.
    const size_t stored =
        static_cast<size_t>(FreeImage_GetPitch(image.get())) * shape.height;
    // This must come before the runs are drawn, as it overwrites pixels and padding alike. The
    // runs then set each pixel again and leave only the padding random.
    for (size_t i = 0; i < stored; ++i)
        bits[i] = static_cast<BYTE>(random());
    black->assign(static_cast<size_t>(shape.width) * shape.height, 0);
    for (unsigned y = 0; y < shape.height; ++y) {
        // The first colour of a row is random, so rows begin with ink as well as with paper.
        bool bit = random() & 1;
        for (unsigned x = 0; x < shape.width;) {
            const unsigned end =
                std::min(shape.width, x + randomRunLength(random));
            // This loop moves x on for the outer loop, which has no step of its own. A run is at
            // least one pixel long, so the outer loop comes to an end.
            for (; x < end; ++x) {
                setBit(image.get(), x, y, bit);
                (*black)[static_cast<size_t>(y) * shape.width + x] =
                    bit == inkBit;
            }
            // Neighbouring runs always differ, so the lengths drawn are the real run lengths of
            // the row and do not melt into longer ones.
            bit = !bit;
        }
    }
    return image;
}

// Runs each shape with each colour type. The widths include ones that are no multiple of 8, and
// 40000 and 20001 leave room for runs longer than 16383; in the narrower shapes the row's end cuts
// such runs short.
TEST(BitonalRoundTrip, DecodesToTheBlackPixelsOfTheInput)
{
    // FreeImage allocates no image of width or height 0.
    const BitonalShape shapes[] = {{1, 1},    {7, 5},  {13, 9},    {64, 3},
                                   {333, 17}, {1, 40}, {40000, 1}, {20001, 3}};
    const FREE_IMAGE_COLOR_TYPE types[] = {FIC_MINISWHITE, FIC_MINISBLACK,
                                           FIC_PALETTE};
    unsigned seed = 1;
    for (const FREE_IMAGE_COLOR_TYPE type : types)
        for (const BitonalShape shape : shapes) {
            SCOPED_TRACE("colour type " + std::to_string(type) + ", " +
                         std::to_string(shape.width) + " x " +
                         std::to_string(shape.height));
            // Each combination has its own fixed seed, so a failure named by the trace comes back
            // with the same pixels.
            std::mt19937 random(seed++);
            std::vector<uint8_t> black;
            Image image = randomBitonal(shape, type, random, &black);
            // FreeImage derives the type of a 1-bit image from its palette. Without this check a
            // wrong palette could quietly test one type twice.
            ASSERT_EQ(FreeImage_GetColorType(image.get()), type);
            // With factor 0 the background keeps its own size, which is why a width of 8 is
            // expected below.
            const DecodedSeparated file = decodedOrFail(separatedFileOfPath(
                encodeBitonal, image.get(), smallBackground(), 0));
            EXPECT_TRUE(file.bitonal);
            EXPECT_EQ(file.width, shape.width);
            EXPECT_EQ(file.height, shape.height);
            EXPECT_TRUE(file.black == black);
            EXPECT_EQ(file.backgroundWidth, 8u);
        }
}

// ---- palette forms ---------------------------------------------------------

// What the palette form must hold for an image: the index of every pixel,
// top row first, and the palette in order of first appearance.
struct ExpectedPalette {
    std::vector<uint16_t> indices;
    std::vector<Color> palette;
};

// value(x, y) is the pixel's colour; transparent ones are white.
template <typename PixelValue>
ExpectedPalette expectedFor(unsigned width, unsigned height, PixelValue value)
{
    // Scans the rows from the top, left to right. For the pixels red, white, blue, red it gives
    // the indices 0, decodedTransparent, 1, 0 and the palette red, blue.
    ExpectedPalette expected;
    std::map<Color, uint16_t> indexOf;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const Color color = value(x, y);
            // White is dealt with before the lookup, so it never takes a palette entry or shifts
            // the index of a later colour.
            if (color == Color{255, 255, 255}) {
                expected.indices.push_back(decodedTransparent);
                continue;
            }
            // A new colour gets the palette's size as its index, so it must be entered in the map
            // before it is added to the palette. The first colour gets 0.
            auto found = indexOf.find(color);
            if (found == indexOf.end()) {
                found =
                    indexOf
                        .emplace(color,
                                 static_cast<uint16_t>(expected.palette.size()))
                        .first;
                expected.palette.push_back(color);
            }
            expected.indices.push_back(found->second);
        }
    return expected;
}

void expectPaletteForm(const DecodedSeparated &file, unsigned width,
                       unsigned height, const ExpectedPalette &expected)
{
    // The palettes are compared entry by entry, so the right colours in another order fail too.
    EXPECT_FALSE(file.bitonal);
    EXPECT_EQ(file.width, width);
    EXPECT_EQ(file.height, height);
    EXPECT_EQ(file.palette, expected.palette);
    EXPECT_TRUE(file.indices == expected.indices);
}

struct PaletteShape {
    unsigned width;
    unsigned height;
    unsigned colors; // distinct non-white colours or levels to draw from
};

// The color and gray tests share these shapes. The count is an upper bound: {41, 1, 200} has 200
// colours to draw from but only 41 pixels to show them. With 255, the gray test has every level
// below white to draw from.
const PaletteShape paletteShapes[] = {
    {1, 1, 1},    {1, 30, 3},   {17, 9, 4},    {250, 40, 6},
    {3000, 2, 5}, {41, 1, 200}, {64, 64, 255},
};

// Random runs of colours from a small set, white among them.
TEST(ColorRoundTrip, DecodesToThePixelsAndPaletteOfTheInput)
{
    unsigned seed = 100;
    for (const PaletteShape shape : paletteShapes) {
        SCOPED_TRACE(std::to_string(shape.width) + " x " +
                     std::to_string(shape.height));
        std::mt19937 random(seed++);
        // White comes first and is not counted in shape.colors, so the loop stops at shape.colors
        // + 1 entries. Blue stays at 254 or less, so no random colour can be a second white. Two
        // equal random colours do no harm, as the expected palette is taken from the pixels.
        std::vector<Color> colors = {{255, 255, 255}};
        while (colors.size() <= shape.colors)
            colors.push_back({static_cast<uint8_t>(random()),
                              static_cast<uint8_t>(random()),
                              static_cast<uint8_t>(random() % 255)});
        Image image(newColor(shape.width, shape.height));
        for (unsigned y = 0; y < shape.height; ++y)
            for (unsigned x = 0; x < shape.width;) {
                // The same colour may be drawn twice in a row, so runs can join. What is expected
                // is therefore worked out from the finished image and not from the lengths drawn.
                const Color c = colors[random() % colors.size()];
                const unsigned end =
                    std::min(shape.width, x + randomRunLength(random));
                for (; x < end; ++x)
                    setColor(image.get(), x, y, c[0], c[1], c[2]);
            }
        // FreeImage counts rows from the bottom while expectedFor counts from the top, hence the
        // turned row: in an image 30 high, y = 0 reads row 29.
        const ExpectedPalette expected =
            expectedFor(shape.width, shape.height, [&](unsigned x, unsigned y) {
                RGBQUAD pixel;
                FreeImage_GetPixelColor(image.get(), x, shape.height - 1 - y,
                                        &pixel);
                return Color{pixel.rgbRed, pixel.rgbGreen, pixel.rgbBlue};
            });
        const DecodedSeparated file = decodedOrFail(separatedFileOfPath(
            encodeColor, image.get(), smallBackground(), 0));
        expectPaletteForm(file, shape.width, shape.height, expected);
    }
}

// Random runs of gray levels, 255 (transparent) among them.
TEST(GrayRoundTrip, DecodesToTheLevelsOfTheInput)
{
    unsigned seed = 200;
    for (const PaletteShape shape : paletteShapes) {
        SCOPED_TRACE(std::to_string(shape.width) + " x " +
                     std::to_string(shape.height));
        std::mt19937 random(seed++);
        std::vector<BYTE> levels = {255};
        // For 255 levels the counter itself is used, which gives 0 to 254 once each; random draws
        // would repeat some and miss others. Smaller sets draw from 0 to 254, so 255 stays the one
        // transparent level.
        for (unsigned i = 0; levels.size() <= shape.colors; ++i)
            levels.push_back(
                static_cast<BYTE>(shape.colors >= 255 ? i : random() % 255));
        Image image(newGray(shape.width, shape.height));
        for (unsigned y = 0; y < shape.height; ++y)
            for (unsigned x = 0; x < shape.width;) {
                const BYTE level = levels[random() % levels.size()];
                const unsigned end =
                    std::min(shape.width, x + randomRunLength(random));
                for (; x < end; ++x)
                    setIndex(image.get(), x, y, level);
            }
        const ExpectedPalette expected =
            expectedFor(shape.width, shape.height, [&](unsigned x, unsigned y) {
                // A level is expected as a colour with three equal parts. Level 255 thus becomes
                // white, which expectedFor turns into a transparent pixel.
                BYTE level;
                FreeImage_GetPixelIndex(image.get(), x, shape.height - 1 - y,
                                        &level);
                return Color{level, level, level};
            });
        const DecodedSeparated file = decodedOrFail(
            separatedFileOfPath(encodeGray, image.get(), smallBackground(), 0));
        expectPaletteForm(file, shape.width, shape.height, expected);
    }
}

// The last eight bytes of the foreground section: its last two run words.
std::vector<RunWord> lastTwoRuns(const std::string &bytes,
                                 const DecodedSeparated &file)
{
    // A section too short for two runs gives an empty list, so the caller's comparison fails; the
    // subtraction below would otherwise wrap around.
    if (file.foregroundBytes < 8)
        return {};
    return runWordsOf(bytes.substr(file.foregroundBytes - 8, 8));
}

TEST(PaletteRoundTrip, RowLongerThanTheLongestRunTakesTwoRuns)
{
    // 0x100000 is one pixel more than 0xFFFFF, the longest run. The row must split into a run of
    // 0xFFFFF and a run of 1, both with palette index 0.
    Image color(newColor(0x100000, 1));
    fillColor(color.get(), 3, 2, 1);
    // The raw bytes are kept beside the decoded file because lastTwoRuns reads the run words from
    // them. The pixels alone would not show where the row was split.
    const std::string colorFile =
        separatedFileOfPath(encodeColor, color.get(), smallBackground(), 0);
    const DecodedSeparated colorDecoded = decodedOrFail(colorFile);
    EXPECT_EQ(colorDecoded.runCount, 2u);
    EXPECT_EQ(lastTwoRuns(colorFile, colorDecoded),
              (std::vector<RunWord>{{0, 0xFFFFF}, {0, 1}}));
    expectPaletteForm(colorDecoded, 0x100000, 1,
                      {std::vector<uint16_t>(0x100000, 0), {{3, 2, 1}}});

    // The same split for the gray path, whose level 40 must come back as the palette colour {40,
    // 40, 40}.
    Image gray(newGray(0x100000, 1));
    fillStoredRows(gray.get(), 40);
    const std::string grayFile =
        separatedFileOfPath(encodeGray, gray.get(), smallBackground(), 0);
    const DecodedSeparated grayDecoded = decodedOrFail(grayFile);
    EXPECT_EQ(grayDecoded.runCount, 2u);
    EXPECT_EQ(lastTwoRuns(grayFile, grayDecoded),
              (std::vector<RunWord>{{0, 0xFFFFF}, {0, 1}}));
    expectPaletteForm(grayDecoded, 0x100000, 1,
                      {std::vector<uint16_t>(0x100000, 0), {{40, 40, 40}}});
}

// The runs pass through the copy buffer of mergeBlockSize bytes on their way
// from the scratch file; many blocks and a short last one must arrive
// unchanged.
TEST(PaletteRoundTrip, MergeCopiesEveryStagedRun)
{
    // Ties a path to an image and to the encoder call that gives that image's runs alone. Those
    // runs are the reference for what the path must have copied.
    struct Form {
        const char *name;
        ForegroundPath path;
        std::function<Image()> image;
        std::function<std::string(FIBITMAP *)> stagedRuns;
    };
    const Form forms[] = {
        {"colour", encodeColor,
         [] {
             // The red value is 0, 60, 120, 180 or 240, which makes five colours. Each pixel is
             // drawn by itself, so about four in five start a new run and the runs take up much
             // space.
             std::mt19937 random(7);
             Image image(newColor(301, 103));
             for (unsigned y = 0; y < 103; ++y)
                 for (unsigned x = 0; x < 301; ++x) {
                     const BYTE c = static_cast<BYTE>(random() % 5 * 60);
                     setColor(image.get(), x, y, c, 255 - c, 9);
                 }
             return image;
         },
         [](FIBITMAP *image) { return encodeColorRuns(image).runs; }},
        {"gray", encodeGray,
         [] {
             // The six levels are 0, 51, 102, 153, 204 and 255. The last is transparent, so five
             // palette entries remain and the header is the same as for the colour image.
             std::mt19937 random(8);
             Image image(newGray(301, 103));
             for (unsigned y = 0; y < 103; ++y)
                 for (unsigned x = 0; x < 301; ++x)
                     setIndex(image.get(), x, y,
                              static_cast<BYTE>(random() % 6 * 51));
             return image;
         },
         [](FIBITMAP *image) { return encodeGrayRuns(image).runs; }},
    };
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        Image image = form.image();
        const std::string staged = form.stagedRuns(image.get());
        // These two checks hold the test to its purpose: more than five full blocks, and a
        // remainder that makes the last block a short one. An image changed to have fewer runs
        // would stop here.
        ASSERT_GT(staged.size(), 5u * mergeBlockSize);
        ASSERT_NE(staged.size() % mergeBlockSize, 0u);
        const std::string bytes =
            separatedFileOfPath(form.path, image.get(), smallBackground(), 0);
        const DecodedSeparated file = decodedOrFail(bytes);
        // Must hold before the subtraction below, which is unsigned and would wrap around.
        ASSERT_GE(file.foregroundBytes, staged.size());
        // The start of the runs is found by counting back from the end of the foreground section.
        // That it equals 13 + 15 then shows that nothing lies between the palette and the runs, or
        // after them.
        const size_t runsStart = file.foregroundBytes - staged.size();
        // Five colours: header, 15 palette bytes, then the runs.
        EXPECT_EQ(bytes.substr(0, 13), "R6\r301 103\r5\r");
        EXPECT_EQ(runsStart, 13u + 15);
        EXPECT_TRUE(bytes.compare(runsStart, staged.size(), staged) == 0);
    }
}

// The second row has a different colour at each of its 4080 places: red holds the low byte of x
// and blue the rest, so x = 4079 gives red 239 and blue 15. Green is 1, so none of them is white
// and transparent.
TEST(PalettePathDeathTest, TooManyColorsLeaveOutputEmpty)
{
    WorkDir dir;
    Image image(newColor(4080, 2));
    fillColor(image.get(), 255, 255, 255);
    for (unsigned x = 0; x < 4080; ++x)
        setColor(image.get(), x, 1, static_cast<BYTE>(x), 1,
                 static_cast<BYTE>(x >> 8));
    Image background = smallBackground();
    // The block runs in a child process. Releasing the background there leaves this process's own
    // copy to be freed as usual. The exit code 90 tells a writer that could not be made from the
    // expected end with 1.
    EXPECT_EXIT(
        {
            const std::unique_ptr<SeparatedWriter> writer = writerIn(dir.path);
            if (writer == nullptr)
                _exit(90);
            endAsTwoply(encodeColor(image.get(), background.release(), 0,
                                    writer.get()));
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq(faultText(tooManyColors, 0)));
    // The folder belongs to this process and outlives the child, so what the child left there can
    // still be read.
    EXPECT_TRUE(pathExists(dir.file("output.sep")));
    EXPECT_EQ(readFile(dir.file("output.sep")), "");
}

// A path that cannot make output.sep reports it and still releases the
// background it took over (the sanitizer build's leak check sees it).
TEST(PathFaults, OutputThatCannotBeCreatedIsReturned)
{
    Image bitonal(newBitonal(8, 2, true));
    Image gray(newGray(8, 2));
    Image color(newColor(8, 2));
    const struct {
        const char *name;
        ForegroundPath path;
        FIBITMAP *image;
    } paths[] = {{"bitonal", encodeBitonal, bitonal.get()},
                 {"gray", encodeGray, gray.get()},
                 {"color", encodeColor, color.get()}};
    for (const auto &each : paths) {
        SCOPED_TRACE(each.name);
        WorkDir dir;
        // A folder in the place of output.sep makes opening it for writing fail with EISDIR.
        // Unlike a folder without write permission, this also works when the tests run as root.
        ASSERT_EQ(mkdir(dir.file("output.sep").c_str(), 0755), 0);
        const std::unique_ptr<SeparatedWriter> writer = writerIn(dir.path);
        ASSERT_NE(writer, nullptr);
        const WriteOutcome outcome =
            each.path(each.image, smallBackground().release(), 0, writer.get());
        EXPECT_EQ(outcome.fault, outputNotCreated);
        EXPECT_EQ(outcome.error, EISDIR);
    }
}

// ---- background section ----------------------------------------------------

std::string ppmOf(FIBITMAP *image)
{
    // Opened without a buffer of its own, the stream grows as the image is saved. A failed save
    // leaves the result empty, which cannot equal a written section.
    FIMEMORY *memory = FreeImage_OpenMemory(nullptr, 0);
    std::string bytes;
    if (FreeImage_SaveToMemory(FIF_PPMRAW, image, memory, 0)) {
        BYTE *data = nullptr;
        DWORD size = 0;
        // The pointer leads into the stream's own memory, so the bytes must be copied before the
        // stream is closed.
        FreeImage_AcquireMemory(memory, &data, &size);
        bytes.assign(reinterpret_cast<const char *>(data), size);
    }
    FreeImage_CloseMemory(memory);
    return bytes;
}

// The background section behind an empty bitonal foreground section.
std::string backgroundSectionOf(Image background, int factor,
                                unsigned foregroundWidth,
                                unsigned foregroundHeight)
{
    // The header for 0 x 0 pixels lets the decoder read the result as a whole file. The foreground
    // size passed on to appendBackground is free of that header and serves only to size the
    // background.
    return bytesWrittenBy([&](FILE *output) {
        writeBitonalHeader(0, 0, output);
        EXPECT_FALSE(failed(appendBackground(background.release(), factor,
                                             foregroundWidth, foregroundHeight,
                                             output)));
    });
}

TEST(BackgroundSection, IsSizedByTheFactorAndTheForeground)
{
    struct SizeCase {
        unsigned foregroundWidth, foregroundHeight;
        unsigned width, height; // the background's own size
        int factor;
        unsigned expectedWidth, expectedHeight;
    };
    // A factor above 1 gives the foreground size divided by it and rounded up, whatever the
    // background's own size: 601 / 4 is 150.25 and gives 151, 903 / 4 is 225.75 and gives 226, and
    // 5 / 12 gives 1. Factors of 1, 0 and below keep the background's own size.
    const SizeCase cases[] = {
        {601, 903, 40, 30, 0, 40, 30},   {601, 903, 40, 30, 1, 40, 30},
        {600, 900, 64, 48, 3, 200, 300}, {601, 903, 64, 48, 3, 201, 301},
        {601, 903, 64, 48, 4, 151, 226}, {601, 903, 64, 48, 12, 51, 76},
        {601, 903, 40, 30, -3, 40, 30},  {5, 5, 7, 9, 12, 1, 1},
    };
    std::mt19937 random(5);
    for (const SizeCase &c : cases) {
        SCOPED_TRACE("factor " + std::to_string(c.factor) + ", foreground " +
                     std::to_string(c.foregroundWidth) + " x " +
                     std::to_string(c.foregroundHeight));
        Image background(newColor(c.width, c.height));
        std::vector<uint8_t> rgb;
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x) {
                const BYTE r = random(), g = random(), b = random();
                setColor(background.get(), x, y, r, g, b);
                rgb.insert(rgb.end(), {r, g, b});
            }
        const bool reduced = c.factor > 1;
        // Must be made before the background is moved away below. The comparison is byte for byte,
        // so the filter has to be the one used for the section.
        Image expected(
            reduced ? FreeImage_Rescale(background.get(), c.expectedWidth,
                                        c.expectedHeight, FILTER_BICUBIC)
                    : FreeImage_Clone(background.get()));
        const std::string bytes =
            backgroundSectionOf(std::move(background), c.factor,
                                c.foregroundWidth, c.foregroundHeight);
        const DecodedSeparated file = decodedOrFail(bytes);
        EXPECT_EQ(file.backgroundWidth, c.expectedWidth);
        EXPECT_EQ(file.backgroundHeight, c.expectedHeight);
        // The rgb values have the background's own size, so they can be compared only when it was
        // not rescaled.
        if (!reduced) {
            EXPECT_TRUE(file.backgroundRgb == rgb);
        }
        // From the end of the foreground section to the end of the file, the bytes must be the PPM
        // with its header, not just the same pixels.
        EXPECT_TRUE(bytes.substr(file.foregroundBytes) ==
                    ppmOf(expected.get()));
    }
}

TEST(BackgroundSection, OtherDepthsAreSavedAsTwentyFourBits)
{
    // Six colours are few enough for the 16 palette entries of a 4-bit image, so the same pixels
    // serve each depth.
    const Color colors[] = {{250, 0, 10},  {0, 200, 30},  {5, 6, 7},
                            {255, 255, 0}, {90, 10, 240}, {1, 128, 255}};
    const unsigned width = 5, height = 3;
    const unsigned depths[] = {4, 8, 32};
    for (const unsigned depth : depths) {
        SCOPED_TRACE(std::to_string(depth) + " bits");
        Image background(FreeImage_Allocate(width, height, depth));
        std::vector<uint8_t> rgb;
        if (depth <= 8) {
            RGBQUAD *palette = FreeImage_GetPalette(background.get());
            // The colours are stored red first and RGBQUAD is filled blue first, so the parts are
            // taken in the order 2, 1, 0.
            for (unsigned i = 0; i < 6; ++i)
                palette[i] =
                    RGBQUAD{colors[i][2], colors[i][1], colors[i][0], 0};
        }
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                // The rows hold the indices 0 1 2 3 4, then 2 3 4 5 0, then 4 5 0 1 2. Each colour
                // is used and no two rows are alike, so swapped rows would show.
                BYTE index = static_cast<BYTE>((x + 2 * y) % 6);
                const Color &c = colors[index];
                if (depth <= 8) {
                    FreeImage_SetPixelIndex(background.get(), x, height - 1 - y,
                                            &index);
                } else {
                    // The fourth part is the alpha of the 32-bit pixel. The expected values leave
                    // it out, as only three bytes per pixel may reach the file.
                    RGBQUAD pixel{c[2], c[1], c[0], 255};
                    FreeImage_SetPixelColor(background.get(), x, height - 1 - y,
                                            &pixel);
                }
                rgb.insert(rgb.end(), c.begin(), c.end());
            }
        const DecodedSeparated file = decodedOrFail(
            backgroundSectionOf(std::move(background), 0, 600, 800));
        EXPECT_EQ(file.backgroundWidth, width);
        EXPECT_EQ(file.backgroundHeight, height);
        EXPECT_TRUE(file.backgroundRgb == rgb);
    }
}

// A page with nothing painted still carries one palette entry, which no run
// uses: the encoder refuses a palette of no colors.
TEST(PaletteRoundTrip, NothingPaintedKeepsOneUnusedEntry)
{
    Image color(newColor(37, 5));
    fillColor(color.get(), 255, 255, 255);
    Image gray(newGray(37, 5));
    fillStoredRows(gray.get(), 255);
    const struct {
        const char *name;
        ForegroundPath path;
        FIBITMAP *image;
    } forms[] = {{"color", encodeColor, color.get()},
                 {"gray", encodeGray, gray.get()}};
    for (const auto &form : forms) {
        SCOPED_TRACE(form.name);
        const std::string bytes =
            separatedFileOfPath(form.path, form.image, smallBackground(), 0);
        // The length is given because the palette entry is three zero bytes, at the first of which
        // a plain C string would end. The 13 bytes are 3 + 5 + 2 for the header and 3 for the
        // entry.
        EXPECT_EQ(bytes.substr(0, 13), std::string("R6\r37 5\r1\r\0\0\0", 13));
        const DecodedSeparated file = decodedOrFail(bytes);
        // One run for each of the five rows: a run does not go on into the next row, even when
        // both are transparent throughout.
        EXPECT_EQ(file.runCount, 5u);
        // The expected form is written out by hand, since expectedFor would give an empty palette
        // for a white page.
        expectPaletteForm(
            file, 37, 5,
            {std::vector<uint16_t>(37 * 5, decodedTransparent), {{0, 0, 0}}});
    }
}

// ---- two pages in one process ---------------------------------------------

// A scratch file in memory that lets a whole other page be written when its
// buffer goes out for the given time, before it takes the bytes.  The
// first time comes half-way through the runs, with the palette half built;
// the last with the palette complete and the header and palette waiting in
// the output buffer.  Each time the runs wait in the scratch buffer, so a
// writer that shared any of these with another would show it in either
// file.
struct NestingScratch {
    std::string bytes;
    size_t position = 0;
    int writesBefore = 0; // of the buffer, before the other page's turn
    std::function<void()> otherPage;
};

ssize_t nestingWrite(void *cookie, const char *buffer, size_t size)
{
    NestingScratch &scratch = *static_cast<NestingScratch *>(cookie);
    // The count goes down only while the other page is still waiting. With 0 the page is written
    // before the first write; with 1 the first write leaves 0 and the second one starts it.
    if (scratch.otherPage && scratch.writesBefore-- == 0) {
        // The function is moved out and the member cleared before the call, so it runs once.
        // Clearing is needed because a moved-from std::function need not be empty.
        const std::function<void()> otherPage = std::move(scratch.otherPage);
        scratch.otherPage = nullptr;
        otherPage();
    }
    // Grows the memory only when the write goes past its end, so a write in the middle keeps what
    // follows it.
    if (scratch.bytes.size() < scratch.position + size)
        scratch.bytes.resize(scratch.position + size);
    scratch.bytes.replace(scratch.position, size, buffer, size);
    scratch.position += size;
    return static_cast<ssize_t>(size);
}

ssize_t nestingRead(void *cookie, char *buffer, size_t size)
{
    NestingScratch &scratch = *static_cast<NestingScratch *>(cookie);
    // Gives at most what is left: with 10 bytes and position 8, a request for 100 gives 2. At the
    // end the count is 0, which stdio takes as the end of the file.
    const size_t count =
        std::min(size, scratch.bytes.size() -
                           std::min(scratch.position, scratch.bytes.size()));
    scratch.bytes.copy(buffer, count, scratch.position);
    scratch.position += count;
    return static_cast<ssize_t>(count);
}

int nestingSeek(void *cookie, off64_t *offset, int whence)
{
    NestingScratch &scratch = *static_cast<NestingScratch *>(cookie);
    // What is neither SEEK_SET nor SEEK_CUR counts from the end of the bytes.
    const off64_t base = whence == SEEK_SET ? 0
                         : whence == SEEK_CUR
                             ? static_cast<off64_t>(scratch.position)
                             : static_cast<off64_t>(scratch.bytes.size());
    // A place before the start is refused while the position is still unchanged.
    if (base + *offset < 0)
        return -1;
    // The new position is also handed back through offset, as fopencookie requires of a seek
    // function.
    scratch.position = static_cast<size_t>(base + *offset);
    *offset = static_cast<off64_t>(scratch.position);
    return 0;
}

// The scratch file the outer page's opener hands out.
NestingScratch *outerScratch = nullptr;

// Ignores the name it is given and opens the scratch that outerScratch points to. That pointer
// must be set before the path runs, and the scratch must outlive the stream.
FILE *openNestingScratch(const std::string &)
{
    // There is no close function: the scratch belongs to the test, and closing the stream must not
    // free it.
    const cookie_io_functions_t functions = {nestingRead, nestingWrite,
                                             nestingSeek, nullptr};
    return fopencookie(outerScratch, "w+", functions);
}

// The image is only borrowed, so the Image that owns it must live as long as the page is used.
struct PageToWrite {
    const char *name;
    ForegroundPath path;
    FIBITMAP *image;
};

// output.sep of a page written by its own writer in a fresh folder.
std::string writtenAlone(const PageToWrite &page)
{
    // Uses the ordinary scratch file, so the result is a reference that no other page has
    // interrupted.
    return separatedFileOfPath(page.path, page.image, smallBackground(), 0);
}

// Pages of random runs, mostly a pixel or two long: more runs than the
// scratch buffer holds, so that it goes out twice.
constexpr unsigned pageWidth = 301;
// With five colours drawn pixel by pixel, about four fifths of the 120400 pixels start a run,
// which makes some 96000 runs of four bytes each.
constexpr unsigned pageHeight = 400;

// The blue value is the same in the whole page and differs between the two color pages, so a
// palette entry that strayed from one to the other would be seen.
Image colorPage(unsigned seed, BYTE blue)
{
    std::mt19937 random(seed);
    Image image(newColor(pageWidth, pageHeight));
    for (unsigned y = 0; y < pageHeight; ++y)
        for (unsigned x = 0; x < pageWidth; ++x) {
            const BYTE c = static_cast<BYTE>(random() % 5 * 60);
            setColor(image.get(), x, y, c, 255 - c, blue);
        }
    return image;
}

// The levels are 0, 41, 82, 123, 164 and 205. None is 255, so each pixel takes part in the
// palette. Both gray pages draw from the same levels; their seeds make the pixels differ.
Image grayPage(unsigned seed)
{
    std::mt19937 random(seed);
    Image image(newGray(pageWidth, pageHeight));
    for (unsigned y = 0; y < pageHeight; ++y)
        for (unsigned x = 0; x < pageWidth; ++x)
            setIndex(image.get(), x, y, static_cast<BYTE>(random() % 6 * 41));
    return image;
}

// Two writers in one process, the second page written whole while the
// first is half-way, early or late: each file is byte for byte the one its
// page gives written alone.
TEST(TwoWriters, PagesWrittenInsideEachOtherComeOutAsAlone)
{
    Image colors = colorPage(11, 9);
    Image otherColors = colorPage(12, 77);
    Image grays = grayPage(13);
    Image otherGrays = grayPage(15);
    std::vector<uint8_t> black;
    std::mt19937 random(14);
    Image bitonal =
        randomBitonal({pageWidth, pageHeight}, FIC_MINISWHITE, random, &black);
    const PageToWrite color = {"color", encodeColor, colors.get()};
    const PageToWrite otherColor = {"other color", encodeColor,
                                    otherColors.get()};
    const PageToWrite gray = {"gray", encodeGray, grays.get()};
    const PageToWrite otherGray = {"other gray", encodeGray, otherGrays.get()};
    const PageToWrite bitonalPage = {"bitonal", encodeBitonal, bitonal.get()};
    // These are values for writesBefore: the inner page is written before the first or before the
    // second write of the outer page's scratch.
    const int early = 0, late = 1;
    const struct {
        PageToWrite outer;
        PageToWrite inner;
        int writesBefore;
    } pairs[] = {{color, otherColor, early}, {color, otherColor, late},
                 {color, gray, late},        {gray, color, early},
                 {gray, otherGray, early},   {gray, otherGray, late},
                 {gray, bitonalPage, late}};
    for (const auto &pair : pairs) {
        SCOPED_TRACE(std::string(pair.outer.name) + " around " +
                     pair.inner.name +
                     (pair.writesBefore == early ? ", early" : ", late"));
        WorkDir outerDir, innerDir;
        PathFiles outerFiles = folderFiles(outerDir.path);
        // Only the scratch of the outer page is replaced, and this must happen before the writer
        // is made from these files.
        outerFiles.openScratch = openNestingScratch;
        const std::unique_ptr<SeparatedWriter> outer =
            makeSeparatedWriter(outerFiles);
        // The inner writer is made before the outer page begins, so both writers exist side by
        // side the whole time.
        const std::unique_ptr<SeparatedWriter> inner = writerIn(innerDir.path);
        ASSERT_NE(outer, nullptr);
        ASSERT_NE(inner, nullptr);
        NestingScratch scratch;
        scratch.writesBefore = pair.writesBefore;
        // Stays false if the scratch never sees the write that gives the other page its turn. The
        // check below then fails instead of passing a test in which nothing was nested.
        bool innerWritten = false;
        scratch.otherPage = [&] {
            innerWritten = !failed(pair.inner.path(
                pair.inner.image, smallBackground().release(), 0, inner.get()));
        };
        // Set just for this call, in which the opener reads it, and cleared afterwards because the
        // scratch ends with this round of the loop.
        outerScratch = &scratch;
        const WriteOutcome outcome = pair.outer.path(
            pair.outer.image, smallBackground().release(), 0, outer.get());
        outerScratch = nullptr;
        EXPECT_FALSE(failed(outcome)) << "fault " << outcome.fault;
        EXPECT_TRUE(innerWritten);
        EXPECT_TRUE(readFile(outerDir.file("output.sep")) ==
                    writtenAlone(pair.outer));
        EXPECT_TRUE(readFile(innerDir.file("output.sep")) ==
                    writtenAlone(pair.inner));
    }
}

} // namespace
