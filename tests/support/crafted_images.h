// Image files written byte by byte: headers that declare any size, with as
// little after them as the format allows, for the checks of what a file
// declares before its pixels are read.
#ifndef TWOPLY_TESTS_SUPPORT_CRAFTED_IMAGES_H
#define TWOPLY_TESTS_SUPPORT_CRAFTED_IMAGES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

uint32_t crc32Of(const char *data, size_t size);

// A 1-bit gray PNG: signature, IHDR, an IDAT of a few zero bytes, IEND.
std::string craftedPng(uint32_t width, uint32_t height);
// A little-endian 1-bit min-is-white TIFF, uncompressed, with one strip of
// a few bytes.
std::string craftedTiff(uint32_t width, uint32_t height);
// A 24-bit BMP (negative heights are top-down) with a few bytes of pixels.
std::string craftedBmp(int32_t width, int32_t height);
// A GIF89a of two colours whose logical screen and first image have the
// given sizes, its pixels an LZW stream of nothing but clear and end.
std::string craftedGif(uint16_t screenWidth, uint16_t screenHeight,
                       uint16_t imageWidth, uint16_t imageHeight);
// A WBMP of type 0 with the given multi-byte width and height, and a few
// bytes of pixels.
std::string craftedWbmp(uint32_t width, uint32_t height);
// An uncompressed 24-bit DDS surface.
std::string craftedDds(uint32_t width, uint32_t height);
// An SGI image of 8-bit RGB, stored verbatim.
std::string craftedSgi(uint16_t width, uint16_t height);
// An IFF ILBM of 8 planes: its bitmap header and an empty body.
std::string craftedIff(uint16_t width, uint16_t height);
// An MNG of one image, the PNG above; frame and image of the same size.
std::string craftedMng(uint32_t width, uint32_t height);
// A JPEG 2000 codestream of one 8-bit component and one empty tile, and
// the same inside a JP2 file.
std::string craftedJ2k(uint32_t width, uint32_t height);
std::string craftedJp2(uint32_t width, uint32_t height);

// A baseline JPEG of the given number of components, every block of the
// first scannedComponents coded (one scan each) as a flat middle gray; the
// decoder takes no more than four components into scans.  Nine components
// make the image library allocate one byte a pixel and the decoder write
// nine into it.
std::string craftedJpeg(uint16_t width, uint16_t height, unsigned components,
                        unsigned scannedComponents);
// jpeg with two bytes of nothing before its first scan's marker: an oddity
// the decoder warns about and gets past.
std::string withBytesBeforeFirstScan(const std::string &jpeg);
// A 1-bit PNG whose palette holds one colour, every pixel of it.
std::string craftedOneColourPng(uint32_t width, uint32_t height,
                                const unsigned char colour[3]);
// An uncompressed 8-bit gray TIFF, its directory first and its strips of
// rowsPerStrip rows after it, so that a file cut short loses strips.
std::string stripTiff(uint32_t width, uint32_t height, uint32_t rowsPerStrip);
// An 8-bit gray TIFF of one tile of tileSide x tileSide pixels, most of
// them missing: the image library allocates the whole tile, however small
// the image, before it finds out.
std::string tiledTiff(uint32_t width, uint32_t height, uint32_t tileSide);

// ---- little-endian TIFF files the image library wrote, edited in place ----

// The offsets of the file's directories, in the order their chain gives
// them, up to the end of the chain, one past the file or one seen before.
std::vector<uint32_t> tiffDirectories(const std::string &tiff);
// Points the chain from the directory at offset `directory` to `next`.
void setNextDirectory(std::string *tiff, uint32_t directory, uint32_t next);
// Sets the count of the document's pages that the PageNumber entry of the
// directory at offset `directory` holds.
void setClaimedPages(std::string *tiff, uint32_t directory, uint16_t pages);
// The same file with the bytes of every strip of its first directory
// replaced by pseudo-random ones (the same every time): data a decoder
// reads as codes of the wrong rows.
std::string withScrambledStrips(const std::string &tiff);

#endif
