// 1-bit pages with a colour palette: the darker entry is the ink, in
// either order, and a palette of one colour, or of two entries alike,
// decides by that colour alone.
#include "support/crafted_images.h"
#include "support/sep_decoder.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace
{

// ---- 1-bit colour palettes -------------------------------------------------

TEST(PaletteBitonal, TheDarkerEntryIsTheInkInEitherOrder)
{
    // The two colours of a well-known two-colour test image: yellow-green
    // paper, blue ink.
    const RGBQUAD paper = {0x22, 0xFF, 0xEE, 0};
    const RGBQUAD ink = {0xFF, 0x66, 0x22, 0};
    for (const bool inkFirst : {false, true}) {
        SCOPED_TRACE(inkFirst ? "ink is entry 0" : "ink is entry 1");
        WorkDir dir;
        writeUsualInputs(dir);
        writeFakeEncoder(dir);
        Image page(newBitonal(usualPageWidth, usualPageHeight, false));
        RGBQUAD *palette = FreeImage_GetPalette(page.get());
        palette[0] = inkFirst ? ink : paper;
        palette[1] = inkFirst ? paper : ink;
        const bool inkBit = !inkFirst;
        std::vector<uint8_t> black;
        for (unsigned y = 0; y < usualPageHeight; ++y)
            for (unsigned x = 0; x < usualPageWidth; ++x) {
                const bool bit = (x * 3 + y) % 4 == 0;
                setBit(page.get(), x, y, bit);
                black.push_back(bit == inkBit);
            }
        const std::string path =
            saveImage(page.get(), dir.path, "colours.png", FIF_PNG);
        ASSERT_FALSE(path.empty());
        Image stored(FreeImage_Load(FIF_PNG, path.c_str(), 0));
        ASSERT_EQ(FreeImage_GetColorType(stored.get()), FIC_PALETTE);

        const ToolRun run = runTool(dir, {"colours.png", "back.png", "2"});
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(run.status, 0);
        const DecodedSeparated file =
            decodeSeparated(readFile(dir.file("output.sep")));
        ASSERT_TRUE(file.ok) << file.error;
        ASSERT_TRUE(file.bitonal);
        EXPECT_TRUE(file.black == black);
    }
}

// A PNG whose palette holds one colour: the library fills in black as the
// second entry, which no pixel uses.  The page's one colour decides alone:
// ink when dark, paper when light, whatever the filler.
TEST(PaletteBitonal, OneColourPaletteIsInkWhenDark)
{
    struct Case {
        const char *what;
        unsigned char colour[3];
        bool ink;
    };
    const Case cases[] = {
        {"dark blue", {40, 40, 120}, true},
        {"dark gray", {100, 100, 100}, true},
        {"cream", {230, 230, 200}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeUsualInputs(dir);
        writeFakeEncoder(dir);
        const std::string png =
            craftedOneColourPng(usualPageWidth, usualPageHeight, c.colour);
        writeFile(dir.file("one.png"), png);
        Image stored(FreeImage_Load(FIF_PNG, dir.file("one.png").c_str(), 0));
        ASSERT_EQ(FreeImage_GetColorType(stored.get()), FIC_PALETTE);
        const RGBQUAD filler = FreeImage_GetPalette(stored.get())[1];
        ASSERT_EQ(filler.rgbRed | filler.rgbGreen | filler.rgbBlue, 0);

        const ToolRun run = runTool(dir, {"one.png", "back.png", "2"});
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(run.status, 0);
        const DecodedSeparated file =
            decodeSeparated(readFile(dir.file("output.sep")));
        ASSERT_TRUE(file.ok) << file.error;
        ASSERT_TRUE(file.bitonal);
        EXPECT_TRUE(file.black ==
                    std::vector<uint8_t>(usualPageWidth * usualPageHeight,
                                         c.ink ? 1 : 0));
    }
}

// Two palette entries of one colour: the bits draw nothing the eye can see,
// so the page is that colour throughout, all ink when dark and none when
// light, whichever bit a pixel holds.  Ordinary black on white and white on
// black, with the same bits, show that the bits still draw where the entries
// differ.  What the tool writes is held against the picture the library
// shows: black wherever a pixel is darker than the middle gray.
TEST(PaletteBitonal, EntriesOfOneColourDrawThatColourThroughout)
{
    struct Case {
        const char *what;
        RGBQUAD entry0;
        RGBQUAD entry1;
    };
    const RGBQUAD white = {0xFF, 0xFF, 0xFF, 0};
    const RGBQUAD black = {0, 0, 0, 0};
    const RGBQUAD navy = {0x80, 0x20, 0x10, 0};
    const Case cases[] = {
        {"both white", white, white},     {"both black", black, black},
        {"both navy", navy, navy},        {"black on white", white, black},
        {"white on black", black, white},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir dir;
        writeUsualInputs(dir);
        writeFakeEncoder(dir);
        Image page(newBitonal(usualPageWidth, usualPageHeight, false));
        RGBQUAD *palette = FreeImage_GetPalette(page.get());
        palette[0] = c.entry0;
        palette[1] = c.entry1;
        for (unsigned y = usualPageHeight / 3; y < usualPageHeight * 2 / 3; ++y)
            for (unsigned x = usualPageWidth / 3; x < usualPageWidth * 2 / 3;
                 ++x)
                setBit(page.get(), x, y, true);
        const std::string path =
            saveImage(page.get(), dir.path, "block.png", FIF_PNG);
        ASSERT_FALSE(path.empty());
        Image stored(FreeImage_Load(FIF_PNG, path.c_str(), 0));
        ASSERT_EQ(FreeImage_GetBPP(stored.get()), 1u);
        // The file may store the bits the other way round, never another
        // picture.
        ASSERT_TRUE(pixelsFromTop(stored.get()) == pixelsFromTop(page.get()));
        std::vector<uint8_t> seen;
        for (const std::array<BYTE, 3> &rgb : pixelsFromTop(stored.get()))
            seen.push_back(0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2] <
                           127.5);

        const ToolRun run = runTool(dir, {"block.png", "back.png", "2"});
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(run.status, 0);
        const DecodedSeparated file =
            decodeSeparated(readFile(dir.file("output.sep")));
        ASSERT_TRUE(file.ok) << file.error;
        ASSERT_TRUE(file.bitonal);
        EXPECT_TRUE(file.black == seen);
    }
}

} // namespace
