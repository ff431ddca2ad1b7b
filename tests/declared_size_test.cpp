// Files whose headers declare sizes no page can have, refused before the
// library allocates their pixels, with the peak memory of each run
// measured under a limit; the tool's own readers of declared sizes against
// what the library loads; and the library's warnings printed once.
#include "app/declared_size.h"
#include "support/crafted_images.h"
#include "support/peak_memory_run.h"
#include "support/scan_inputs.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <array>
#include <iostream>

namespace
{

// ---- peak memory under a limit ---------------------------------------------

// Room for the largest page accepted below (2^30 pixels of 1 bit: 128 MiB)
// and its background, not for what the refused files declare.
constexpr unsigned long memoryLimitMb = 512;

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
    std::vector<std::string> command = {TWOPLY_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    MeasuredRun run;
    run.run = runUnderMemoryLimit(dir, addressSpaceLimitMb(), command);
    run.peakKib = peakKibOf(dir);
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
    // With it, the crafted file is made this long (the rest zeros, a sparse
    // file): a header's pixels all there, as an accepted file needs.
    unsigned long long fileBytes = 0;
};

// The bytes of a crafted WBMP with all the pixels its header declares.
unsigned long long wholeWbmpBytes(uint32_t width, uint32_t height)
{
    const unsigned long long headerBytes =
        craftedWbmp(width, height).size() - 4;
    return headerBytes + (width + 7ull) / 8 * height;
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
         128 * 1024, wholeWbmpBytes(32768, 32768)},
        {"WBMP 65535 wide", "wide.wbmp", [] { return craftedWbmp(65535, 1); },
         nullptr, true, "", 0, wholeWbmpBytes(65535, 1)},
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
    writeFakeEncoder(baselineDir);
    const MeasuredRun baseline =
        runMeasured(baselineDir, {"page.png", "back.png", "12"});
    ASSERT_EQ(baseline.run.status, 0) << baseline.run.out << baseline.run.err;
    ASSERT_GT(baseline.peakKib, 0);

    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeUsualInputs(dir);
        writeFakeEncoder(dir);
        if (c.crafted != nullptr) {
            writeFile(dir.file(c.name), c.crafted());
            if (c.fileBytes != 0) {
                ASSERT_EQ(truncate(dir.file(c.name).c_str(),
                                   static_cast<off_t>(c.fileBytes)),
                          0);
            }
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
        // The header declares the size; a 2^30-pixel page is not decoded here.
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

// The declared size is read before the full load; what the library prints
// about the file must still appear once, not once for each reading.
TEST(DeclaredSize, TheLibrarysWarningsAppearOnce)
{
    WorkDir dir;
    writeUsualInputs(dir);
    writeFakeEncoder(dir);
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

} // namespace
