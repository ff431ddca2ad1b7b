/*
 * Builds small image files in memory, byte by byte, with the sizes the caller claims, and alters
 * the directories of TIFF files already built. The put helpers append to the end of a string, so
 * the order of calls is the layout of the file, and offsets written early must be worked out from
 * the sizes of what follows. Some builders write a fixed handful of data bytes however large the
 * claimed size; others, such as the one-colour PNG, the strip TIFF and the JPEG, write data that
 * grows with it. Literals holding zero bytes are given with their length, since a std::string made
 * from a plain literal stops at the first zero. The TIFF helpers at the end work on offsets into
 * the file, and tiffDirectories yields the ones the setters take. No state is kept between calls.
 */
#include "support/crafted_images.h"

#include <algorithm>

namespace
{

void putBigEndian(std::string &bytes, uint32_t value)
{
    // Casting to char keeps the low eight bits, so each shift picks one byte: 0x01020304 is
    // written as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>(value >> shift);
}

void putLittleEndian(std::string &bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char>(value >> (8 * i));
}

// The length counts the data alone, while the checksum covers the type and the data but not the
// length. A reader that checks either rejects the chunk if these ranges are mixed up.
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
    // The count of values: one, which is why the value fits in the entry instead of an offset to
    // it.
    putLittleEndian(tiff, 1, 4);
    putLittleEndian(tiff, value, type == 3 ? 2 : 4);
    // Every entry must take 12 bytes, as the offsets in the builders assume. A SHORT (type 3) sits
    // in the first two bytes of the four-byte value field, so two zero bytes fill the rest.
    if (type == 3)
        putLittleEndian(tiff, 0, 2);
}

// A little-endian TIFF's header and the count of its first directory's
// entries, which follow at byte 10.
std::string tiffStart(uint16_t entries)
{
    std::string tiff = "II*";
    // The fourth byte of the header is the high byte of the number 42, whose low byte is the
    // asterisk. It is appended apart because the literal's own end would not be copied.
    tiff += '\0';
    // The first directory starts right after the eight bytes of the header.
    putLittleEndian(tiff, 8, 4);
    putLittleEndian(tiff, entries, 2);
    return tiff;
}

// WBMP's integers: 7 bits a byte, most significant first, the high bit set
// on all but the last.
void putMultiByte(std::string &bytes, uint32_t value)
{
    // Leading groups of zeros are skipped first, since the shortest form is wanted. For 300 the
    // shift falls from 28 to 7, where 300 >> 7 is 2, giving 0x82 and then 0x2C. For 0 it falls to
    // 0 and only the last byte is written.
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
    // Unlike a PNG chunk's, this length includes the eight bytes of the length and type
    // themselves.
    putBigEndian(file, static_cast<uint32_t>(8 + data.size()));
    file += std::string(type, 4) + data;
}

} // namespace

// The CRC-32 of PNG and zlib, taken bit by bit, lowest bit first, with no table. The register
// starts as all ones and is inverted at the end, so no data gives 0.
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

// The data holds one row of 8 pixels whatever size the header claims, so a reader sees a
// well-formed header and checksums and runs out of pixels if the size is larger. The stream's
// closing checksum, 00 02 00 01, is right for its two zero bytes.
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
    // The pixels come after the header (8 bytes), the entry count (2), nine entries of 12 bytes
    // and the link to a next directory (4), so at byte 122. Adding an entry without raising the
    // count above would put both the link and the strip in the wrong place.
    const uint32_t stripOffset = 8 + 2 + entries * 12 + 4;
    std::string tiff = tiffStart(entries);
    putTiffEntry(tiff, 256, 4, width);       // ImageWidth
    putTiffEntry(tiff, 257, 4, height);      // ImageLength
    putTiffEntry(tiff, 258, 3, 1);           // BitsPerSample
    putTiffEntry(tiff, 259, 3, 1);           // Compression: none
    putTiffEntry(tiff, 262, 3, 0);           // Photometric: min-is-white
    putTiffEntry(tiff, 273, 4, stripOffset); // StripOffsets
    putTiffEntry(tiff, 277, 3, 1);           // SamplesPerPixel
    putTiffEntry(tiff, 278, 4, height);      // RowsPerStrip
    // This count tells the truth about the 16 bytes appended below, and does not follow from the
    // claimed width and height.
    putTiffEntry(tiff, 279, 4, 16);          // StripByteCounts
    putLittleEndian(tiff, 0, 4);             // no further directory
    tiff += std::string(16, '\0');
    return tiff;
}

// The sizes are signed as in the format, where a negative height means rows from the top. The
// casts keep the bit pattern, so -30 is stored as 0xFFFFFFE2.
std::string craftedBmp(int32_t width, int32_t height)
{
    const uint32_t pixelOffset = 14 + 40;
    std::string bmp = "BM";
    // 54 bytes of headers and 16 of pixels: 70, whatever the claimed size.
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

// The screen and the single image in it have sizes of their own, so a test can make them disagree.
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
    // No colour table of the image's own and no interlacing. The data after it is one byte, 0x2C:
    // read from its lowest bit, 100 is the clear code and 101 the end code, so no pixel is coded.
    // A zero ends the blocks and 0x3B the file.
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
    // Four bytes of white pixels, whatever the claimed size.
    wbmp += std::string(4, '\xff');
    return wbmp;
}

std::string craftedDds(uint32_t width, uint32_t height)
{
    std::string dds = "DDS ";
    putLittleEndian(dds, 124, 4);    // header size
    putLittleEndian(dds, 0x100F, 4); // caps, height, width, pitch, format
    // The height comes before the width in this format, unlike in the others' headers here but
    // JPEG's and JP2's.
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
    // The first 16 bytes complete the 124 of the header, which are counted without the four
    // letters before it; the other 16 are pixels.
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
    // The header is padded to its fixed 512 bytes from the 20 written so far, then 16 bytes of
    // pixels follow. The padding is worked out from the present size, so fields added above need
    // no change here.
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
    // The form's length counts from the letters ILBM on: 8 + 4 + 20 + 4 + 4 + 4 = 44 bytes. The
    // header is 20 bytes and the body 4, both even, so neither needs the padding byte that IFF
    // puts after an odd chunk.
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
    // An embedded PNG goes without its 8-byte signature, from IHDR to IEND.
    mng += png.substr(8, png.size() - 8); // its chunks
    putPngChunk(mng, "MEND", "");
    return mng;
}

std::string craftedJ2k(uint32_t width, uint32_t height)
{
    std::string j2k = "\xff\x4f\xff\x51";
    // The segment's length counts itself but not the marker: 38 bytes and 3 for the one component.
    // It must grow by 3 with each component added.
    putBigEndian16(j2k, 41);
    putBigEndian16(j2k, 0); // capabilities
    // The tile is as large as the image and both offsets are 0, so the single tile part below is
    // all the image needs.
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
    // The height comes first in this box, while the codestream in the last box has the width
    // first. Both must get the same sizes, or the file contradicts itself.
    putBigEndian(imageHeader, height);
    putBigEndian(imageHeader, width);
    putBigEndian16(imageHeader, 1);
    imageHeader += std::string("\x07\x07\x00\x00", 4);
    putBox(header, "ihdr", imageHeader);
    putBox(header, "colr", std::string("\x01\x00\x00\x00\x00\x00\x11", 7));
    // This box holds other boxes, so they are gathered in a string first: its length must be known
    // before its content is written.
    putBox(jp2, "jp2h", header);
    putBox(jp2, "jp2c", craftedJ2k(width, height));
    return jp2;
}

namespace
{

// A zlib stream of stored blocks holding data as it is.
std::string storedZlib(const std::string &data)
{
    std::string stream("\x78\x01", 2);
    constexpr size_t blockLimit = 65535;
    size_t at = 0;
    // The body runs once even for empty data, because a stream needs a final block. 70000 bytes
    // give a block of 65535 marked 0 and one of 4465 marked 1, the last.
    do {
        const size_t length = std::min(blockLimit, data.size() - at);
        stream += static_cast<char>(at + length == data.size() ? 1 : 0);
        putLittleEndian(stream, static_cast<uint32_t>(length), 2);
        // Each stored block repeats its length with the bits inverted, which a decoder checks: 2
        // is followed by 0xFFFD.
        putLittleEndian(stream, static_cast<uint32_t>(~length & 0xFFFF), 2);
        stream += data.substr(at, length);
        at += length;
    } while (at < data.size());
    // Adler-32 of the data, not of the blocks around it: a sums the bytes from 1, b sums the
    // values of a, both modulo 65521.
    uint32_t a = 1, b = 0;
    for (const char c : data) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    // Big-endian, unlike the block lengths above.
    putBigEndian(stream, b << 16 | a);
    return stream;
}

// The length covers its own two bytes and the data but not the marker, so the data may be 65533
// bytes at most.
void putJpegSegment(std::string &jpeg, unsigned marker, const std::string &data)
{
    jpeg += '\xFF';
    jpeg += static_cast<char>(marker);
    putBigEndian16(jpeg, static_cast<uint32_t>(data.size() + 2));
    jpeg += data;
}

// The example Huffman tables of the JPEG standard for luminance.
const unsigned char dcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1};
// How many codes there are of each length from 1 to 16 bits. The counts add up to 162, the number
// of entries in acValues; a decoder relies on the two agreeing.
const unsigned char acCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3,
                                    5, 5, 4, 4, 0, 0, 1, 0x7D};
const unsigned char acValues[] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06,
    0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08,
    0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3,
    0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
    0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
    0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4,
    0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};

// The high half of the first byte is the class (0 for DC, 1 for AC) and the low half the table's
// number. counts must have 16 entries, and valueCount must be their sum.
std::string tableBytes(unsigned classAndId, const unsigned char *counts,
                       const unsigned char *values, size_t valueCount)
{
    std::string table(1, static_cast<char>(classAndId));
    table.append(reinterpret_cast<const char *>(counts), 16);
    table.append(reinterpret_cast<const char *>(values), valueCount);
    return table;
}

} // namespace

// Each component is written in a scan of its own, so passing fewer scannedComponents than
// components gives a file that ends properly while some declared components have no data. The
// blocks cover the whole claimed size and the scans grow with it.
std::string craftedJpeg(uint16_t width, uint16_t height, unsigned components,
                        unsigned scannedComponents)
{
    std::string jpeg("\xFF\xD8", 2);
    // Quantisation table 0, every step 1. It is the one each component of the frame names.
    putJpegSegment(jpeg, 0xDB, std::string(1, '\0') + std::string(64, '\1'));
    std::string frame(1, '\x08');
    putBigEndian16(frame, height);
    putBigEndian16(frame, width);
    frame += static_cast<char>(components);
    for (unsigned c = 0; c < components; ++c)
        frame += std::string{static_cast<char>(c + 1), '\x11', '\0'};
    putJpegSegment(jpeg, 0xC0, frame);
    unsigned char dcValues[12];
    for (unsigned char i = 0; i < 12; ++i)
        dcValues[i] = i;
    putJpegSegment(jpeg, 0xC4, tableBytes(0x00, dcCounts, dcValues, 12));
    putJpegSegment(jpeg, 0xC4,
                   tableBytes(0x10, acCounts, acValues, sizeof acValues));
    // Every block: DC difference 0 ("00"), then end of block ("1010").
    const size_t blocks = ((width + 7u) / 8) * ((height + 7u) / 8);
    // Sizes round up to whole blocks: 40 x 30 takes 5 x 4 = 20 blocks, so 120 bits or 15 bytes in
    // each scan.
    for (unsigned c = 0; c < scannedComponents; ++c) {
        putJpegSegment(jpeg, 0xDA,
                       std::string{1, static_cast<char>(c + 1), 0, 0, 63, 0});
        std::string bits;
        for (size_t i = 0; i < blocks; ++i)
            bits += "001010";
        // Coded data ends on a whole byte, filled up with ones. A single block's 001010 becomes
        // 00101011, or 0x2B; the outer remainder keeps a full last byte from gaining eight more
        // bits.
        bits.append((8 - bits.size() % 8) % 8, '1');
        for (size_t i = 0; i < bits.size(); i += 8) {
            const char byte =
                static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
            // Within coded data an 0xFF must be followed by a zero, or a decoder takes it for the
            // start of a marker.
            jpeg += byte;
            if (byte == '\xFF')
                jpeg += '\0';
        }
    }
    jpeg += std::string("\xFF\xD9", 2);
    return jpeg;
}

// Puts two stray zero bytes between the last segment before the scan and the scan's marker, where
// a marker should start. The place is found by searching for the marker's bytes, not by walking
// the segments; without a match the file comes back unchanged.
std::string withBytesBeforeFirstScan(const std::string &jpeg)
{
    const size_t scan = jpeg.find("\xFF\xDA");
    if (scan == std::string::npos)
        return jpeg;
    return jpeg.substr(0, scan) + std::string("\x00\x00", 2) +
           jpeg.substr(scan);
}

// Unlike craftedPng, this holds every row it claims, so it decodes in full. The palette has one
// entry, red, green and blue from colour, and every pixel is index 0.
std::string craftedOneColourPng(uint32_t width, uint32_t height,
                                const unsigned char colour[3])
{
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    header += std::string("\x01\x03\x00\x00\x00", 5); // 1 bit, palette
    putPngChunk(png, "IHDR", header);
    putPngChunk(png, "PLTE",
                std::string(reinterpret_cast<const char *>(colour), 3));
    // Pixels are packed eight to a byte and rounded up, after one byte for the filter: a width of
    // 10 takes 1 + 2 bytes.
    const std::string row(1 + (width + 7) / 8, '\0'); // filter none, index 0
    std::string rows;
    for (uint32_t y = 0; y < height; ++y)
        rows += row;
    putPngChunk(png, "IDAT", storedZlib(rows));
    putPngChunk(png, "IEND", "");
    return png;
}

std::string stripTiff(uint32_t width, uint32_t height, uint32_t rowsPerStrip)
{
    // Rounded up, so that a shorter last strip counts: 30 rows by 8 make 4 strips. rowsPerStrip
    // must not be 0.
    const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    const uint16_t entries = 9;
    // The directory is followed by the array of offsets, the array of byte counts and the pixels.
    // With 4 strips these start at 122, 138 and 154.
    const uint32_t offsetsAt = 8 + 2 + entries * 12 + 4;
    const uint32_t countsAt = offsetsAt + 4 * strips;
    const uint32_t dataAt = countsAt + 4 * strips;
    std::string tiff = tiffStart(entries);
    // Like putTiffEntry but with a count, since the strips' entries may stand for several values;
    // the value is then the offset of their array.
    auto entry = [&tiff](uint16_t tag, uint16_t type, uint32_t count,
                         uint32_t value) {
        putLittleEndian(tiff, tag, 2);
        putLittleEndian(tiff, type, 2);
        putLittleEndian(tiff, count, 4);
        putLittleEndian(tiff, value, type == 3 && count == 1 ? 2 : 4);
        if (type == 3 && count == 1)
            putLittleEndian(tiff, 0, 2);
    };
    entry(256, 4, 1, width);  // ImageWidth
    entry(257, 4, 1, height); // ImageLength
    entry(258, 3, 1, 8);      // BitsPerSample
    entry(259, 3, 1, 1);      // Compression: none
    entry(262, 3, 1, 1);      // Photometric: min-is-black
    // A single value of four bytes must stand in the entry itself, or a reader would take the
    // array's offset for the strip's. The arrays are still written in that case, so dataAt holds
    // either way.
    entry(273, 4, strips, strips == 1 ? dataAt : offsetsAt); // StripOffsets
    entry(277, 3, 1, 1);                                     // SamplesPerPixel
    entry(278, 4, 1, rowsPerStrip);                          // RowsPerStrip
    entry(279, 4, strips, strips == 1 ? width * height : countsAt);
    putLittleEndian(tiff, 0, 4); // no further directory
    for (uint32_t s = 0; s < strips; ++s)
        putLittleEndian(tiff, dataAt + s * rowsPerStrip * width, 4);
    for (uint32_t s = 0; s < strips; ++s) {
        // The last strip has only the rows left: with 30 rows by 8, strip 3 has 30 - 24 = 6.
        const uint32_t rows = std::min(rowsPerStrip, height - s * rowsPerStrip);
        putLittleEndian(tiff, rows * width, 4);
    }
    // One byte a pixel, counted across the whole page: 0, 7, 14 and so on modulo 256. The pattern
    // differs from pixel to pixel, so misplaced data shows.
    for (uint32_t i = 0; i < width * height; ++i)
        tiff += static_cast<char>(i * 7);
    return tiff;
}

// Lists one tile with 100 zero bytes behind it, whatever tile side is claimed. Its offset and
// count are single values and so stand in their entries.
std::string tiledTiff(uint32_t width, uint32_t height, uint32_t tileSide)
{
    const uint16_t entries = 10;
    const uint32_t dataAt = 8 + 2 + entries * 12 + 4;
    const uint32_t dataBytes = 100;
    std::string tiff = tiffStart(entries);
    putTiffEntry(tiff, 256, 4, width);     // ImageWidth
    putTiffEntry(tiff, 257, 4, height);    // ImageLength
    putTiffEntry(tiff, 258, 3, 8);         // BitsPerSample
    putTiffEntry(tiff, 259, 3, 1);         // Compression: none
    putTiffEntry(tiff, 262, 3, 1);         // Photometric: min-is-black
    putTiffEntry(tiff, 277, 3, 1);         // SamplesPerPixel
    putTiffEntry(tiff, 322, 4, tileSide);  // TileWidth
    putTiffEntry(tiff, 323, 4, tileSide);  // TileLength
    putTiffEntry(tiff, 324, 4, dataAt);    // TileOffsets
    putTiffEntry(tiff, 325, 4, dataBytes); // TileByteCounts
    putLittleEndian(tiff, 0, 4);           // no further directory
    tiff += std::string(dataBytes, '\0');
    return tiff;
}

namespace
{

// Reads from the highest byte down. The cast to unsigned char keeps bytes from 0x80 up from being
// sign-extended into the bits above. Nothing checks the range: all size bytes must lie within the
// string.
uint32_t littleEndianAt(const std::string &bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 |
                static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

void putLittleEndianAt(std::string *bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

// Where the directory's link to the next one is.
size_t nextLinkOf(const std::string &tiff, uint32_t directory)
{
    // After the two bytes of the entry count and the entries: nine entries at offset 8 put the
    // link at 8 + 2 + 108 = 118.
    return directory + 2 + 12 * littleEndianAt(tiff, directory, 2);
}

// The values of a directory entry of type LONG or SHORT (one in place, or
// several at the offset it holds).
std::vector<uint32_t> entryValues(const std::string &tiff, size_t entry)
{
    const uint32_t type = littleEndianAt(tiff, entry + 2, 2);
    const uint32_t count = littleEndianAt(tiff, entry + 4, 4);
    const int size = type == 3 ? 2 : 4;
    // Values of four bytes or less in all stand in the entry: two SHORTs do, while two LONGs take
    // 8 bytes and are found at the offset it holds.
    const size_t at = count * static_cast<uint32_t>(size) <= 4
                          ? entry + 8
                          : littleEndianAt(tiff, entry + 8, 4);
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count; ++i)
        values.push_back(
            littleEndianAt(tiff, at + i * static_cast<uint32_t>(size), size));
    return values;
}

} // namespace

// The offsets of the directories in the order they are linked. A link of 0, one past the end or
// one back to a directory already listed ends the walk, so a file whose directories form a loop
// gives each of them once.
std::vector<uint32_t> tiffDirectories(const std::string &tiff)
{
    std::vector<uint32_t> directories;
    uint32_t next = littleEndianAt(tiff, 4, 4);
    while (next != 0 && next + 2 <= tiff.size() &&
           std::find(directories.begin(), directories.end(), next) ==
               directories.end()) {
        directories.push_back(next);
        const size_t link = nextLinkOf(tiff, next);
        // A directory cut off before its link is still listed, but leads nowhere.
        if (link + 4 > tiff.size())
            break;
        next = littleEndianAt(tiff, link, 4);
    }
    return directories;
}

// Overwrites the link in place, so no offset in the file moves. A next of 0 ends the chain there,
// and an earlier directory's offset closes a loop.
void setNextDirectory(std::string *tiff, uint32_t directory, uint32_t next)
{
    putLittleEndianAt(tiff, nextLinkOf(*tiff, directory), next);
}

void setClaimedPages(std::string *tiff, uint32_t directory, uint16_t pages)
{
    for (uint32_t i = 0; i < littleEndianAt(*tiff, directory, 2); ++i) {
        const size_t entry = directory + 2 + 12 * i;
        // Tag 297, TIFF's PageNumber, holds two SHORTs in place: the page's own number at byte 8
        // of the entry, left as it is, and the total at byte 10. A total of 300 is written as 2C
        // 01. A directory without the tag stays unchanged.
        if (littleEndianAt(*tiff, entry, 2) != 297)
            continue;
        (*tiff)[entry + 10] = static_cast<char>(pages & 0xFF);
        (*tiff)[entry + 11] = static_cast<char>(pages >> 8);
    }
}

// Replaces the strip data of the first directory with noise and leaves the size, the directories
// and the offsets as they were. The strips must lie within the file; a file with no strips comes
// back as a plain copy.
std::string withScrambledStrips(const std::string &tiff)
{
    std::string scrambled = tiff;
    const uint32_t directory = littleEndianAt(tiff, 4, 4);
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> counts;
    for (uint32_t i = 0; i < littleEndianAt(tiff, directory, 2); ++i) {
        const size_t entry = directory + 2 + 12 * i;
        const uint32_t tag = littleEndianAt(tiff, entry, 2);
        if (tag == 273)
            offsets = entryValues(tiff, entry);
        if (tag == 279)
            counts = entryValues(tiff, entry);
    }
    // A fixed start makes the noise the same on every run.
    uint32_t state = 12345;
    for (size_t strip = 0; strip < offsets.size() && strip < counts.size();
         ++strip)
        for (uint32_t i = 0; i < counts[strip]; ++i) {
            // The product wraps modulo 2^32, which is well defined for unsigned numbers. The byte
            // is taken from bit 16 up because the low bits of such a generator repeat after short
            // periods.
            state = state * 1103515245u + 12345u;
            scrambled[offsets[strip] + i] = static_cast<char>(state >> 16);
        }
    return scrambled;
}
