// The background sizes the tool takes without a factor, against those the
// real encoder takes.
#include "app/foreground_paths.h"
#include "separated/background.h"
#include "support/sep_decoder.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

// ---- the background sizes the encoder takes ---------------------------------

// A separated file of a blank 25 x 13 page and a gray background of the
// given size, written byte by byte.
std::string blankPageOver(unsigned backgroundWidth, unsigned backgroundHeight)
{
    std::string bytes = "R4\n25 13\n" + std::string(13, '\x19');
    bytes += "P6\n" + std::to_string(backgroundWidth) + " " +
             std::to_string(backgroundHeight) + "\n255\n";
    bytes += std::string(backgroundWidth * backgroundHeight * 3, '\x80');
    return bytes;
}

// Without a factor the tool refuses exactly the backgrounds the real encoder
// would refuse after it: every size each reduction from 1 to 13 gives, and
// its neighbours, given to csepdjvu.
TEST(BackgroundSize, TheToolTakesWhatTheEncoderTakes)
{
    if (missingProgram({"csepdjvu"}))
        GTEST_SKIP() << "csepdjvu is not installed";
    int accepted = 0;
    for (unsigned r = 1; r <= 13; ++r)
        for (int dw = -1; dw <= 1; ++dw)
            for (int dh = -1; dh <= 1; ++dh) {
                const unsigned width = (25 + r - 1) / r + dw;
                const unsigned height = (13 + r - 1) / r + dh;
                if (width == 0 || height == 0)
                    continue;
                SCOPED_TRACE(std::to_string(width) + " x " +
                             std::to_string(height));
                WorkDir dir;
                writeFile(dir.file("page.sep"), blankPageOver(width, height));
                const ToolRun run =
                    runCommand(dir, "csepdjvu", {"page.sep", "page.djvu"});
                const bool encoderTakesIt = run.status == 0;
                EXPECT_EQ(backgroundSizeFits(25, 13, width, height),
                          encoderTakesIt)
                    << run.err;
                accepted += encoderTakesIt;
            }
    EXPECT_GE(accepted, 10); // the sizes of r = 1 to 12, some shared
}

// A page 133 pixels wide takes a 12-wide background only at the largest
// reduction: 133 / 11 rounds up to 13.  Without a factor the tool must
// accept it at its own size and write its pixels as they are; the real
// encoder then takes the file.
TEST(BackgroundSize, APageWhereOnlyTheLargestReductionFits)
{
    constexpr unsigned width = 133, height = 25;
    constexpr unsigned backWidth = 12, backHeight = 3;
    for (unsigned r = 1; r <= maxBackgroundReduction; ++r)
        EXPECT_EQ(reducedSide(width, r) == backWidth &&
                      reducedSide(height, r) == backHeight,
                  r == maxBackgroundReduction)
            << "r = " << r;
    ASSERT_TRUE(backgroundSizeFits(width, height, backWidth, backHeight));
    // 11 wide would need r = 13.
    ASSERT_FALSE(backgroundSizeFits(width, height, backWidth - 1, backHeight));

    WorkDir dir;
    writeFakeEncoder(dir);
    Image page(newBitonal(width, height, true));
    std::vector<uint8_t> black;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const bool ink = (x * 5 + y * 3) % 11 == 0;
            setBit(page.get(), x, y, ink);
            black.push_back(ink);
        }
    Image back(newColor(backWidth, backHeight));
    std::vector<uint8_t> rgb;
    for (unsigned y = 0; y < backHeight; ++y)
        for (unsigned x = 0; x < backWidth; ++x) {
            const BYTE red = static_cast<BYTE>(x * 20), green = 200,
                       blue = static_cast<BYTE>(y * 70);
            setColor(back.get(), x, y, red, green, blue);
            rgb.insert(rgb.end(), {red, green, blue});
        }
    ASSERT_FALSE(saveImage(page.get(), dir.path, "page.png", FIF_PNG).empty());
    ASSERT_FALSE(saveImage(back.get(), dir.path, "back.png", FIF_PNG).empty());

    const ToolRun run = runTool(dir, {"page.png", "back.png"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(encoderArguments(dir),
              (std::vector<std::string>{"./csepdjvu.exe", "output.sep",
                                        "demo.djvu"}));
    const std::string bytes = readFile(dir.file("output.sep"));
    const DecodedSeparated file = decodeSeparated(bytes);
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_TRUE(file.bitonal);
    EXPECT_EQ(file.width, width);
    EXPECT_EQ(file.height, height);
    EXPECT_TRUE(file.black == black);
    ASSERT_TRUE(file.hasBackground);
    EXPECT_EQ(file.backgroundWidth, backWidth);
    EXPECT_EQ(file.backgroundHeight, backHeight);
    EXPECT_TRUE(file.backgroundRgb == rgb);
    EXPECT_EQ(file.trailingBytes, 0u);

    if (missingProgram({"csepdjvu"}))
        GTEST_SKIP() << "csepdjvu is not installed";
    const ToolRun encoded =
        runCommand(dir, "csepdjvu", {"output.sep", "page.djvu"});
    EXPECT_EQ(encoded.status, 0) << encoded.err;
}

} // namespace
