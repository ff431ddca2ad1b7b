// Damaged and random image files, each given to the tool as the foreground
// and as the background.  Whatever the library makes of them, every run must
// end by itself with a defined status, explain every failure, and start the
// encoder only on a separated file that reads back complete and holds the
// pixels the library loads from the foreground.
//
// What counts as explained:
//   status 1 or 255      something on standard output or standard error,
//                        and no encoder started;
//   status 0             the encoder started, on a complete output.sep.
#include "fuzz/foreground_check.h"
#include "support/crafted_images.h"
#include "support/sep_decoder.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <tiffio.h>
#include <unistd.h>

namespace
{

constexpr uint32_t corpusSeed = 0x7770C0DE;
// A run that is still going after this long has hung.
constexpr unsigned runLimitSeconds = 30;

using Bytes = std::string;

// ---- running the tool with limits ------------------------------------------

// Huge declared sizes must meet a failing allocation, as they would in the
// tool's native 32-bit address space, rather than a 4-gigapixel page that
// is loaded and encoded for minutes.  384 MiB holds every image of this test
// many times over, but not even a 1-bit page of 65535 x 65535.
constexpr unsigned long memoryLimitMb = 384;

// In the child: the alarm survives exec and ends a hung tool with SIGALRM.
bool limitChild(const void *)
{
    limitMemory(memoryLimitMb);
    alarm(runLimitSeconds);
    return true;
}

ToolRun runLimited(const WorkDir &dir, const std::vector<std::string> &args)
{
    return runToolPrepared(dir, args, limitChild, nullptr);
}

// ---- source images ---------------------------------------------------------

struct Source {
    const char *name;
    FREE_IMAGE_FORMAT format;
    const char *extension;
    unsigned depth;
};

const Source sources[] = {
    {"png1", FIF_PNG, "png", 1},     {"png8", FIF_PNG, "png", 8},
    {"png24", FIF_PNG, "png", 24},   {"jpeg8", FIF_JPEG, "jpg", 8},
    {"jpeg24", FIF_JPEG, "jpg", 24}, {"tiff1", FIF_TIFF, "tif", 1},
    {"tiff8", FIF_TIFF, "tif", 8},   {"tiff24", FIF_TIFF, "tif", 24},
    {"bmp1", FIF_BMP, "bmp", 1},     {"bmp8", FIF_BMP, "bmp", 8},
    {"bmp24", FIF_BMP, "bmp", 24},   {"gif1", FIF_GIF, "gif", 1},
    {"gif8", FIF_GIF, "gif", 8},
};

constexpr unsigned sourceWidth = 37;
constexpr unsigned sourceHeight = 23;

// A picture with white areas, edges and a few dozen colours, so that
// damage anywhere in the data changes something the encoder sees.
FIBITMAP *drawSource(unsigned depth)
{
    FIBITMAP *image = nullptr;
    if (depth == 1)
        image = newBitonal(sourceWidth, sourceHeight, false);
    else if (depth == 8)
        image = newGray(sourceWidth, sourceHeight);
    else
        image = newColor(sourceWidth, sourceHeight);
    for (unsigned y = 0; y < sourceHeight; ++y)
        for (unsigned x = 0; x < sourceWidth; ++x) {
            const bool ink = (x / 5 + y / 3) % 3 == 0 || x == y;
            const BYTE shade =
                static_cast<BYTE>(ink ? (x * 7 + y * 11) % 200 : 255);
            if (depth == 1)
                setBit(image, x, y, !ink);
            else if (depth == 8)
                setIndex(image, x, y, shade);
            else
                setColor(image, x, y, shade,
                         static_cast<BYTE>(ink ? x * 6 : 255),
                         static_cast<BYTE>(ink ? 255 - y * 9 : 255));
        }
    return image;
}

Bytes encodeSource(const Source &source)
{
    FIBITMAP *image = drawSource(source.depth);
    const Bytes bytes = encodeThroughFile(image, source.format);
    FreeImage_Unload(image);
    return bytes;
}

// ---- declared dimensions, per format ---------------------------------------

void putBigEndian(Bytes &bytes, size_t at, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * (size - 1 - i)));
}

void putLittleEndian(Bytes &bytes, size_t at, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

unsigned byteAt(const Bytes &bytes, size_t at)
{
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
}

// The IHDR chunk comes first; its CRC is made good again so that the size
// itself, not the checksum, is what the reader meets.
bool declarePngSize(Bytes &bytes, uint32_t width, uint32_t height)
{
    if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0)
        return false;
    putBigEndian(bytes, 16, width, 4);
    putBigEndian(bytes, 20, height, 4);
    putBigEndian(bytes, 29, crc32Of(bytes.data() + 12, 17), 4);
    return true;
}

bool declareBmpSize(Bytes &bytes, uint32_t width, uint32_t height)
{
    if (bytes.size() < 26)
        return false;
    putLittleEndian(bytes, 18, width, 4);
    putLittleEndian(bytes, 22, height, 4);
    return true;
}

bool declareJpegSize(Bytes &bytes, uint32_t width, uint32_t height)
{
    for (size_t at = 2; at + 9 < bytes.size();) {
        if (byteAt(bytes, at) != 0xFF)
            return false;
        const unsigned marker = byteAt(bytes, at + 1);
        if (marker >= 0xC0 && marker <= 0xC2) {
            putBigEndian(bytes, at + 5, std::min<uint32_t>(height, 0xFFFF), 2);
            putBigEndian(bytes, at + 7, std::min<uint32_t>(width, 0xFFFF), 2);
            return true;
        }
        at += 2 + (byteAt(bytes, at + 2) << 8 | byteAt(bytes, at + 3));
    }
    return false;
}

// Both the logical screen and the first image descriptor.
bool declareGifSize(Bytes &bytes, uint32_t width, uint32_t height)
{
    if (bytes.size() < 13)
        return false;
    const uint32_t w = std::min<uint32_t>(width, 0xFFFF);
    const uint32_t h = std::min<uint32_t>(height, 0xFFFF);
    putLittleEndian(bytes, 6, w, 2);
    putLittleEndian(bytes, 8, h, 2);
    const unsigned flags = byteAt(bytes, 10);
    size_t at = 13 + (flags & 0x80 ? 3u << ((flags & 7) + 1) : 0);
    while (at < bytes.size() && byteAt(bytes, at) == 0x21) {
        at += 2;
        while (at < bytes.size() && byteAt(bytes, at) != 0)
            at += 1 + byteAt(bytes, at);
        ++at;
    }
    if (at + 9 > bytes.size() || byteAt(bytes, at) != 0x2C)
        return false;
    putLittleEndian(bytes, at + 5, w, 2);
    putLittleEndian(bytes, at + 7, h, 2);
    return true;
}

// Tags ImageWidth (256) and ImageLength (257) of the first directory.
bool declareTiffSize(Bytes &bytes, uint32_t width, uint32_t height)
{
    if (bytes.size() < 8 || bytes.compare(0, 2, "II") != 0)
        return false;
    auto get = [&](size_t at, int size) {
        uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | byteAt(bytes, at + i);
        return value;
    };
    const size_t directory = get(4, 4);
    const unsigned entries = get(directory, 2);
    bool found = false;
    for (unsigned i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + 12 * i;
        if (entry + 12 > bytes.size())
            return false;
        const unsigned tag = get(entry, 2), type = get(entry + 2, 2);
        if (tag != 256 && tag != 257)
            continue;
        const uint32_t value = tag == 256 ? width : height;
        if (type == 3)
            putLittleEndian(bytes, entry + 8, std::min<uint32_t>(value, 0xFFFF),
                            2);
        else
            putLittleEndian(bytes, entry + 8, value, 4);
        found = true;
    }
    return found;
}

bool declareSize(FREE_IMAGE_FORMAT format, Bytes &bytes, uint32_t width,
                 uint32_t height)
{
    switch (format) {
    case FIF_PNG:
        return declarePngSize(bytes, width, height);
    case FIF_BMP:
        return declareBmpSize(bytes, width, height);
    case FIF_JPEG:
        return declareJpegSize(bytes, width, height);
    case FIF_GIF:
        return declareGifSize(bytes, width, height);
    case FIF_TIFF:
        return declareTiffSize(bytes, width, height);
    default:
        return false;
    }
}

// ---- the damaged files -----------------------------------------------------

struct DamagedFile {
    std::string label; // what was done, for the failure message
    std::string name;  // file name with extension
    Bytes bytes;
};

void addTruncations(const Source &source, const Bytes &intact,
                    std::vector<DamagedFile> *files)
{
    const size_t size = intact.size();
    const size_t offsets[] = {1,        8,        16,           33,
                              size / 4, size / 2, size * 3 / 4, size - 1};
    size_t previous = 0;
    for (size_t offset : offsets) {
        if (offset == 0 || offset >= size || offset == previous)
            continue;
        previous = offset;
        files->push_back({"truncated to " + std::to_string(offset) + " bytes",
                          std::string("cut.") + source.extension,
                          intact.substr(0, offset)});
    }
}

void addBitFlips(const Source &source, const Bytes &intact, std::mt19937 &rng,
                 std::vector<DamagedFile> *files)
{
    const size_t headerSize = std::min<size_t>(intact.size(), 64);
    for (int i = 0; i < 5; ++i) {
        Bytes bytes = intact;
        const size_t at = rng() % headerSize;
        const unsigned bit = rng() % 8;
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
        files->push_back({"header bit " + std::to_string(bit) + " of byte " +
                              std::to_string(at) + " flipped",
                          std::string("head.") + source.extension, bytes});
    }
    for (int i = 0; i < 5; ++i) {
        Bytes bytes = intact;
        const unsigned flips = 1 + rng() % 8;
        std::string where;
        for (unsigned k = 0; k < flips; ++k) {
            const size_t at = intact.size() / 2 + rng() % (intact.size() / 2);
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8)));
            where += " " + std::to_string(at);
        }
        files->push_back({"data bits flipped at" + where,
                          std::string("data.") + source.extension, bytes});
    }
}

void addDeclaredSizes(const Source &source, const Bytes &intact,
                      std::vector<DamagedFile> *files)
{
    const uint32_t sizes[][2] = {
        {0, sourceHeight},        {sourceWidth, 0}, {0, 0},
        {65535, 65535},           {100000, 100000}, {0x7FFFFFFF, 2},
        {sourceWidth, 0xFFFFFFFF}};
    for (const auto &size : sizes) {
        Bytes bytes = intact;
        if (!declareSize(source.format, bytes, size[0], size[1]))
            continue;
        files->push_back({"declared size " + std::to_string(size[0]) + " x " +
                              std::to_string(size[1]),
                          std::string("size.") + source.extension, bytes});
    }
}

Bytes randomBytes(std::mt19937 &rng, size_t size)
{
    Bytes bytes(size, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(rng());
    return bytes;
}

std::vector<DamagedFile> damagedFilesOf(const Source &source, unsigned index)
{
    std::mt19937 rng(corpusSeed + index);
    const Bytes intact = encodeSource(source);
    std::vector<DamagedFile> files;
    if (intact.empty())
        return files;
    addTruncations(source, intact, &files);
    addBitFlips(source, intact, rng, &files);
    addDeclaredSizes(source, intact, &files);
    // The format's own signature, then noise: gets past detection into the
    // decoder.
    files.push_back({"signature then noise",
                     std::string("noise.") + source.extension,
                     intact.substr(0, 16) + randomBytes(rng, 400)});
    return files;
}

std::vector<DamagedFile> randomFiles()
{
    std::mt19937 rng(corpusSeed);
    static const char *const extensions[] = {"png", "jpg", "tif",
                                             "bmp", "gif", "xyz"};
    std::vector<DamagedFile> files;
    for (const char *extension : extensions)
        for (size_t size : {1, 40, 3000})
            files.push_back({std::to_string(size) + " random bytes",
                             std::string("random.") + extension,
                             randomBytes(rng, size)});
    return files;
}

// ---- expectations ----------------------------------------------------------

FREE_IMAGE_FORMAT formatOf(const std::string &path)
{
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(path.c_str());
    return format;
}

// What the library loads from the file, the way the tool asks for it: a
// foreground JPEG with the accurate transform.
FIBITMAP *loadAsTheToolDoes(const std::string &path, bool foreground)
{
    const FREE_IMAGE_FORMAT format = formatOf(path);
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return nullptr;
    const int flags = foreground && format == FIF_JPEG ? JPEG_ACCURATE : 0;
    return FreeImage_Load(format, path.c_str(), flags);
}

bool hasSanitizerReport(const std::string &text)
{
    // Not the warning that comes with allocator_may_return_null.
    return text.find("ERROR: AddressSanitizer") != std::string::npos ||
           text.find("ERROR: LeakSanitizer") != std::string::npos ||
           text.find("runtime error:") != std::string::npos;
}

struct Roles {
    std::string foreground;
    std::string background;
    int factor;
};

void checkSeparatedFile(const WorkDir &dir, const Roles &roles)
{
    const DecodedSeparated file =
        decodeSeparated(readFile(dir.file("output.sep")));
    ASSERT_TRUE(file.ok) << "encoder started on a broken file: " << file.error;
    EXPECT_EQ(file.trailingBytes, 0u);
    ASSERT_TRUE(file.hasBackground);

    FIBITMAP *foreground = loadAsTheToolDoes(dir.file(roles.foreground), true);
    ASSERT_NE(foreground, nullptr) << "the encoder ran on a foreground the "
                                      "library cannot load";
    EXPECT_EQ(foregroundMismatch(foreground, file), "");

    unsigned width = FreeImage_GetWidth(foreground);
    unsigned height = FreeImage_GetHeight(foreground);
    FreeImage_Unload(foreground);
    if (roles.factor > 1) {
        width = (width + roles.factor - 1) / roles.factor;
        height = (height + roles.factor - 1) / roles.factor;
    } else {
        FIBITMAP *background =
            loadAsTheToolDoes(dir.file(roles.background), false);
        ASSERT_NE(background, nullptr);
        width = FreeImage_GetWidth(background);
        height = FreeImage_GetHeight(background);
        FreeImage_Unload(background);
    }
    EXPECT_EQ(file.backgroundWidth, width);
    EXPECT_EQ(file.backgroundHeight, height);
}

void checkRun(const WorkDir &dir, const Roles &roles, const ToolRun &run)
{
    ASSERT_FALSE(run.signaled) << "ended by signal " << run.status - 128;
    ASSERT_TRUE(run.status == 0 || run.status == 1 || run.status == 255)
        << "status " << run.status;
    ASSERT_FALSE(hasSanitizerReport(run.err)) << run.err;
    const bool handedOver = encoderRan(dir);
    if (run.status != 0) {
        EXPECT_FALSE(handedOver);
        EXPECT_FALSE(run.out.empty() && run.err.empty())
            << "status " << run.status << " without a word";
        return;
    }
    ASSERT_TRUE(handedOver) << "status 0 without a hand-over";
    checkSeparatedFile(dir, roles);
}

// The intact partner of a damaged file: one of each kind the tool reads.
std::string writePartner(const WorkDir &dir, unsigned which)
{
    const Source &source = sources[which % (sizeof sources / sizeof *sources)];
    const std::string name = std::string("partner.") + source.extension;
    writeFile(dir.file(name), encodeSource(source));
    return name;
}

// Runs the tool with the damaged file as foreground and then as background;
// counts the runs that started the encoder.
void runBothWays(const DamagedFile &damaged, unsigned caseNumber,
                 int *encoderRuns = nullptr)
{
    for (int asForeground = 1; asForeground >= 0; --asForeground) {
        WorkDir dir;
        ASSERT_FALSE(dir.path.empty());
        writeFakeEncoder(dir);
        writeFile(dir.file(damaged.name), damaged.bytes);
        const std::string partner = writePartner(dir, caseNumber);
        Roles roles = {asForeground ? damaged.name : partner,
                       asForeground ? partner : damaged.name,
                       caseNumber % 2 == 0 ? 1 : 3};
        const ToolRun run = runLimited(dir, {roles.foreground, roles.background,
                                             std::to_string(roles.factor)});
        SCOPED_TRACE(damaged.label + " as " +
                     (asForeground ? "foreground" : "background") +
                     ", factor " + std::to_string(roles.factor) +
                     "\nstdout: " + run.out.substr(0, 400) +
                     "\nstderr: " + run.err.substr(0, 400));
        checkRun(dir, roles, run);
        if (encoderRuns != nullptr && encoderRan(dir))
            ++*encoderRuns;
    }
}

void quietLibraries()
{
    FreeImage_SetOutputMessage([](FREE_IMAGE_FORMAT, const char *) {});
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
}

class DamagedSource : public testing::TestWithParam<unsigned>
{
};

TEST_P(DamagedSource, EveryRunEndsCleanly)
{
    quietLibraries();
    const Source &source = sources[GetParam()];
    const std::vector<DamagedFile> files = damagedFilesOf(source, GetParam());
    ASSERT_GE(files.size(), 15u) << "too few damaged files of " << source.name;
    // The undamaged file must go all the way, or the checks below would
    // pass on a harness that never reaches the encoder.
    const DamagedFile intact = {"intact",
                                std::string("intact.") + source.extension,
                                encodeSource(source)};
    int encoderRuns = 0;
    runBothWays(intact, GetParam(), &encoderRuns);
    runBothWays(intact, GetParam() + 1, &encoderRuns);
    EXPECT_EQ(encoderRuns, 4) << "the intact file did not go through";
    for (size_t i = 0; i < files.size(); ++i)
        runBothWays(files[i], GetParam() * 100 + static_cast<unsigned>(i));
}

INSTANTIATE_TEST_SUITE_P(
    Corrupt, DamagedSource,
    testing::Range(0u, static_cast<unsigned>(sizeof sources / sizeof *sources)),
    [](const testing::TestParamInfo<unsigned> &info) {
        return std::string(sources[info.param].name);
    });

TEST(Corrupt, RandomBytesUnderImageNames)
{
    quietLibraries();
    const std::vector<DamagedFile> files = randomFiles();
    for (size_t i = 0; i < files.size(); ++i)
        runBothWays(files[i], static_cast<unsigned>(i));
}

} // namespace
