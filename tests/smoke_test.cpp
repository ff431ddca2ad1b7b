#include "support/tool_run.h"
#include <gtest/gtest.h>
TEST(Smoke, Usage) {
  WorkDir dir; writeStandInEncoder(dir);
  ToolRun run = runTool(dir, {});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "Usage : twoply <foreground file> <background file> [background downsample factor 1-12] [chunks string]\n");
}
