// What real scans and odd files do to the whole tool: files whose headers
// declare sizes no page can have, refused before the library allocates their
// pixels, with the peak memory of each run measured under a limit; the
// accurate JPEG decoding of foregrounds; backgrounds of every sample type;
// 1-bit colour palettes in either order; and the one line a crash inside
// the image library leaves.
#include "app/declared_size.h"
#include "app/foreground_paths.h"
#include "app/image_loading.h"
#include "support/crafted_images.h"
#include "support/sep_decoder.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <sys/resource.h>

namespace
{

// ---- peak memory under a limit ---------------------------------------------

// Room for the largest page accepted below (2^30 pixels of 1 bit: 128 MiB)
// and its background, not for what the refused files declare.
constexpr unsigned long memoryLimitMb = 512;
constexpr char peakFileName[] = "peak-kib.txt";

// The address-space limit peak_memory sets on the tool: none under
// AddressSanitizer, whose allocator limit fails the same allocations; that
// limit reaches the tool through peak_memory in ASAN_OPTIONS.
unsigned long addressSpaceLimitMb()
{
    static const bool sanitized = limitSanitizerAllocations(memoryLimitMb);
    return sanitized ? 0 : memoryLimitMb;
}

struct MeasuredRun {
    ToolRun run;
    long peakKib;
};

// The tool under the memory limit, started by peak_memory, which keeps its
// peak resident memory (KiB) in peak-kib.txt.
MeasuredRun runMeasured(const WorkDir &dir,
                        const std::vector<std::string> &args)
{
    std::vector<std::string> measured = {std::to_string(addressSpaceLimitMb()),
                                         peakFileName, TWOPLY_BINARY};
    measured.insert(measured.end(), args.begin(), args.end());
    MeasuredRun run;
    run.run = runProgram(dir, TWOPLY_PEAK_MEMORY, measured);
    run.peakKib = atol(readFile(dir.file(peakFileName)).c_str());
    return run;
}

// ---- the inputs ------------------------------------------------------------

std::string tooManyPixels(const std::string &name, unsigned width,
                          unsigned height)
{
    return "File \"" + name + "\" is " + std::to_string(width) + " x " +
           std::to_string(height) +
           " pixels: more than the 1073741824 pixels an image may have.\n";
}

std::string pastPageSide(const std::string &name, unsigned width,
                         unsigned height)
{
    return "File \"" + name + "\" is " + std::to_string(width) + " x " +
           std::to_string(height) +
           " pixels: a DjVu page is at most 65535 pixels wide and 65535 "
           "pixels tall.\n";
}

// All white: a page of any size compresses to almost nothing.
FIBITMAP *whitePage(unsigned width, unsigned height)
{
    return newBitonal(width, height, true);
}

// ---- sizes declared and sizes loaded ---------------------------------------

// The peak of a refused run may exceed that of a small accepted run by no
// more than this: nothing of the declared pixels is allocated.
constexpr long refusedExtraKib = 8 * 1024;
// An accepted run may take its pixels and this much besides: the reduced
// background and its PPM copy (44 MiB for a 2^30-pixel page), and under
// AddressSanitizer the freed blocks it holds back to catch late uses.
#if defined(__SANITIZE_ADDRESS__)
constexpr long acceptedExtraKib = 160 * 1024;
#else
constexpr long acceptedExtraKib = 96 * 1024;
#endif

struct SizeCase {
    const char *what;
    std::string name;
    std::string (*crafted)(); // the file's bytes, or
    FIBITMAP *(*draw)();      // an image saved in the format of name
    bool asForeground;
    std::string message; // the line that ends standard output if refused
    long pixelKib;       // what an accepted foreground's pixels take
};

FREE_IMAGE_FORMAT formatOfName(const std::string &name)
{
    return FreeImage_GetFIFFromFilename(name.c_str());
}

TEST(DeclaredSize, RefusedBeforeThePixelsAreAllocated)
{
    const SizeCase cases[] = {
        {"TIFF of 1073741824 x 32", "huge.tif",
         [] { return craftedTiff(1u << 30, 32); }, nullptr, true,
         tooManyPixels("huge.tif", 1u << 30, 32), 0},
        {"TIFF of 1073741824 x 32 behind", "huge.tif",
         [] { return craftedTiff(1u << 30, 32); }, nullptr, false,
         tooManyPixels("huge.tif", 1u << 30, 32), 0},
        {"BMP of 40000 x 40000, top-down", "huge.bmp",
         [] { return craftedBmp(40000, -40000); }, nullptr, true,
         tooManyPixels("huge.bmp", 40000, 40000), 0},
        {"BMP of 65536 x 16385 behind", "huge.bmp",
         [] { return craftedBmp(65536, 16385); }, nullptr, false,
         tooManyPixels("huge.bmp", 65536, 16385), 0},
        {"PNG of 2^30 + 1 pixels", "odd.png",
         [] { return craftedPng(33025, 32513); }, nullptr, true,
         tooManyPixels("odd.png", 33025, 32513), 0},
        {"PNG of 2^30 + 1 pixels behind", "odd.png",
         [] { return craftedPng(33025, 32513); }, nullptr, false,
         tooManyPixels("odd.png", 33025, 32513), 0},
        {"PNG of 2^30 pixels", "square.png", nullptr,
         [] { return whitePage(32768, 32768); }, true, "", 128 * 1024},
        {"PNG 65536 wide", "wide.png", [] { return craftedPng(65536, 1); },
         nullptr, true, pastPageSide("wide.png", 65536, 1), 0},
        {"TIFF 65536 tall", "tall.tif", [] { return craftedTiff(1, 65536); },
         nullptr, true, pastPageSide("tall.tif", 1, 65536), 0},
        {"PNG 65535 wide", "wide.png", nullptr,
         [] { return whitePage(65535, 1); }, true, "", 0},
        // Only a page is held to 16-bit sides; a background is resized.
        {"PNG 65536 wide behind", "wide.png", nullptr,
         [] { return whitePage(65536, 1); }, false, "", 0},
        // Their plugins read no header alone: the tool's own readers do.
        {"GIF of 65535 x 65535", "huge.gif",
         [] { return craftedGif(8, 8, 65535, 65535); }, nullptr, true,
         tooManyPixels("huge.gif", 65535, 65535), 0},
        {"GIF of 2^30 + 1 pixels behind", "odd.gif",
         [] { return craftedGif(33025, 32513, 33025, 32513); }, nullptr, false,
         tooManyPixels("odd.gif", 33025, 32513), 0},
        {"GIF screen of 65535 x 65535 over a small image", "screen.gif",
         [] { return craftedGif(65535, 65535, 8, 8); }, nullptr, true,
         tooManyPixels("screen.gif", 65535, 65535), 0},
        {"GIF 65535 wide", "wide.gif",
         [] { return craftedGif(65535, 1, 65535, 1); }, nullptr, true, "", 0},
        {"WBMP of 65535 x 65535", "huge.wbmp",
         [] { return craftedWbmp(65535, 65535); }, nullptr, true,
         tooManyPixels("huge.wbmp", 65535, 65535), 0},
        {"WBMP of 2^30 + 1 pixels behind", "odd.wbmp",
         [] { return craftedWbmp(33025, 32513); }, nullptr, false,
         tooManyPixels("odd.wbmp", 33025, 32513), 0},
        {"WBMP of 2^30 pixels", "square.wbmp",
         [] { return craftedWbmp(32768, 32768); }, nullptr, true, "",
         128 * 1024},
        {"WBMP 65535 wide", "wide.wbmp", [] { return craftedWbmp(65535, 1); },
         nullptr, true, "", 0},
        {"DDS of 65535 x 65535", "huge.dds",
         [] { return craftedDds(65535, 65535); }, nullptr, true,
         tooManyPixels("huge.dds", 65535, 65535), 0},
        {"DDS 65536 wide", "wide.dds", [] { return craftedDds(65536, 1); },
         nullptr, true, pastPageSide("wide.dds", 65536, 1), 0},
        {"SGI of 65535 x 65535 behind", "huge.sgi",
         [] { return craftedSgi(65535, 65535); }, nullptr, false,
         tooManyPixels("huge.sgi", 65535, 65535), 0},
        {"IFF of 65535 x 65535", "huge.iff",
         [] { return craftedIff(65535, 65535); }, nullptr, true,
         tooManyPixels("huge.iff", 65535, 65535), 0},
        {"MNG of 65535 x 65535", "huge.mng",
         [] { return craftedMng(65535, 65535); }, nullptr, true,
         tooManyPixels("huge.mng", 65535, 65535), 0},
        {"J2K of 2^30 + 1 pixels", "odd.j2k",
         [] { return craftedJ2k(33025, 32513); }, nullptr, true,
         tooManyPixels("odd.j2k", 33025, 32513), 0},
        {"JP2 of 65536 x 1", "wide.jp2", [] { return craftedJp2(65536, 1); },
         nullptr, true, pastPageSide("wide.jp2", 65536, 1), 0},
        // The library would wait forever for the end of its extension bytes.
        {"WBMP cut short in its header", "cut.wbmp",
         [] { return std::string("\x00\x80\x80", 3); }, nullptr, true,
         notReadable("cut.wbmp"), 0},
    };

    WorkDir baselineDir;
    writeUsualInputs(baselineDir);
    writeStandInEncoder(baselineDir);
    const MeasuredRun baseline =
        runMeasured(baselineDir, {"page.png", "back.png", "12"});
    ASSERT_EQ(baseline.run.status, 0) << baseline.run.out << baseline.run.err;
    ASSERT_GT(baseline.peakKib, 0);

    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeUsualInputs(dir);
        writeStandInEncoder(dir);
        if (c.crafted != nullptr) {
            writeFile(dir.file(c.name), c.crafted());
        } else {
            Image image(c.draw());
            ASSERT_FALSE(
                saveImage(image.get(), dir.path, c.name, formatOfName(c.name))
                    .empty());
        }
        const std::string foreground = c.asForeground ? c.name : "page.png";
        const std::string background = c.asForeground ? "back.png" : c.name;
        const MeasuredRun measured =
            runMeasured(dir, {foreground, background, "12"});
        const ToolRun &run = measured.run;
        ASSERT_FALSE(run.signaled) << "ended by signal " << run.status - 128;
        EXPECT_EQ(run.err, "");
        std::cout << "  " << c.what << ": peak " << measured.peakKib
                  << " KiB (a small page: " << baseline.peakKib << " KiB)\n";
        if (!c.message.empty()) {
            expectRefusedLoad(dir, run, c.message);
            EXPECT_LE(measured.peakKib, baseline.peakKib + refusedExtraKib);
            continue;
        }
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_FALSE(encoderArguments(dir).empty());
        EXPECT_LE(measured.peakKib,
                  baseline.peakKib + c.pixelKib + acceptedExtraKib);
        // The header says the size; a 2^30-pixel page is not decoded here.
        Image loaded(FreeImage_Load(formatOfName(foreground),
                                    dir.file(foreground).c_str(),
                                    FIF_LOAD_NOPIXELS));
        const std::string header =
            "R4\n" + std::to_string(FreeImage_GetWidth(loaded.get())) + " " +
            std::to_string(FreeImage_GetHeight(loaded.get())) + "\n";
        EXPECT_EQ(readFile(dir.file("output.sep")).substr(0, header.size()),
                  header);
    }
}

// The sizes the readers find, against what the library loads from the same
// bytes: extension blocks before a GIF's image, WBMP widths past 16 bits
// (which the library wraps), headers cut short or of other kinds.
TEST(DeclaredSize, TheReadersSeeWhatTheLibraryLoads)
{
    const auto savedBy = [](FREE_IMAGE_FORMAT format) {
        Image image(format == FIF_GIF ? newGray(37, 11)
                                      : newBitonal(37, 11, false));
        return encodeThroughFile(image.get(), format);
    };
    const std::string gif = craftedGif(20, 30, 9, 5);
    // After the header, the screen and the global table of two colours.
    const std::string extended =
        gif.substr(0, 19) + std::string("\x21\xfe\x05hello\x00", 9) +
        std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19) +
        gif.substr(19);
    struct Case {
        const char *what;
        std::string bytes;
        FREE_IMAGE_FORMAT format;
        DeclaredSizeRead read;
        std::vector<std::array<unsigned, 2>> sizes;
        bool loads;
    };
    const Case cases[] = {
        {"a GIF the library wrote",
         savedBy(FIF_GIF),
         FIF_GIF,
         sizesRead,
         {{37, 11}, {37, 11}},
         true},
        {"a GIF screen and a smaller image",
         gif,
         FIF_GIF,
         sizesRead,
         {{20, 30}, {9, 5}},
         true},
        {"extension blocks before the image",
         extended,
         FIF_GIF,
         sizesRead,
         {{20, 30}, {9, 5}},
         true},
        {"a GIF without an image",
         gif.substr(0, 19) + ";",
         FIF_GIF,
         sizesRead,
         {{20, 30}},
         false},
        {"a GIF screen cut short",
         gif.substr(0, 12),
         FIF_GIF,
         fileUnreadable,
         {},
         false},
        {"not a GIF",
         "GIF90a" + gif.substr(6),
         FIF_GIF,
         fileUnreadable,
         {},
         false},
        {"a WBMP the library wrote",
         savedBy(FIF_WBMP),
         FIF_WBMP,
         sizesRead,
         {{37, 11}},
         true},
        {"WBMP extension bytes",
         std::string("\x00\x80\x01\x01\x09\x05", 6) + std::string(10, '\xff'),
         FIF_WBMP,
         fileUnreadable,
         {},
         false},
        {"a WBMP width past 16 bits",
         craftedWbmp(65536 + 9, 5),
         FIF_WBMP,
         sizesRead,
         {{9, 5}},
         true},
        {"a WBMP of another type",
         std::string("\x01\x00\x09\x05\xff", 5),
         FIF_WBMP,
         fileUnreadable,
         {},
         false},
        {"a WBMP height cut short",
         std::string("\x00\x00\x09\x85", 4),
         FIF_WBMP,
         fileUnreadable,
         {},
         false},
        {"a DDS surface", craftedDds(9, 5), FIF_DDS, sizesRead, {{9, 5}}, true},
        {"an SGI image", craftedSgi(9, 5), FIF_SGI, sizesRead, {{9, 5}}, true},
        {"an IFF bitmap", craftedIff(9, 5), FIF_IFF, sizesRead, {{9, 5}}, true},
        {"an MNG frame and its image",
         craftedMng(8, 1),
         FIF_MNG,
         sizesRead,
         {{8, 1}, {8, 1}},
         true},
        {"a JPEG 2000 codestream",
         craftedJ2k(9, 5),
         FIF_J2K,
         sizesRead,
         {{9, 5}},
         true},
        {"a JP2 file", craftedJp2(9, 5), FIF_JP2, sizesRead, {{9, 5}}, true},
        {"a codestream cut short",
         craftedJ2k(9, 5).substr(0, 20),
         FIF_J2K,
         fileUnreadable,
         {},
         false},
        {"a format without a reader",
         craftedPng(3, 2),
         FIF_PNG,
         sizesNotKnown,
         {},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        WorkDir dir;
        const std::string path = dir.file("file");
        writeFile(path, c.bytes);
        FILE *file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        DeclaredSizes sizes{};
        const DeclaredSizeRead read = readDeclaredSizes(c.format, file, &sizes);
        fclose(file);
        EXPECT_EQ(read, c.read);
        std::vector<std::array<unsigned, 2>> found;
        for (unsigned i = 0; i < sizes.count; ++i)
            found.push_back({sizes.width[i], sizes.height[i]});
        EXPECT_EQ(found, c.sizes);
        if (!c.loads || c.sizes.empty())
            continue;
        Image loaded(FreeImage_Load(c.format, path.c_str(), 0));
        ASSERT_TRUE(loaded);
        EXPECT_EQ((std::array<unsigned, 2>{FreeImage_GetWidth(loaded.get()),
                                           FreeImage_GetHeight(loaded.get())}),
                  c.sizes.back());
    }
}

// The declared size is read before the full load; what the library says
// about the file must still appear once, not once for each reading.
TEST(DeclaredSize, TheLibrarysWarningsAppearOnce)
{
    WorkDir dir;
    writeUsualInputs(dir);
    writeStandInEncoder(dir);
    // Its strip is shorter than its 200 x 8 pixels need: the TIFF library
    // warns while the header is read, and the pixels are not all there.
    writeFile(dir.file("short.tif"), craftedTiff(200, 8));
    const ToolRun run = runTool(dir, {"short.tif", "back.png", "12"});
    expectRefusedLoad(dir, run, dataMissingLine("short.tif"));
    const std::string warning = "Bogus \"StripByteCounts\"";
    const size_t first = run.out.find(warning);
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(warning, first + 1), std::string::npos) << run.out;
}

// ---- the background sizes the encoder takes ---------------------------------

// A separated file of a blank 25 x 13 page and a gray background of the
// given size, written byte by byte.
std::string blankPageOver(unsigned backgroundWidth, unsigned backgroundHeight)
{
    std::string bytes = "R4\n25 13\n" + std::string(13, '\x19');
    bytes += "P6\n" + std::to_string(backgroundWidth) + " " +
             std::to_string(backgroundHeight) + "\n255\n";
    bytes += std::string(backgroundWidth * backgroundHeight * 3, '\x80');
    return bytes;
}

// Without a factor the tool refuses exactly the backgrounds the real encoder
// would refuse after it: every size each reduction from 1 to 13 gives, and
// its neighbours, given to csepdjvu.
TEST(BackgroundSize, TheToolTakesWhatTheEncoderTakes)
{
    if (missingProgram({"csepdjvu"}))
        GTEST_SKIP() << "csepdjvu is not installed";
    int accepted = 0;
    for (unsigned r = 1; r <= 13; ++r)
        for (int dw = -1; dw <= 1; ++dw)
            for (int dh = -1; dh <= 1; ++dh) {
                const unsigned width = (25 + r - 1) / r + dw;
                const unsigned height = (13 + r - 1) / r + dh;
                if (width == 0 || height == 0)
                    continue;
                SCOPED_TRACE(std::to_string(width) + " x " +
                             std::to_string(height));
                WorkDir dir;
                writeFile(dir.file("page.sep"), blankPageOver(width, height));
                const ToolRun run =
                    runProgram(dir, "csepdjvu", {"page.sep", "page.djvu"});
                const bool encoderTakesIt = run.status == 0;
                EXPECT_EQ(backgroundSizeFits(25, 13, width, height),
                          encoderTakesIt)
                    << run.err;
                accepted += encoderTakesIt;
            }
    EXPECT_GE(accepted, 10); // the sizes of r = 1 to 12, some shared
}

// ---- foreground JPEGs ------------------------------------------------------

// Lines of dark strokes on white paper, like a page of text.
FIBITMAP *drawTextPage(unsigned width, unsigned height)
{
    FIBITMAP *image = newGray(width, height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const unsigned line = y / 40, inLine = y % 40, inGlyph = x % 14;
            const bool stroke =
                inGlyph < 2 || (inGlyph >= 8 && inGlyph < 10) ||
                ((inLine / 2 == 5 || inLine / 2 == 13) && inGlyph < 10);
            const bool ink = inLine >= 10 && inLine < 28 && stroke &&
                             (x / 14 + line) % 5 != 0;
            setIndex(image, x, y, ink ? 30 : 255);
        }
    return image;
}

unsigned paperPixels(FIBITMAP *gray)
{
    unsigned count = 0;
    for (unsigned y = 0; y < FreeImage_GetHeight(gray); ++y) {
        const BYTE *row = FreeImage_GetScanLine(gray, y);
        for (unsigned x = 0; x < FreeImage_GetWidth(gray); ++x)
            count += row[x] == 255;
    }
    return count;
}

TEST(ForegroundJpeg, PaperIsWhatTheAccurateDecoderMakes255)
{
    constexpr unsigned width = 600, height = 400;
    WorkDir dir;
    writeUsualInputs(dir);
    writeStandInEncoder(dir);
    Image drawn(drawTextPage(width, height));
    const std::string path =
        saveImage(drawn.get(), dir.path, "letter.jpg", FIF_JPEG, 90);
    ASSERT_FALSE(path.empty());
    Image accurate(FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_ACCURATE));
    Image fast(FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_DEFAULT));
    ASSERT_TRUE(accurate && fast);
    ASSERT_EQ(FreeImage_GetBPP(accurate.get()), 8u);
    // The page tells the two decoders apart: the fast one turns more than
    // 1% of it from paper into 254s and the like.
    ASSERT_GT(paperPixels(accurate.get()),
              paperPixels(fast.get()) + width * height / 100);

    const ToolRun run = runTool(dir, {"letter.jpg", "back.png", "12"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.status, 0);
    const DecodedSeparated file =
        decodeSeparated(readFile(dir.file("output.sep")));
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_EQ(file.width, width);
    ASSERT_EQ(file.height, height);
    for (unsigned y = 0; y < height; ++y) {
        const BYTE *row = FreeImage_GetScanLine(accurate.get(), height - 1 - y);
        for (unsigned x = 0; x < width; ++x) {
            ASSERT_EQ(isPainted(file, x, y), row[x] != 255)
                << "pixel " << x << "," << y << " level " << int(row[x]);
            if (row[x] != 255) {
                ASSERT_EQ(paintedColor(file, x, y)[0], row[x]);
            }
        }
    }
}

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
        writeStandInEncoder(dir);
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

// ---- 1-bit colour palettes -------------------------------------------------

TEST(PaletteBitonal, TheDarkerEntryIsTheInkInEitherOrder)
{
    // The two colours of a well-known two-colour test image: yellow-green
    // paper, blue ink.
    const RGBQUAD paper = {0x22, 0xFF, 0xEE, 0};
    const RGBQUAD ink = {0xFF, 0x66, 0x22, 0};
    for (const bool inkFirst : {false, true}) {
        SCOPED_TRACE(inkFirst ? "ink is entry 0" : "ink is entry 1");
        WorkDir dir;
        writeUsualInputs(dir);
        writeStandInEncoder(dir);
        Image page(newBitonal(usualPageWidth, usualPageHeight, false));
        RGBQUAD *palette = FreeImage_GetPalette(page.get());
        palette[0] = inkFirst ? ink : paper;
        palette[1] = inkFirst ? paper : ink;
        const bool inkBit = !inkFirst;
        std::vector<uint8_t> black;
        for (unsigned y = 0; y < usualPageHeight; ++y)
            for (unsigned x = 0; x < usualPageWidth; ++x) {
                const bool bit = (x * 3 + y) % 4 == 0;
                setBit(page.get(), x, y, bit);
                black.push_back(bit == inkBit);
            }
        const std::string path =
            saveImage(page.get(), dir.path, "colours.png", FIF_PNG);
        ASSERT_FALSE(path.empty());
        Image stored(FreeImage_Load(FIF_PNG, path.c_str(), 0));
        ASSERT_EQ(FreeImage_GetColorType(stored.get()), FIC_PALETTE);

        const ToolRun run = runTool(dir, {"colours.png", "back.png", "2"});
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(run.status, 0);
        const DecodedSeparated file =
            decodeSeparated(readFile(dir.file("output.sep")));
        ASSERT_TRUE(file.ok) << file.error;
        ASSERT_TRUE(file.bitonal);
        EXPECT_TRUE(file.black == black);
    }
}

// A PNG whose palette holds one colour: the library fills in black as the
// second entry, which no pixel uses.  The page's one colour decides alone:
// ink when dark, paper when light, whatever the filler.
TEST(PaletteBitonal, OneColourPaletteIsInkWhenDark)
{
    struct Case {
        const char *what;
        unsigned char colour[3];
        bool ink;
    };
    const Case cases[] = {
        {"dark blue", {40, 40, 120}, true},
        {"dark gray", {100, 100, 100}, true},
        {"cream", {230, 230, 200}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeUsualInputs(dir);
        writeStandInEncoder(dir);
        const std::string png =
            craftedOneColourPng(usualPageWidth, usualPageHeight, c.colour);
        writeFile(dir.file("one.png"), png);
        Image stored(FreeImage_Load(FIF_PNG, dir.file("one.png").c_str(), 0));
        ASSERT_EQ(FreeImage_GetColorType(stored.get()), FIC_PALETTE);
        const RGBQUAD filler = FreeImage_GetPalette(stored.get())[1];
        ASSERT_EQ(filler.rgbRed | filler.rgbGreen | filler.rgbBlue, 0);

        const ToolRun run = runTool(dir, {"one.png", "back.png", "2"});
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(run.status, 0);
        const DecodedSeparated file =
            decodeSeparated(readFile(dir.file("output.sep")));
        ASSERT_TRUE(file.ok) << file.error;
        ASSERT_TRUE(file.bitonal);
        EXPECT_TRUE(file.black ==
                    std::vector<uint8_t>(usualPageWidth * usualPageHeight,
                                         c.ink ? 1 : 0));
    }
}

// ---- a crash inside the image library --------------------------------------

TEST(CrashReport, AFaultWhileAFileIsReadEndsWithOneLineAndStatusOne)
{
    struct Case {
        const char *how;
        const char *when;
        bool asForeground;
    };
    const Case cases[] = {
        {"segv", "header", true},  {"segv", "pixels", true},
        {"stack", "pixels", true}, {"bus", "pixels", true},
        {"ill", "pixels", true},   {"fpe", "pixels", true},
        {"abort", "pixels", true}, {"abort", "header", false},
        {"segv", "pixels", false},
    };
    const std::string name = "scan 01.fault";
    for (const Case &c : cases) {
        SCOPED_TRACE(
            std::string(c.how) + " while reading the " + c.when +
            (c.asForeground ? " of the foreground" : " of the background"));
        WorkDir dir;
        writeUsualInputs(dir);
        writeFile(dir.file(name),
                  std::string("TWOPLY-FAULT ") + c.when + " " + c.how + "\n");
        const ToolRun run = runProgram(dir, TWOPLY_CRASH_PROBE,
                                       {c.asForeground ? name : "page.png",
                                        c.asForeground ? "back.png" : name});
        EXPECT_FALSE(run.signaled) << "ended by signal " << run.status - 128;
        // An abort in the background's read may be the allocator finding
        // damage the foreground's read did: both are named.
        const bool both = !c.asForeground && strcmp(c.how, "abort") == 0;
        EXPECT_EQ(run.out, both ? "Files \"page.png\" and \"" + name +
                                      "\": the image library crashed on one "
                                      "of them.\n"
                                : crashLine(name));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
    }
}

// A 767-byte TGA file on which the image library itself crashes (its TGA
// reader reads past a heap block), found by fuzzing.  Whether the bad read
// faults depends on the heap's layout; in a fresh process it does, and the
// tool must then name the file in one line.  Should the library stop
// crashing on it, the file must still come to a defined end.
TEST(CrashReport, ARealFileTheLibraryCrashesOn)
{
    const std::string fixture = TWOPLY_TEST_DATA "/library-crash.tga";
    int crashes = 0;
    for (const bool asForeground : {true, false}) {
        SCOPED_TRACE(asForeground ? "as foreground" : "as background");
        WorkDir dir;
        writeUsualInputs(dir);
        writeStandInEncoder(dir);
        writeFile(dir.file("scan.tga"), readFile(fixture));
        const ToolRun run =
            runTool(dir, {asForeground ? "scan.tga" : "page.png",
                          asForeground ? "back.png" : "scan.tga", "12"});
        ASSERT_FALSE(run.signaled) << "ended by signal " << run.status - 128;
        ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status;
        if (run.out.find("crashed") == std::string::npos)
            continue;
        ++crashes;
        EXPECT_EQ(run.out, crashLine("scan.tga"));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
        expectNothingWritten(dir);
    }
    if (crashes == 0)
        GTEST_SKIP() << "the image library did not crash on the file";
}

// Once both images are in, the library still works on them (converting,
// resizing, releasing) and may only then find the heap damaged: the report
// stays armed and names both files, since either may have done it.
TEST(CrashReport, ArmedUntilTheLastLibraryCallNamingBothFiles)
{
    WorkDir dir;
    writeUsualInputs(dir);
    const ToolRun run =
        runProgram(dir, TWOPLY_CRASH_PROBE, {"page.png", "back.png", "after"});
    EXPECT_FALSE(run.signaled) << "ended by signal " << run.status - 128;
    EXPECT_EQ(run.out, "loaded\nFiles \"page.png\" and \"back.png\": the "
                       "image library crashed on one of them.\n");
    EXPECT_EQ(run.status, 1);
}

// A 9-component JPEG: the library allocates one byte a pixel for it and
// the decoder writes nine, past the end of the image, into the heap.  The
// allocator notices at some later allocation or release and aborts: as the
// file is read or, for a foreground, often only when the images are
// converted or released, which once ended the run by SIGABRT with no line
// at all.  An abort is the allocator's finding, which may come from any
// file read before, so once the foreground is in it names both files.
TEST(CrashReport, HeapDamageEndsWithALineNamingTheFile)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reports the overrun itself";
#endif
    for (const unsigned side : {16u, 64u, 300u})
        for (const bool asForeground : {true, false}) {
            SCOPED_TRACE(std::to_string(side) + " pixels square, as " +
                         (asForeground ? "foreground" : "background"));
            WorkDir dir;
            writeStandInEncoder(dir);
            Image page(whitePage(side, side));
            ASSERT_FALSE(
                saveImage(page.get(), dir.path, "page.png", FIF_PNG).empty());
            Image back(newColor(side, side));
            ASSERT_FALSE(
                saveImage(back.get(), dir.path, "back.png", FIF_PNG).empty());
            writeFile(dir.file("nine.jpg"), craftedJpeg(side, side, 9, 4));
            const ToolRun run =
                runTool(dir, {asForeground ? "nine.jpg" : "page.png",
                              asForeground ? "back.png" : "nine.jpg"});
            EXPECT_FALSE(run.signaled)
                << "ended by signal " << run.status - 128;
            // The foreground's damage found while it is read names it alone;
            // found later (in the background's read or once both are in) the
            // line names both, since either may have done it.
            const std::string both =
                std::string("Files \"") +
                (asForeground ? "nine.jpg" : "page.png") + "\" and \"" +
                (asForeground ? "back.png" : "nine.jpg") +
                "\": the image library crashed on one of them.\n";
            if (asForeground)
                EXPECT_TRUE(run.out == crashLine("nine.jpg") || run.out == both)
                    << run.out;
            else
                EXPECT_EQ(run.out, both);
            EXPECT_EQ(run.status, 1);
            EXPECT_FALSE(encoderRan(dir));
        }
}

// ---- bounds on a load ------------------------------------------------------

// A reader that asks for 64 GiB for an image declared 8 x 8 gets none of
// it: the load fails as an unreadable file, and the run ends at once.
TEST(LoadBounds, AnAllocationPastWhatTheSizeAllowsFailsTheLoad)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no address-space bound under AddressSanitizer";
#endif
    for (const bool asForeground : {true, false}) {
        SCOPED_TRACE(asForeground ? "as foreground" : "as background");
        WorkDir dir;
        writeUsualInputs(dir);
        writeFile(dir.file("hog.fault"), "TWOPLY-FAULT pixels hog\n");
        const ToolRun run =
            runProgram(dir, TWOPLY_CRASH_PROBE,
                       {asForeground ? "hog.fault" : "page.png",
                        asForeground ? "back.png" : "hog.fault"});
        EXPECT_EQ(run.out, notReadable("hog.fault"));
        EXPECT_EQ(run.status, 3); // the probe's failed load
    }
}

// A TIFF of 64 x 48 pixels in one tile of 65536 x 65536: the library would
// allocate and clear 4 GiB for the tile.  Under the bound it is refused at
// once and says so; the file fails as unreadable.
TEST(LoadBounds, AFileWhoseReaderAsksForGigabytesFailsWithoutThem)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no address-space bound under AddressSanitizer";
#endif
    for (const bool asForeground : {true, false}) {
        SCOPED_TRACE(asForeground ? "as foreground" : "as background");
        WorkDir dir;
        writeStandInEncoder(dir);
        Image page(whitePage(64, 48));
        ASSERT_FALSE(
            saveImage(page.get(), dir.path, "page.png", FIF_PNG).empty());
        writeFile(dir.file("tile.tif"), tiledTiff(64, 48, 65536));
        const std::vector<std::string> args = {
            "0", peakFileName, TWOPLY_BINARY,
            asForeground ? "tile.tif" : "page.png",
            asForeground ? "page.png" : "tile.tif"};
        const ToolRun run = runProgram(dir, TWOPLY_PEAK_MEMORY, args);
        EXPECT_NE(run.out.find("Memory allocation failed"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.status, 1);
        expectOutputEndsWith(run, notReadable("tile.tif"));
        EXPECT_FALSE(encoderRan(dir));
        const long peakKib = atol(readFile(dir.file(peakFileName)).c_str());
        EXPECT_LT(peakKib, 512 * 1024);
    }
}

// A hard limit of 3 s stands in for the load's own allowance, which is
// minutes: the soft limit goes a second below it, so that the load may
// take 1 s past the second the probe has begun, and SIGXCPU ends it with a
// line naming the file and the bound.
bool limitProcessorTime(const void *)
{
    const rlimit limit = {3, 3};
    return setrlimit(RLIMIT_CPU, &limit) == 0;
}

TEST(LoadBounds, AReadThatNeverEndsIsStoppedNamingTheFile)
{
    for (const bool asForeground : {true, false}) {
        SCOPED_TRACE(asForeground ? "as foreground" : "as background");
        WorkDir dir;
        writeUsualInputs(dir);
        writeFile(dir.file("spin.fault"), "TWOPLY-FAULT pixels spin\n");
        const ToolRun run =
            runProgramPrepared(dir, TWOPLY_CRASH_PROBE,
                               {asForeground ? "spin.fault" : "page.png",
                                asForeground ? "back.png" : "spin.fault"},
                               limitProcessorTime, nullptr);
        EXPECT_FALSE(run.signaled) << "ended by signal " << run.status - 128;
        EXPECT_EQ(run.out, "File \"spin.fault\": the image library took "
                           "more than 1 s of processor time reading it.\n");
        EXPECT_EQ(run.status, 1);
    }
}

// ---- damaged files ---------------------------------------------------------

TEST(DamagedFiles, MessagesSayingDataIsMissingOrGuessedFailTheLoad)
{
    struct Case {
        const char *message;
        LibraryMessageMeaning meaning;
    };
    const Case cases[] = {
        {"Premature end of JPEG file", dataMissing},
        {"Corrupt JPEG data: premature end of data segment", dataMissing},
        {"Corrupt JPEG data: bad Huffman code", dataDamaged},
        {"Corrupt JPEG data: found marker 0xd9 instead of RST3", dataDamaged},
        {"TIFFFillStrip: Read error on strip 3; got 10 bytes, expected 200",
         dataMissing},
        {"TIFFReadEncodedStrip: Read error at scanline 4294967295; got 0 "
         "bytes, expected 200",
         dataMissing},
        {"TIFFFillTile: Read error on tile 1; got 0 bytes, expected 4096",
         dataMissing},
        {"TIFFFillStrip: Seek error at scanline 8, strip 1", dataMissing},
        {"Warning: parsing error. Image may be incomplete or contain invalid "
         "data !",
         dataMissing},
        {"Not enough image data", dataMissing},
        {"Corrupt JPEG data: 2 extraneous bytes before marker 0xda",
         messageHarmless},
        {"Warning: unknown JFIF revision number 2.01", messageHarmless},
        {"TIFFReadDirectory: Bogus \"StripByteCounts\" field, ignoring and "
         "calculating from imagelength",
         messageHarmless},
        {"iCCP: known incorrect sRGB profile", messageHarmless},
    };
    for (const Case &c : cases)
        EXPECT_EQ(meaningOfLibraryMessage(c.message), c.meaning) << c.message;
}

// Real files of the common formats cut short, in both roles: each fails
// naming the file, where the library would have painted the lost part
// gray or left it black; a harmless oddity still loads.
TEST(DamagedFiles, FilesCutShortFailNamingTheFile)
{
    Image picture(newColor(300, 200));
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 300; ++x)
            setColor(picture.get(), x, y, static_cast<BYTE>(x), 90,
                     static_cast<BYTE>(y));
    const std::string jpeg = encodeThroughFile(picture.get(), FIF_JPEG);
    const std::string png = encodeThroughFile(picture.get(), FIF_PNG);
    const std::string tiff = stripTiff(300, 200, 20);
    WorkDir made;
    const std::string progressive = readFile(saveImage(
        picture.get(), made.path, "p.jpg", FIF_JPEG, JPEG_PROGRESSIVE));
    ASSERT_FALSE(jpeg.empty());
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(progressive.empty());
    // The library shows only the first warning of a JPEG: after the one
    // about stray bytes, the end of the file comes unsaid.
    const std::string odd = withBytesBeforeFirstScan(jpeg);
    const std::string oddProgressive = withBytesBeforeFirstScan(progressive);
    struct Case {
        const char *name;
        std::string bytes;
        std::string line; // empty: loads
        bool asBackgroundOnly = false;
    };
    const Case cases[] = {
        {"cut.jpg", jpeg.substr(0, jpeg.size() / 2),
         dataMissingLine("cut.jpg")},
        {"cut.jpg", jpeg.substr(0, jpeg.size() - 40),
         dataMissingLine("cut.jpg")},
        {"cut.png", png.substr(0, png.size() / 2), notReadable("cut.png")},
        {"cut.tif", tiff.substr(0, tiff.size() / 2),
         dataMissingLine("cut.tif")},
        {"odd.jpg", odd.substr(0, odd.size() / 2), dataMissingLine("odd.jpg")},
        {"odd.jpg", odd.substr(0, odd.size() - 2), dataMissingLine("odd.jpg")},
        {"odd.jpg", oddProgressive.substr(0, oddProgressive.size() * 3 / 4),
         dataMissingLine("odd.jpg")},
        // As the background only: a JPEG foreground has more colours than
        // a palette holds.
        {"odd.jpg", odd, "", true},
        {"odd.jpg", oddProgressive, "", true},
        {"odd.jpg", odd + "trailing bytes", "", true},
        {"whole.tif", tiff, ""},
    };
    for (const Case &c : cases)
        for (const bool asForeground : {true, false}) {
            if (asForeground && c.asBackgroundOnly)
                continue;
            SCOPED_TRACE(std::string(c.name) + " of " +
                         std::to_string(c.bytes.size()) + " bytes as " +
                         (asForeground ? "foreground" : "background"));
            WorkDir dir;
            writeStandInEncoder(dir);
            Image page(whitePage(300, 200));
            ASSERT_FALSE(
                saveImage(page.get(), dir.path, "page.png", FIF_PNG).empty());
            Image back(newColor(300, 200));
            ASSERT_FALSE(
                saveImage(back.get(), dir.path, "back.png", FIF_PNG).empty());
            writeFile(dir.file(c.name), c.bytes);
            const ToolRun run =
                runTool(dir, {asForeground ? c.name : "page.png",
                              asForeground ? "back.png" : c.name, "2"});
            if (c.line.empty()) {
                EXPECT_EQ(run.status, 0) << run.out << run.err;
                EXPECT_TRUE(encoderRan(dir));
            } else {
                expectRefusedLoad(dir, run, c.line);
            }
        }
}

} // namespace
