/*
 * Runs ddjvu and turns the Netpbm file it writes into samples that tests can compare.
 * decodeWithDdjvu passes the output path to readNetpbm, which fills samples only once the header
 * and the length agree. maskBit and pixelOf index those samples unchecked, so they need an image
 * that is ok, of the right kind, and x and y inside its size.
 */
#include "support/djvu_tools.h"

#include <gtest/gtest.h>

#include <cctype>
#include <unistd.h>

namespace
{

// Leaves at on the byte after the last digit, so that calls can be chained along the header. A '#'
// comment is not skipped: it makes the read fail.
bool readHeaderNumber(const std::string &bytes, size_t *at, unsigned *value)
{
    while (*at < bytes.size() &&
           isspace(static_cast<unsigned char>(bytes[*at])))
        ++*at;
    if (*at >= bytes.size() || !isdigit(static_cast<unsigned char>(bytes[*at])))
        return false;
    *value = 0;
    while (*at < bytes.size() &&
           isdigit(static_cast<unsigned char>(bytes[*at])))
        *value = *value * 10 + static_cast<unsigned>(bytes[(*at)++] - '0');
    return true;
}

} // namespace

Netpbm readNetpbm(const std::string &path)
{
    Netpbm image;
    const std::string bytes = readFile(path);
    if (bytes.size() < 2 || bytes[0] != 'P' ||
        (bytes[1] != '4' && bytes[1] != '6'))
        return image;
    image.kind = bytes[1];
    size_t at = 2;
    // A P4 header has no maximum, so this starting value lets it pass the check below.
    unsigned maxValue = 255;
    if (!readHeaderNumber(bytes, &at, &image.width) ||
        !readHeaderNumber(bytes, &at, &image.height) ||
        (image.kind == '6' && !readHeaderNumber(bytes, &at, &maxValue)) ||
        maxValue != 255)
        return image;
    ++at; // the one blank before the samples
    // Mask rows are padded to whole bytes: a width of 9 takes 2 bytes a row.
    const size_t rowBytes = image.kind == '4'
                                ? (image.width + 7) / 8
                                : static_cast<size_t>(image.width) * 3;
    if (bytes.size() < at || bytes.size() - at != rowBytes * image.height)
        return image;
    image.samples = bytes.substr(at);
    image.ok = true;
    return image;
}

bool maskBit(const Netpbm &mask, unsigned x, unsigned y)
{
    const size_t rowBytes = (mask.width + 7) / 8;
    const unsigned char byte =
        static_cast<unsigned char>(mask.samples[y * rowBytes + x / 8]);
    // The leftmost pixel is the high bit: x = 10 is in byte 1 of its row, shifted down by 5.
    return (byte >> (7 - x % 8) & 1) != 0;
}

std::vector<bool> maskBits(const Netpbm &mask)
{
    std::vector<bool> bits;
    if (!mask.ok || mask.kind != '4')
        return bits;
    for (unsigned y = 0; y < mask.height; ++y)
        for (unsigned x = 0; x < mask.width; ++x)
            bits.push_back(maskBit(mask, x, y));
    return bits;
}

std::array<BYTE, 3> pixelOf(const Netpbm &image, unsigned x, unsigned y)
{
    const size_t at = (static_cast<size_t>(y) * image.width + x) * 3;
    return {static_cast<BYTE>(image.samples[at]),
            static_cast<BYTE>(image.samples[at + 1]),
            static_cast<BYTE>(image.samples[at + 2])};
}

Netpbm decodeWithDdjvu(const WorkDir &dir, const std::string &book,
                       const std::vector<std::string> &options)
{
    const std::string out = dir.file("decoded.pnm");
    std::vector<std::string> args = options;
    args.push_back(book);
    args.push_back(out);
    const ToolRun run = runCommand(dir, "ddjvu", args);
    EXPECT_EQ(run.status, 0) << run.err;
    Netpbm decoded = readNetpbm(out);
    // Each decode in dir uses this same name, so a leftover could be read as the result of a later
    // run.
    unlink(out.c_str());
    if (run.status != 0)
        decoded.ok = false;
    return decoded;
}
