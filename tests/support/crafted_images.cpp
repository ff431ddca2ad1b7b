#include "support/crafted_images.h"

namespace
{

void putBigEndian(std::string &bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>(value >> shift);
}

void putLittleEndian(std::string &bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char>(value >> (8 * i));
}

void putPngChunk(std::string &png, const char *type, const std::string &data)
{
    putBigEndian(png, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    putBigEndian(png, crc32Of(body.data(), body.size()));
}

// One TIFF directory entry holding its value in place.
void putTiffEntry(std::string &tiff, uint16_t tag, uint16_t type,
                  uint32_t value)
{
    putLittleEndian(tiff, tag, 2);
    putLittleEndian(tiff, type, 2);
    putLittleEndian(tiff, 1, 4);
    putLittleEndian(tiff, value, type == 3 ? 2 : 4);
    if (type == 3)
        putLittleEndian(tiff, 0, 2);
}

// WBMP's integers: 7 bits a byte, most significant first, the high bit set
// on all but the last.
void putMultiByte(std::string &bytes, uint32_t value)
{
    int shift = 28;
    while (shift > 0 && (value >> shift) == 0)
        shift -= 7;
    for (; shift > 0; shift -= 7)
        bytes += static_cast<char>(0x80 | ((value >> shift) & 0x7F));
    bytes += static_cast<char>(value & 0x7F);
}

} // namespace

uint32_t crc32Of(const char *data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::string craftedPng(uint32_t width, uint32_t height)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    header += std::string("\x01\x00\x00\x00\x00", 5); // 1 bit, gray
    putPngChunk(png, "IHDR", header);
    // A zlib stream of one stored block holding a filter byte and 8 pixels.
    putPngChunk(png, "IDAT",
                std::string("\x78\x01\x01\x02\x00\xfd\xff\x00\x00\x00\x02"
                            "\x00\x01",
                            13));
    putPngChunk(png, "IEND", "");
    return png;
}

std::string craftedTiff(uint32_t width, uint32_t height)
{
    const uint16_t entries = 9;
    const uint32_t stripOffset = 8 + 2 + entries * 12 + 4;
    std::string tiff = "II*";
    tiff += '\0';
    putLittleEndian(tiff, 8, 4);
    putLittleEndian(tiff, entries, 2);
    putTiffEntry(tiff, 256, 4, width);       // ImageWidth
    putTiffEntry(tiff, 257, 4, height);      // ImageLength
    putTiffEntry(tiff, 258, 3, 1);           // BitsPerSample
    putTiffEntry(tiff, 259, 3, 1);           // Compression: none
    putTiffEntry(tiff, 262, 3, 0);           // Photometric: min-is-white
    putTiffEntry(tiff, 273, 4, stripOffset); // StripOffsets
    putTiffEntry(tiff, 277, 3, 1);           // SamplesPerPixel
    putTiffEntry(tiff, 278, 4, height);      // RowsPerStrip
    putTiffEntry(tiff, 279, 4, 16);          // StripByteCounts
    putLittleEndian(tiff, 0, 4);             // no further directory
    tiff += std::string(16, '\0');
    return tiff;
}

std::string craftedBmp(int32_t width, int32_t height)
{
    const uint32_t pixelOffset = 14 + 40;
    std::string bmp = "BM";
    putLittleEndian(bmp, pixelOffset + 16, 4); // file size
    putLittleEndian(bmp, 0, 4);
    putLittleEndian(bmp, pixelOffset, 4);
    putLittleEndian(bmp, 40, 4); // BITMAPINFOHEADER
    putLittleEndian(bmp, static_cast<uint32_t>(width), 4);
    putLittleEndian(bmp, static_cast<uint32_t>(height), 4);
    putLittleEndian(bmp, 1, 2);  // planes
    putLittleEndian(bmp, 24, 2); // bits per pixel
    for (int i = 0; i < 6; ++i)  // no compression, sizes, resolution, colours
        putLittleEndian(bmp, 0, 4);
    bmp += std::string(16, '\0');
    return bmp;
}

std::string craftedGif(uint16_t screenWidth, uint16_t screenHeight,
                       uint16_t imageWidth, uint16_t imageHeight)
{
    std::string gif = "GIF89a";
    putLittleEndian(gif, screenWidth, 2);
    putLittleEndian(gif, screenHeight, 2);
    gif += std::string("\x80\x00\x00", 3);             // 2 colours
    gif += std::string("\x00\x00\x00\xff\xff\xff", 6); // black, white
    gif += '\x2c';
    putLittleEndian(gif, 0, 4); // left, top
    putLittleEndian(gif, imageWidth, 2);
    putLittleEndian(gif, imageHeight, 2);
    gif += '\0';
    // Codes of 3 bits from a minimum size of 2: clear (4), end (5).
    gif += std::string("\x02\x01\x2c\x00\x3b", 5);
    return gif;
}

std::string craftedWbmp(uint32_t width, uint32_t height)
{
    std::string wbmp(2, '\0'); // type 0, fixed header
    putMultiByte(wbmp, width);
    putMultiByte(wbmp, height);
    wbmp += std::string(4, '\xff');
    return wbmp;
}
