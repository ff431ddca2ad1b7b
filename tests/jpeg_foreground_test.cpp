// Foreground JPEGs: paper is what the accurate decoder makes of it, 255.
#include "support/sep_decoder.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

namespace
{

// ---- foreground JPEGs ------------------------------------------------------

// Lines of dark strokes on white paper, like a page of text.
FIBITMAP *drawStrokeLines(unsigned width, unsigned height)
{
    FIBITMAP *image = newGray(width, height);
    // The pattern repeats in cells of 14 columns by 40 rows. Each cell that has ink holds a box 10
    // wide and 18 tall, which puts many sharp edges next to paper.
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const unsigned line = y / 40, inLine = y % 40, inGlyph = x % 14;
            // Two stems at columns 0-1 and 8-9 are joined by bars two rows thick: inLine / 2 is 5
            // for rows 10-11 and 13 for rows 26-27, the first and last rows of ink.
            const bool stroke =
                inGlyph < 2 || (inGlyph >= 8 && inGlyph < 10) ||
                ((inLine / 2 == 5 || inLine / 2 == 13) && inGlyph < 10);
            const bool ink = inLine >= 10 && inLine < 28 && stroke &&
                             (x / 14 + line) % 5 != 0;
            setIndex(image, x, y, ink ? 30 : 255);
        }
    return image;
}

// Counts exact 255s, so a 254 is not paper here. It reads one byte a pixel and so needs an 8-bit
// image.
unsigned paperPixels(FIBITMAP *gray)
{
    unsigned count = 0;
    for (unsigned y = 0; y < FreeImage_GetHeight(gray); ++y) {
        const BYTE *row = FreeImage_GetScanLine(gray, y);
        for (unsigned x = 0; x < FreeImage_GetWidth(gray); ++x)
            count += row[x] == 255;
    }
    return count;
}

TEST(ForegroundJpeg, PaperIsWhatTheAccurateDecoderMakes255)
{
    constexpr unsigned width = 600, height = 400;
    WorkDir dir;
    writeUsualInputs(dir);
    writeFakeEncoder(dir);
    Image drawn(drawStrokeLines(width, height));
    const std::string path =
        saveImage(drawn.get(), dir.path, "letter.jpg", FIF_JPEG, 90);
    ASSERT_FALSE(path.empty());
    Image accurate(FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_ACCURATE));
    Image fast(FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_DEFAULT));
    ASSERT_TRUE(accurate && fast);
    ASSERT_EQ(FreeImage_GetBPP(accurate.get()), 8u);
    // The page tells the two decoders apart: the fast one turns more than
    // 1% of it from paper into 254s and the like.
    ASSERT_GT(paperPixels(accurate.get()),
              paperPixels(fast.get()) + width * height / 100);

    const ToolRun run = runTool(dir, {"letter.jpg", "back.png", "12"});
    // These two come before the status and do not stop the test, so a failed run still shows what
    // it printed.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.status, 0);
    const DecodedSeparated file =
        decodeSeparated(readFile(dir.file("output.sep")));
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_EQ(file.width, width);
    ASSERT_EQ(file.height, height);
    for (unsigned y = 0; y < height; ++y) {
        // FreeImage keeps the bottom row first, while the decoded file is compared from the top: y
        // = 0 reads scanline 399 of 400.
        const BYTE *row = FreeImage_GetScanLine(accurate.get(), height - 1 - y);
        for (unsigned x = 0; x < width; ++x) {
            ASSERT_EQ(isPainted(file, x, y), row[x] != 255)
                << "pixel " << x << "," << y << " level " << int(row[x]);
            // Just painted pixels have a colour to compare. A pixel of 254 must be painted, and
            // painted as 254, not rounded to paper.
            if (row[x] != 255) {
                ASSERT_EQ(paintedColor(file, x, y)[0], row[x]);
            }
        }
    }
}

} // namespace
