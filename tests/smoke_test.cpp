/*
 * Runs twoply end to end in a work folder of its own: once without arguments for the usage text,
 * once on the sample's images, whose separated output is then decoded and measured.
 */
#include "support/tool_run.h"
#include <gtest/gtest.h>
TEST(Smoke, Usage) {
  WorkDir dir; writeStandInEncoder(dir);
  ToolRun run = runTool(dir, {});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "Usage : twoply <foreground file> <background file> [background downsample factor 1-12] [chunks string]\n");
}
#include "support/sep_decoder.h"
TEST(Smoke, DecodesSample) {
  WorkDir dir; writeStandInEncoder(dir);
  // twoply_sample is looked for in the folder that holds twoply.
  ASSERT_EQ(system(("cd " + dir.path + " && " + std::string(TWOPLY_BINARY).substr(0, std::string(TWOPLY_BINARY).rfind('/')) + "/twoply_sample .").c_str()), 0);
  ToolRun run = runTool(dir, {"page.png", "background.jpg", "3"});
  EXPECT_EQ(run.status, 0) << run.err;
  DecodedSeparated f = decodeSeparated(readFile(dir.file("output.sep")));
  EXPECT_TRUE(f.ok) << f.error;
  // Factor 3 gives 1275 / 3 = 425 background columns.
  EXPECT_EQ(f.width, 1275u); EXPECT_EQ(f.backgroundWidth, 425u); EXPECT_EQ(f.backgroundHeight, 550u); EXPECT_EQ(f.trailingBytes, 0u);
}
