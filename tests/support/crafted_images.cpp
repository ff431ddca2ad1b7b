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

void putBigEndian16(std::string &bytes, uint32_t value)
{
    bytes += static_cast<char>(value >> 8);
    bytes += static_cast<char>(value);
}

void putBox(std::string &file, const char *type, const std::string &data)
{
    putBigEndian(file, static_cast<uint32_t>(8 + data.size()));
    file += std::string(type, 4) + data;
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

std::string craftedDds(uint32_t width, uint32_t height)
{
    std::string dds = "DDS ";
    putLittleEndian(dds, 124, 4);    // header size
    putLittleEndian(dds, 0x100F, 4); // caps, height, width, pitch, format
    putLittleEndian(dds, height, 4);
    putLittleEndian(dds, width, 4);
    putLittleEndian(dds, width * 3, 4);
    dds += std::string(8 + 44, '\0'); // depth, mipmaps, reserved
    putLittleEndian(dds, 32, 4);      // pixel format size
    putLittleEndian(dds, 0x40, 4);    // RGB
    putLittleEndian(dds, 0, 4);
    putLittleEndian(dds, 24, 4);
    for (uint32_t mask : {0xFF0000u, 0xFF00u, 0xFFu, 0u})
        putLittleEndian(dds, mask, 4);
    putLittleEndian(dds, 0x1000, 4); // a texture
    dds += std::string(16 + 16, '\0');
    return dds;
}

std::string craftedSgi(uint16_t width, uint16_t height)
{
    std::string sgi;
    putBigEndian16(sgi, 474);                  // magic
    sgi += std::string("\x00\x01\x00\x03", 4); // verbatim, 1 byte, 3 axes
    putBigEndian16(sgi, width);
    putBigEndian16(sgi, height);
    putBigEndian16(sgi, 3); // channels
    putBigEndian(sgi, 0);   // darkest
    putBigEndian(sgi, 255); // lightest
    sgi += std::string(512 - sgi.size() + 16, '\0');
    return sgi;
}

std::string craftedIff(uint16_t width, uint16_t height)
{
    std::string header;
    putBigEndian16(header, width);
    putBigEndian16(header, height);
    putBigEndian(header, 0);                      // position
    header += std::string("\x08\x00\x00\x00", 4); // planes, no mask, raw
    putBigEndian16(header, 0);                    // transparent colour
    header += std::string("\x01\x01", 2);         // aspect
    putBigEndian16(header, width);
    putBigEndian16(header, height);
    std::string body = "ILBMBMHD";
    putBigEndian(body, static_cast<uint32_t>(header.size()));
    body += header + "BODY";
    putBigEndian(body, 4);
    body += std::string(4, '\0');
    std::string iff = "FORM";
    putBigEndian(iff, static_cast<uint32_t>(body.size()));
    return iff + body;
}

std::string craftedMng(uint32_t width, uint32_t height)
{
    std::string mng = "\x8aMNG\r\n\x1a\n";
    std::string frame;
    putBigEndian(frame, width);
    putBigEndian(frame, height);
    for (uint32_t value : {1u, 0u, 0u, 0u, 1u}) // ticks, layers, frames, ...
        putBigEndian(frame, value);
    putPngChunk(mng, "MHDR", frame);
    const std::string png = craftedPng(width, height);
    mng += png.substr(8, png.size() - 8); // its chunks
    putPngChunk(mng, "MEND", "");
    return mng;
}

std::string craftedJ2k(uint32_t width, uint32_t height)
{
    std::string j2k = "\xff\x4f\xff\x51";
    putBigEndian16(j2k, 41);
    putBigEndian16(j2k, 0); // capabilities
    for (uint32_t value : {width, height, 0u, 0u, width, height, 0u, 0u})
        putBigEndian(j2k, value);          // grid, offset, tile, offset
    putBigEndian16(j2k, 1);                // one component
    j2k += std::string("\x07\x01\x01", 3); // 8 bits, no subsampling
    // Coding style: no levels, 64 x 64 blocks, reversible; no quantisation.
    j2k += std::string("\xff\x52\x00\x0c\x00\x00\x00\x01\x00\x00\x04\x04"
                       "\x00\x01",
                       14);
    j2k += std::string("\xff\x5c\x00\x04\x40\x40", 6);
    // One tile part to the end, empty.
    j2k += std::string("\xff\x90\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x01"
                       "\xff\x93",
                       14);
    j2k += std::string(8, '\0') + "\xff\xd9";
    return j2k;
}

std::string craftedJp2(uint32_t width, uint32_t height)
{
    std::string jp2;
    putBox(jp2, "jP  ", "\r\n\x87\n");
    putBox(jp2, "ftyp", std::string("jp2 \0\0\0\0jp2 ", 12));
    std::string header, imageHeader;
    putBigEndian(imageHeader, height);
    putBigEndian(imageHeader, width);
    putBigEndian16(imageHeader, 1);
    imageHeader += std::string("\x07\x07\x00\x00", 4);
    putBox(header, "ihdr", imageHeader);
    putBox(header, "colr", std::string("\x01\x00\x00\x00\x00\x00\x11", 7));
    putBox(jp2, "jp2h", header);
    putBox(jp2, "jp2c", craftedJ2k(width, height));
    return jp2;
}
