// The background sizes the tool takes without a factor, against those the
// real encoder takes.
#include "app/foreground_paths.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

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
                    runProgram(dir, "csepdjvu", {"page.sep", "page.djvu"});
                const bool encoderTakesIt = run.status == 0;
                EXPECT_EQ(backgroundSizeFits(25, 13, width, height),
                          encoderTakesIt)
                    << run.err;
                accepted += encoderTakesIt;
            }
    EXPECT_GE(accepted, 10); // the sizes of r = 1 to 12, some shared
}

} // namespace
