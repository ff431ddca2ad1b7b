// Fuzz harness: bytes -> the readers of declared sizes and of the pixel
// data a header declares (app/declared_size).
//
// Input layout:
//   byte 0   the format, an index into formats below (modulo its size)
//   then     the file's bytes, read through a memory stream
//
// Each reader of sizes must end on any bytes, at most maxDeclaredSizes
// sizes filled, and report the file unreadable or give its sizes, never
// that it has no reader; the measure of the pixel data must end on any
// bytes.
#include "app/declared_size.h"
#include "fuzz/harness.h"
#include "support/crafted_images.h"

#include <cstdlib>

namespace
{

const FREE_IMAGE_FORMAT formats[] = {FIF_GIF, FIF_WBMP, FIF_DDS,  FIF_SGI,
                                     FIF_IFF, FIF_MNG,  FIF_J2K,  FIF_JP2,
                                     FIF_BMP, FIF_PPM,  FIF_TARGA};
constexpr size_t formatCount = sizeof formats / sizeof formats[0];
// The formats from this index on have their pixel data measured.
constexpr size_t firstMeasured = 8;

std::string withFormat(size_t index, const std::string &bytes)
{
    return std::string(1, static_cast<char>(index)) + bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const FREE_IMAGE_FORMAT format = formats[data[0] % formatCount];
    // A copy: the stream is opened for reading only, but takes a mutable
    // buffer.
    std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    FILE *file = fmemopen(&bytes[0], bytes.size(), "rb");
    if (file == nullptr)
        abort();
    if (data[0] % formatCount >= firstMeasured) {
        static_cast<void>(holdsDeclaredPixels(format, file));
        fclose(file);
        return 0;
    }
    DeclaredSizes sizes;
    const DeclaredSizeRead read = readDeclaredSizes(format, file, &sizes);
    fclose(file);
    if (read == sizesNotKnown || sizes.count > maxDeclaredSizes)
        abort();
    if (read == fileUnreadable && sizes.count > 1)
        abort();
    return 0;
}

std::vector<std::string> seedInputs()
{
    return {
        withFormat(0, craftedGif(20, 30, 9, 5)),
        withFormat(1, craftedWbmp(65535, 65535)),
        withFormat(1, std::string("\x00\x80\x80", 3)),
        withFormat(2, craftedDds(9, 5)),
        withFormat(3, craftedSgi(9, 5)),
        withFormat(4, craftedIff(9, 5)),
        withFormat(5, craftedMng(8, 1)),
        withFormat(6, craftedJ2k(9, 5)),
        withFormat(7, craftedJp2(9, 5)),
        withFormat(8, craftedBmp(9, -5)),
        withFormat(9, std::string("P6\n# made\n9 5\n255\n") +
                          std::string(9 * 5 * 3, '\x7f')),
        // A run-length TGA of 9 x 5: one packet of 45 pixels.
        withFormat(10, std::string("\0\0\x0a\0\0\0\0\0\0\0\0\0"
                                   "\x09\0\x05\0\x18\0\xac\x10\x20\x30",
                                   22)),
    };
}
