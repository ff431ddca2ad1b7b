// Backgrounds of every sample type the library loads (16 and 32 bits,
// signed, floating-point, complex, 48-bit and floating-point colour) come
// out at 8 bits a channel.
#include "support/scan_inputs.h"
#include "support/sep_decoder.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>

namespace
{

// ---- backgrounds of every sample type --------------------------------------

// 16 x 16 pixels, level y * 16 + x: every level from 0 to 255 once, so a
// linear scale from the darkest to the lightest keeps each level.
constexpr unsigned rampSide = 16;

unsigned rampLevel(unsigned x, unsigned y)
{
    return y * rampSide + x;
}

// A ramp of samples of type: the pixel of each level holds
// sampleOf(level).  Rows go into the library's bottom-up storage, levels
// count from the top.
template <typename Sample, typename SampleOf>
FIBITMAP *drawRamp(FREE_IMAGE_TYPE type, SampleOf sampleOf)
{
    FIBITMAP *image = FreeImage_AllocateT(type, rampSide, rampSide);
    for (unsigned y = 0; y < rampSide; ++y) {
        Sample *row = reinterpret_cast<Sample *>(
            FreeImage_GetScanLine(image, rampSide - 1 - y));
        for (unsigned x = 0; x < rampSide; ++x)
            row[x] = sampleOf(rampLevel(x, y));
    }
    return image;
}

FIBITMAP *grayRamp16()
{
    return drawRamp<uint16_t>(FIT_UINT16, [](unsigned level) {
        return static_cast<uint16_t>(level * 257);
    });
}

std::array<BYTE, 3> colorOfLevel(unsigned level)
{
    return {static_cast<BYTE>(level), static_cast<BYTE>(255 - level),
            static_cast<BYTE>(level * 7)};
}

FIBITMAP *colorRamp48()
{
    return drawRamp<FIRGB16>(FIT_RGB16, [](unsigned level) {
        const std::array<BYTE, 3> color = colorOfLevel(level);
        return FIRGB16{static_cast<WORD>(color[0] * 257),
                       static_cast<WORD>(color[1] * 257),
                       static_cast<WORD>(color[2] * 257)};
    });
}

FIBITMAP *grayRampFloat()
{
    return drawRamp<float>(FIT_FLOAT,
                           [](unsigned level) { return level / 255.0f; });
}

// The colours of colorOfLevel as 0..1 floats, with an alpha channel for
// the type that has one.
FIBITMAP *colorRampFloat()
{
    return drawRamp<FIRGBF>(FIT_RGBF, [](unsigned level) {
        const std::array<BYTE, 3> color = colorOfLevel(level);
        return FIRGBF{color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f};
    });
}

FIBITMAP *colorRampFloatAlpha()
{
    return drawRamp<FIRGBAF>(FIT_RGBAF, [](unsigned level) {
        const std::array<BYTE, 3> color = colorOfLevel(level);
        return FIRGBAF{color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f,
                       level / 255.0f};
    });
}

// Floating-point colour beyond 0..1 is clamped channel by channel, and
// not-a-number is black, as for one-channel floats.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
struct FloatColorLevel {
    FIRGBF sample;
    std::array<BYTE, 3> shown;
};
constexpr FloatColorLevel floatColors[] = {
    {{-0.5f, 2.0f, 0.5f}, {0, 255, 128}},
    {{notANumber, 1.0f, 0.25f}, {0, 255, 64}},
    {{0.75f, 0.0f, 100.0f}, {191, 0, 255}},
};

FIBITMAP *floatColorPattern()
{
    return drawRamp<FIRGBF>(FIT_RGBF, [](unsigned level) {
        return floatColors[level % std::size(floatColors)].sample;
    });
}

std::array<BYTE, 3> floatColorOfLevel(unsigned level)
{
    return floatColors[level % std::size(floatColors)].shown;
}

enum class Expected { gray, color };
// Samples of one type in a repeating pattern, each with the gray level it
// must come out as.  None spans its type's whole range, so stretching each
// picture from its own darkest to its own lightest value changes them all.
template <typename Sample> struct SampleLevel {
    Sample sample;
    BYTE level;
};

constexpr SampleLevel<uint16_t> flat16[] = {{0x8000, 128}};
constexpr SampleLevel<int16_t> signed16[] = {
    {0, 128}, {-16384, 64}, {16383, 191}, {-32768, 0}, {100, 128}};
constexpr SampleLevel<uint32_t> unsigned32[] = {
    {0x80000000u, 128}, {0x40FFFFFFu, 64}, {0xBFFFFFFFu, 191}};
constexpr SampleLevel<int32_t> signed32[] = {
    {0, 128}, {-0x40000000, 64}, {0x3FFFFFFF, 191}};
// Within 0..1 rounded, beyond it clamped, not-a-number black.
constexpr SampleLevel<float> floats[] = {
    {0.25f, 64},
    {0.5f, 128},
    {-1.0f, 0},
    {3.0f, 255},
    {std::numeric_limits<float>::quiet_NaN(), 0}};
constexpr SampleLevel<double> doubles[] = {{0.25, 64}, {0.75, 191}};
// The magnitude, as a float.
constexpr SampleLevel<FICOMPLEX> complexes[] = {{{0.3, 0.4}, 128},
                                                {{-0.15, 0.2}, 64}};

// The ramp whose levels repeat the samples of pattern, and the gray level
// the sample of each level must come out as.
template <FREE_IMAGE_TYPE type, const auto &pattern> FIBITMAP *drawPattern()
{
    return drawRamp<decltype(pattern[0].sample)>(type, [](unsigned level) {
        return pattern[level % std::size(pattern)].sample;
    });
}

template <const auto &pattern> unsigned patternLevel(unsigned level)
{
    return pattern[level % std::size(pattern)].level;
}

// 16-bit gray over a quarter to three quarters of its range: 64..184.
unsigned halfRangeLevel(unsigned level)
{
    return 64 + level * 120 / 255;
}

FIBITMAP *halfRange16()
{
    return drawRamp<uint16_t>(FIT_UINT16, [](unsigned level) {
        return static_cast<uint16_t>(halfRangeLevel(level) << 8);
    });
}

unsigned sameLevel(unsigned level)
{
    return level;
}

TEST(Background, EverySampleTypeComesOutAt8BitsAChannel)
{
    struct Case {
        const char *what;
        FIBITMAP *(*draw)();
        const char *name;
        FREE_IMAGE_TYPE loadedType;
        Expected expected;
        unsigned (*grayOfLevel)(unsigned level); // for Expected::gray
        std::array<BYTE, 3> (*colorOf)(unsigned level) = colorOfLevel;
        const char *libraryNote = nullptr; // the one block the run shows
    };
    const Case cases[] = {
        {"16-bit gray", grayRamp16, "back.png", FIT_UINT16, Expected::gray,
         sameLevel},
        {"16-bit gray, flat 0x8000", drawPattern<FIT_UINT16, flat16>,
         "back.png", FIT_UINT16, Expected::gray, patternLevel<flat16>},
        {"16-bit gray, 0x4000 to 0xB800", halfRange16, "back.tif", FIT_UINT16,
         Expected::gray, halfRangeLevel},
        {"16-bit signed gray", drawPattern<FIT_INT16, signed16>, "back.tif",
         FIT_INT16, Expected::gray, patternLevel<signed16>},
        {"32-bit gray", drawPattern<FIT_UINT32, unsigned32>, "back.tif",
         FIT_UINT32, Expected::gray, patternLevel<unsigned32>},
        {"32-bit signed gray", drawPattern<FIT_INT32, signed32>, "back.tif",
         FIT_INT32, Expected::gray, patternLevel<signed32>},
        {"48-bit colour", colorRamp48, "back.png", FIT_RGB16, Expected::color,
         nullptr},
        {"floating-point gray", grayRampFloat, "back.tif", FIT_FLOAT,
         Expected::gray, sameLevel},
        {"floating-point gray, partly out of range",
         drawPattern<FIT_FLOAT, floats>, "back.tif", FIT_FLOAT, Expected::gray,
         patternLevel<floats>},
        {"double gray", drawPattern<FIT_DOUBLE, doubles>, "back.tif",
         FIT_DOUBLE, Expected::gray, patternLevel<doubles>},
        {"complex", drawPattern<FIT_COMPLEX, complexes>, "back.tif",
         FIT_COMPLEX, Expected::gray, patternLevel<complexes>},
        {"floating-point colour", colorRampFloat, "back.tif", FIT_RGBF,
         Expected::color, nullptr},
        // The library writes the alpha channel without saying what it is,
        // which the TIFF library notes when it reads it back.
        {"floating-point colour with alpha", colorRampFloatAlpha, "back.tif",
         FIT_RGBAF, Expected::color, nullptr, colorOfLevel,
         "Defining non-color channels as ExtraSamples"},
        {"floating-point colour, partly out of range", floatColorPattern,
         "back.tif", FIT_RGBF, Expected::color, nullptr, floatColorOfLevel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeFakeEncoder(dir);
        // The page's own size: no factor, so the background keeps its
        // pixels as they are.
        Image page(whitePage(rampSide, rampSide));
        ASSERT_FALSE(
            saveImage(page.get(), dir.path, "page.png", FIF_PNG).empty());
        Image back(c.draw());
        const std::string path =
            saveImage(back.get(), dir.path, c.name, formatOfName(c.name));
        ASSERT_FALSE(path.empty());
        Image stored(FreeImage_Load(formatOfName(c.name), path.c_str(),
                                    FIF_LOAD_NOPIXELS));
        ASSERT_EQ(FreeImage_GetImageType(stored.get()), c.loadedType);

        const ToolRun run = runTool(dir, {"page.png", c.name});
        if (c.libraryNote == nullptr)
            EXPECT_EQ(run.out, "");
        else
            EXPECT_NE(run.out.find(c.libraryNote), std::string::npos)
                << run.out;
        EXPECT_EQ(run.err, "");
        ASSERT_EQ(run.status, 0);
        const DecodedSeparated file =
            decodeSeparated(readFile(dir.file("output.sep")));
        ASSERT_TRUE(file.ok) << file.error;
        ASSERT_EQ(file.backgroundWidth, rampSide);
        ASSERT_EQ(file.backgroundHeight, rampSide);
        for (unsigned y = 0; y < rampSide; ++y)
            for (unsigned x = 0; x < rampSide; ++x) {
                const unsigned level = rampLevel(x, y);
                const BYTE *pixel = &file.backgroundRgb[(y * rampSide + x) * 3];
                const std::array<BYTE, 3> shown = {pixel[0], pixel[1],
                                                   pixel[2]};
                if (c.expected == Expected::gray) {
                    const BYTE byte = static_cast<BYTE>(c.grayOfLevel(level));
                    EXPECT_EQ(shown, (std::array<BYTE, 3>{byte, byte, byte}))
                        << "level " << level;
                } else {
                    EXPECT_EQ(shown, c.colorOf(level)) << "level " << level;
                }
            }
    }
}

} // namespace
