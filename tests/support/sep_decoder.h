// An independent reader of separated files, written from the format alone
// (not from the tool's writers), so that what the tool writes can be read
// back and compared with the images it came from.
#ifndef TWOPLY_TESTS_SUPPORT_SEP_DECODER_H
#define TWOPLY_TESTS_SUPPORT_SEP_DECODER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t decodedTransparent = 0xFFF;

struct DecodedSeparated {
    bool ok = false;
    std::string error; // why decoding stopped, when !ok

    bool bitonal = false; // "R4"; otherwise "R6"
    unsigned width = 0;
    unsigned height = 0;
    // Bitonal form: 1 for black, 0 for white, row-major from the top.
    std::vector<uint8_t> black;
    // Palette form: the index of every pixel (decodedTransparent for
    // nothing painted), row-major from the top, and the palette.
    std::vector<uint16_t> indices;
    std::vector<std::array<uint8_t, 3>> palette;
    size_t runCount = 0; // runs (bitonal pieces included) in the section

    bool hasBackground = false;
    unsigned backgroundWidth = 0;
    unsigned backgroundHeight = 0;
    std::vector<uint8_t> backgroundRgb; // 3 bytes a pixel, rows from the top

    size_t foregroundBytes = 0; // size of the foreground section
    size_t trailingBytes = 0;   // bytes after the background
};

DecodedSeparated decodeSeparated(const std::string &bytes);

// True when pixel (x, y) of a palette-form file is painted (not transparent).
bool isPainted(const DecodedSeparated &file, unsigned x, unsigned y);
// The colour of a painted pixel of a palette-form file.
std::array<uint8_t, 3> paintedColor(const DecodedSeparated &file, unsigned x,
                                    unsigned y);

#endif
