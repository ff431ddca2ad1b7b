// Fuzz harness: bytes -> an image file -> the driver's own loading code ->
// the foreground path it chooses -> output.sep, checked (fuzz/output_check)
// against what the library loaded; and a chunks string -> the command text
// twoply would start the encoder with.
//
// Input layout:
//   byte 0   bits 0-2 the file's extension, bit 3 the file is the background
//            (else the foreground), bits 4-5 the factor (none, the
//            smallest, 3 or the largest),
//            bit 6 the partner foreground is 1-bit (else 24-bit), bit 7 a
//            chunks string follows
//   [byte 1  the chunks string's length n, then its n bytes (up to a zero)]
//   then     the file's bytes
//
// The run happens in a private temporary directory.  A crash inside the
// image library ends the tool by design, with one line naming the file and
// status 1 (launch/crash_report), so each input is first loaded in a child
// process (the loading child below): one the library crashes on ends there,
// once that line has been seen, and goes no further; a child that ends in
// any other way is a finding.  Images of more than a megapixel are left
// out before they reach the path: they would only slow the fuzzer down.
// Colour foregrounds of more than 4079 colours go down the path and must
// come back unwritten.
#include "app/arguments.h"
#include "app/contract.h"
#include "app/encoder_files.h"
#include "app/foreground_paths.h"
#include "app/image_loading.h"
#include "fuzz/harness.h"
#include "fuzz/output_check.h"
#include "launch/crash_report.h"
#include "separated/background.h"
#include "separated/encoders.h"
#include "support/test_images.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <unordered_set>

// Huge declared sizes must fail as allocations, as they would in the tool's
// own 32-bit address space, instead of ending the fuzzer for lack of memory
// or spending its time clearing pages.  96 MB holds any image of the size
// let through, even at 16 bytes a pixel.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=96";
}

namespace
{

const char *const extensions[] = {"png", "jpg", "tif", "bmp",
                                  "gif", "tga", "ppm", "pcx"};
const int factors[] = {0, minDownsampleFactor, 3, maxDownsampleFactor};
constexpr unsigned long maxPixels = 1ul << 20;

std::string partnerForeground;
std::string partnerBackground;

void quietMessage(FREE_IMAGE_FORMAT, const char *)
{
}

// A small picture of the given depth with white, colour and edges.
FIBITMAP *drawImage(unsigned depth, unsigned width, unsigned height)
{
    FIBITMAP *image =
        FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height),
                           static_cast<int>(depth));
    RGBQUAD *palette = FreeImage_GetPalette(image);
    for (unsigned i = 0; palette != nullptr && i < (1u << depth); ++i) {
        const BYTE level = static_cast<BYTE>(i * 255 / ((1u << depth) - 1));
        palette[i] =
            RGBQUAD{level, level, depth == 4 ? BYTE(i * 16) : level, 0};
    }
    for (unsigned y = 0; y < height; ++y) {
        BYTE *row = FreeImage_GetScanLine(image, y);
        memset(row, 0, FreeImage_GetPitch(image));
        for (unsigned x = 0; x < width; ++x) {
            const bool ink = (x / 3 + y / 2) % 3 == 0;
            if (depth == 1 && ink)
                row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
            else if (depth == 4)
                row[x >> 1] |=
                    static_cast<BYTE>((ink ? x % 15 : 15) << (x & 1 ? 0 : 4));
            else if (depth == 8)
                row[x] = static_cast<BYTE>(ink ? x * 9 + y : 255);
            else if (depth == 24)
                for (unsigned c = 0; c < 3; ++c)
                    row[x * 3 + c] =
                        static_cast<BYTE>(ink ? x * 20 + y * 7 * c : 255);
        }
    }
    return image;
}

void writeFile(const std::string &name, const std::string &bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

const char *const partnerNames[] = {"partner-1.png", "partner-24.png",
                                    "partner-bg.jpg"};

// The run's own directory, entered for each input and left after it, so
// that the fuzzer's relative corpus paths keep working.
int originalDirectory = -1;
int privateDirectory = -1;
std::string privatePath;

void removePrivateDirectory()
{
    if (fchdir(privateDirectory) != 0)
        return;
    for (const char *name : partnerNames)
        unlink(name);
    for (const char *extension : extensions)
        unlink((std::string("input.") + extension).c_str());
    unlink("output.sep");
    if (fchdir(originalDirectory) == 0)
        rmdir(privatePath.c_str());
}

void writePartners()
{
    for (unsigned depth : {1u, 24u}) {
        FIBITMAP *image = drawImage(depth, 23, 17);
        writeFile(partnerNames[depth == 1 ? 0 : 1],
                  encodeThroughFile(image, FIF_PNG));
        FreeImage_Unload(image);
    }
    FIBITMAP *background = drawImage(24, 30, 11);
    writeFile(partnerNames[2], encodeThroughFile(background, FIF_JPEG));
    FreeImage_Unload(background);
}

void setUpOnce()
{
    if (privateDirectory >= 0)
        return;
    FreeImage_SetOutputMessage(quietMessage);
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    const char *base = getenv("TMPDIR");
    privatePath =
        std::string(base != nullptr ? base : "/tmp") + "/twoply-fuzz-XXXXXX";
    originalDirectory = open(".", O_RDONLY | O_DIRECTORY);
    if (originalDirectory < 0 || mkdtemp(&privatePath[0]) == nullptr ||
        (privateDirectory = open(privatePath.c_str(), O_RDONLY | O_DIRECTORY)) <
            0 ||
        fchdir(privateDirectory) != 0) {
        perror("cannot make the fuzzing directory");
        abort();
    }
    writePartners();
    atexit(removePrivateDirectory);
}

unsigned long pixelsOf(FIBITMAP *image)
{
    return static_cast<unsigned long>(FreeImage_GetWidth(image)) *
           FreeImage_GetHeight(image);
}

bool fitsColorPalette(FIBITMAP *image)
{
    std::unordered_set<uint32_t> colors;
    for (unsigned y = 0; y < FreeImage_GetHeight(image); ++y) {
        const BYTE *row = FreeImage_GetScanLine(image, y);
        for (unsigned x = 0; x < FreeImage_GetWidth(image); ++x) {
            const BYTE *pixel = row + static_cast<size_t>(x) * 3;
            const uint32_t color = pixel[0] | pixel[1] << 8 | pixel[2] << 16;
            if (color != 0xFFFFFF && colors.insert(color).second &&
                colors.size() >= paletteLimit)
                return false;
        }
    }
    return true;
}

bool tooLargeToFuzz(FIBITMAP *foreground, FIBITMAP *background)
{
    return pixelsOf(foreground) > maxPixels || pixelsOf(background) > maxPixels;
}

// Whether the driver's path writes the whole file: a path takes the
// foreground, its palette holds its colours (only a 24-bit one can have
// too many), and without a factor the background keeps its size, which
// must be one the encoder takes.
bool pathWritesAll(FIBITMAP *foreground, FIBITMAP *background, int factor)
{
    if (choosePath(foreground).path == nullptr)
        return false;
    if (FreeImage_GetBPP(foreground) == 24 && !fitsColorPalette(foreground))
        return false;
    return factor > 1 || backgroundSizeFits(FreeImage_GetWidth(foreground),
                                            FreeImage_GetHeight(foreground),
                                            FreeImage_GetWidth(background),
                                            FreeImage_GetHeight(background));
}

ExpectedSeparated expectationOf(FIBITMAP *foreground, FIBITMAP *background,
                                int factor)
{
    ExpectedSeparated expected{FreeImage_Clone(foreground), 0, 0};
    const unsigned width = FreeImage_GetWidth(foreground);
    const unsigned height = FreeImage_GetHeight(foreground);
    if (factor > 1) {
        const unsigned f = static_cast<unsigned>(factor);
        expected.backgroundWidth = reducedSide(width, f);
        expected.backgroundHeight = reducedSide(height, f);
    } else {
        expected.backgroundWidth = FreeImage_GetWidth(background);
        expected.backgroundHeight = FreeImage_GetHeight(background);
    }
    return expected;
}

// The chunks string that follows byte 0 when its bit 7 is set; *fileAt is
// where the file's bytes start.
std::string chunksStringOf(const uint8_t *data, size_t size, size_t *fileAt)
{
    *fileAt = 1;
    if ((data[0] & 0x80) == 0 || size < 2)
        return "";
    const size_t length = std::min<size_t>(data[1], size - 2);
    *fileAt = 2 + length;
    const std::string chunks(reinterpret_cast<const char *>(data) + 2, length);
    return chunks.substr(0, strlen(chunks.c_str()));
}

// ---- the loading child
// -------------------------------------------------------
//
// One child process, forked once and again only after a crash, loads each
// input before the harness does, so that an input the library crashes on
// ends there and not in the fuzzer; the harness then loads it again itself,
// since the child's coverage never reaches the fuzzer.  Forking for every
// input would cost more than the rest of the run.  It reads the two names
// (fixed-size records) from the request pipe, loads and releases both images,
// and answers with one byte.  Its standard output is a scratch file (a pipe
// could fill up with the library's messages while the harness waits for the
// answer), emptied before each request and read when the child has died.

constexpr size_t loaderNameSize = 64;
struct LoaderRequest {
    char foreground[loaderNameSize];
    char background[loaderNameSize];
};

struct Loader {
    pid_t pid = -1;
    int requests = -1; // the harness writes here
    int answers = -1;  // and reads the child's answers here
    int output = -1;   // the child's standard output, a scratch file
};
Loader loader;

bool readWhole(int descriptor, void *data, size_t size)
{
    char *at = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t count = read(descriptor, at, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        at += count;
        size -= static_cast<size_t>(count);
    }
    return true;
}

[[noreturn]] void serveLoads(int requests, int answers)
{
    LoaderRequest request;
    while (readWhole(requests, &request, sizeof request)) {
        FIBITMAP *foreground = nullptr;
        FIBITMAP *background = nullptr;
        loadImages(request.foreground, request.background, 0, &foreground,
                   &background);
        if (foreground != nullptr)
            FreeImage_Unload(foreground);
        if (background != nullptr)
            FreeImage_Unload(background);
        fflush(stdout);
        const char done = 'k';
        if (write(answers, &done, 1) != 1)
            break;
    }
    _exit(0); // no exit processing: the harness's directory stays
}

void startLoader()
{
    int requests[2], answers[2];
    FILE *output = tmpfile();
    if (pipe(requests) != 0 || pipe(answers) != 0 || output == nullptr)
        abort();
    // Writes to the pipe of a child that has died fail instead of ending
    // the harness.
    signal(SIGPIPE, SIG_IGN);
    fflush(stdout);
    loader.pid = fork();
    if (loader.pid < 0)
        abort();
    if (loader.pid == 0) {
        dup2(fileno(output), STDOUT_FILENO);
        close(requests[1]);
        close(answers[0]);
        serveLoads(requests[0], answers[1]);
    }
    close(requests[0]);
    close(answers[1]);
    loader.requests = requests[1];
    loader.answers = answers[0];
    loader.output = dup(fileno(output));
    fclose(output);
}

// The child's file and its offset are shared: both start again at 0.
void emptyLoaderOutput()
{
    if (ftruncate(loader.output, 0) != 0 ||
        lseek(loader.output, 0, SEEK_SET) != 0)
        abort();
}

std::string readLoaderOutput()
{
    std::string text;
    char block[4096];
    for (off_t at = 0;;) {
        const ssize_t count = pread(loader.output, block, sizeof block, at);
        if (count > 0) {
            text.append(block, static_cast<size_t>(count));
            at += count;
        } else if (count == 0 || errno != EINTR) {
            return text;
        }
    }
}

bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The child has died on the current input: true when it did so as the
// crash report ends a process, after its line; anything else is a finding.
bool endedByCrashReport()
{
    close(loader.requests);
    close(loader.answers);
    int status = 0;
    while (waitpid(loader.pid, &status, 0) < 0)
        if (errno != EINTR)
            abort();
    const std::string text = readLoaderOutput();
    close(loader.output);
    loader = Loader{};
    if (WIFEXITED(status) && WEXITSTATUS(status) == libraryCrashed.status &&
        (endsWith(text, libraryCrashed.tail) ||
         endsWith(text, libraryCrashedOnOneOfTwo.tail)))
        return true;
    fprintf(stderr, "the loading step ended with status %d:\n%s\n", status,
            text.c_str());
    abort();
}

// True when the image library crashes on one of the files and the loading
// step reports it as it must.
bool libraryCrashesOn(const std::string &foregroundName,
                      const std::string &backgroundName)
{
    if (loader.pid < 0)
        startLoader();
    LoaderRequest request = {};
    snprintf(request.foreground, sizeof request.foreground, "%s",
             foregroundName.c_str());
    snprintf(request.background, sizeof request.background, "%s",
             backgroundName.c_str());
    emptyLoaderOutput();
    char done = 0;
    if (write(loader.requests, &request, sizeof request) !=
            static_cast<ssize_t>(sizeof request) ||
        !readWhole(loader.answers, &done, 1))
        return endedByCrashReport();
    return false;
}

void runInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    size_t fileAt = 1;
    checkCommandText(chunksStringOf(data, size, &fileAt).c_str());
    const uint8_t selector = data[0];
    const std::string input = std::string("input.") + extensions[selector & 7];
    writeFile(input, std::string(reinterpret_cast<const char *>(data) + fileAt,
                                 size - fileAt));
    const std::string partner =
        selector & 0x40 ? "partner-1.png" : "partner-24.png";
    const bool asBackground = selector & 8;
    const int factor = factors[selector >> 4 & 3];
    const std::string foregroundName = asBackground ? partner : input;
    const std::string backgroundName =
        asBackground ? input : std::string("partner-bg.jpg");

    if (libraryCrashesOn(foregroundName, backgroundName))
        return;
    // The library's TGA reader faults on some damaged files only with some
    // heaps: the loading child can read one that then crashes this process,
    // which no check of the tool's can stop.  TGA files are read by the
    // child alone.
    if (endsWith(input, ".tga"))
        return;
    FIBITMAP *foreground = nullptr;
    FIBITMAP *background = nullptr;
    const bool loaded =
        loadImages(foregroundName.c_str(), backgroundName.c_str(), 0,
                   &foreground, &background)
            .problem == imagesLoaded;
    // A fault from here on is a finding for the fuzzer, not a report.
    disarmCrashReport();
    if (!loaded) {
        if (foreground != nullptr)
            FreeImage_Unload(foreground);
        return;
    }
    if (tooLargeToFuzz(foreground, background)) {
        FreeImage_Unload(foreground);
        FreeImage_Unload(background);
        return;
    }
    const bool written = pathWritesAll(foreground, background, factor);
    const ExpectedSeparated expected =
        expectationOf(foreground, background, factor);
    unlink(separatedFileName);
    const ForegroundOutcome outcome =
        encodeForeground(foreground, background, factor, ".").kind;
    if ((outcome == foregroundWritten) != written) {
        fprintf(stderr, "output.sep %s where it was%s due\n",
                outcome == foregroundWritten ? "written" : "not written",
                written ? "" : " not");
        abort();
    }
    if (written)
        checkSeparatedFile(expected);
    FreeImage_Unload(expected.foreground);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUpOnce();
    if (fchdir(privateDirectory) != 0)
        abort();
    runInput(data, size);
    if (fchdir(originalDirectory) != 0)
        abort();
    return 0;
}

std::vector<std::string> seedInputs()
{
    struct Kind {
        FREE_IMAGE_FORMAT format;
        unsigned extension; // index into extensions
        unsigned depth;
    };
    static const Kind kinds[] = {
        {FIF_PNG, 0, 1},    {FIF_PNG, 0, 4},     {FIF_PNG, 0, 8},
        {FIF_PNG, 0, 24},   {FIF_JPEG, 1, 8},    {FIF_JPEG, 1, 24},
        {FIF_TIFF, 2, 1},   {FIF_TIFF, 2, 8},    {FIF_TIFF, 2, 24},
        {FIF_BMP, 3, 1},    {FIF_BMP, 3, 4},     {FIF_BMP, 3, 8},
        {FIF_BMP, 3, 24},   {FIF_GIF, 4, 8},     {FIF_TARGA, 5, 8},
        {FIF_TARGA, 5, 24}, {FIF_PPMRAW, 6, 24},
    };
    // Options as users pass them, tabs and runs of blanks, and strings on
    // both sides of the longest that fits.
    const std::vector<std::string> chunksStrings = {
        "",
        "-q 50,70,90",
        "-d 600\t-q  20",
        "  ",
        std::string(maxChunksLength, 'a'),
        std::string(maxChunksLength + 1, 'b'),
        "-q " + std::string(maxChunksLength - 3, '9'),
    };
    std::vector<std::string> seeds;
    unsigned variant = 0;
    for (const Kind &kind : kinds) {
        FIBITMAP *image = drawImage(kind.depth, 19 + variant, 13);
        const std::string bytes = encodeThroughFile(image, kind.format);
        FreeImage_Unload(image);
        if (bytes.empty())
            continue;
        // As foreground and as background, with varying factor and partner.
        for (unsigned role = 0; role < 2; ++role) {
            const std::string &chunks =
                chunksStrings[(variant + role) % chunksStrings.size()];
            const uint8_t selector = static_cast<uint8_t>(
                kind.extension | role << 3 | (variant + role) % 4 << 4 |
                (variant & 1) << 6 | (chunks.empty() ? 0 : 0x80));
            std::string seed(1, static_cast<char>(selector));
            if (!chunks.empty())
                seed += static_cast<char>(chunks.size()) + chunks;
            seeds.push_back(seed + bytes);
        }
        ++variant;
    }
    return seeds;
}
