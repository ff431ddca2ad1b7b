// What real scans and odd files do to the whole tool: files whose headers
// declare sizes no page can have, refused before the library allocates their
// pixels, with the peak memory of each run measured under a limit; the
// accurate JPEG decoding of foregrounds; backgrounds of every sample type;
// 1-bit colour palettes in either order; and the one line a crash inside
// the image library leaves.
#include "support/crafted_images.h"
#include "support/sep_decoder.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

struct ImageDeleter {
    void operator()(FIBITMAP *image) const
    {
        FreeImage_Unload(image);
    }
};
using Image = std::unique_ptr<FIBITMAP, ImageDeleter>;

constexpr unsigned runLimitSeconds = 120;

// ---- peak memory under a limit ---------------------------------------------

// Room for the largest page accepted below (2^30 pixels of 1 bit: 128 MiB)
// and its background, not for what the refused files declare.
constexpr unsigned long memoryLimitMb = 512;
constexpr char peakFileName[] = "peak-kib.txt";

// AddressSanitizer reserves terabytes of shadow memory, so RLIMIT_AS would
// stop it from starting; its allocator limit fails the same allocations.
void limitMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    const char *given = getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(given != nullptr ? given : "") +
        ":allocator_may_return_null=1:max_allocation_size_mb=" +
        std::to_string(memoryLimitMb);
    setenv("ASAN_OPTIONS", options.c_str(), 1);
#else
    const rlimit limit = {memoryLimitMb << 20, memoryLimitMb << 20};
    setrlimit(RLIMIT_AS, &limit);
#endif
}

// In the child, just before twoply starts: the limit, then a fork.  The new
// process goes on to become twoply; this one waits for it, writes its peak
// resident memory (KiB) to peak-kib.txt and ends as it ended.
bool limitAndMeasure(const void *)
{
    limitMemory();
    const pid_t tool = fork();
    if (tool < 0)
        return false;
    if (tool == 0) {
        alarm(runLimitSeconds);
        return true;
    }
    int status = 0;
    rusage usage{};
    while (wait4(tool, &status, 0, &usage) < 0)
        if (errno != EINTR)
            _exit(childPreparationFailed);
    char text[32];
    const int length = snprintf(text, sizeof text, "%ld\n", usage.ru_maxrss);
    const int file = open(peakFileName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || write(file, text, length) != length)
        _exit(childPreparationFailed);
    close(file);
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : childPreparationFailed);
}

struct MeasuredRun {
    ToolRun run;
    long peakKib;
};

MeasuredRun runMeasured(const WorkDir &dir,
                        const std::vector<std::string> &args)
{
    MeasuredRun measured;
    measured.run = runToolPrepared(dir, args, limitAndMeasure, nullptr);
    measured.peakKib = atol(readFile(dir.file(peakFileName)).c_str());
    return measured;
}

// ---- the inputs ------------------------------------------------------------

constexpr unsigned pageWidth = 25;
constexpr unsigned pageHeight = 13;

FIBITMAP *drawPage()
{
    FIBITMAP *image = newBitonal(pageWidth, pageHeight, true);
    for (unsigned y = 0; y < pageHeight; ++y)
        for (unsigned x = 0; x < pageWidth; ++x)
            setBit(image, x, y, (x + 2 * y) % 5 == 0);
    return image;
}

FIBITMAP *drawBackground()
{
    FIBITMAP *image = newColor(30, 20);
    fillColor(image, 200, 180, 90);
    return image;
}

// page.png and back.png, the usual partners of the files under test.
void writePartners(const WorkDir &dir)
{
    Image page(drawPage());
    Image back(drawBackground());
    ASSERT_FALSE(saveImage(page.get(), dir.path, "page.png", FIF_PNG).empty());
    ASSERT_FALSE(saveImage(back.get(), dir.path, "back.png", FIF_PNG).empty());
}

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
// An accepted run may take its pixels and this much besides (the library,
// the background and its PPM copy).
constexpr long acceptedExtraKib = 96 * 1024;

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
    };

    WorkDir baselineDir;
    writePartners(baselineDir);
    writeStandInEncoder(baselineDir);
    const MeasuredRun baseline =
        runMeasured(baselineDir, {"page.png", "back.png", "12"});
    ASSERT_EQ(baseline.run.status, 0) << baseline.run.out << baseline.run.err;
    ASSERT_GT(baseline.peakKib, 0);

    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writePartners(dir);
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
            // The library may have had its say about the header first.
            ASSERT_GE(run.out.size(), c.message.size());
            EXPECT_EQ(run.out.substr(run.out.size() - c.message.size()),
                      c.message);
            EXPECT_EQ(run.status, 1);
            EXPECT_FALSE(pathExists(dir.file("output.sep")));
            EXPECT_TRUE(encoderArguments(dir).empty());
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

} // namespace
