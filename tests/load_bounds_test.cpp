// Bounds on a load: an allocation past what the declared size allows, a
// reader that asks for gigabytes, and a read that never ends.
#include "support/crafted_images.h"
#include "support/peak_memory_run.h"
#include "support/scan_inputs.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace
{

// ---- bounds on a load ------------------------------------------------------

// A reader that asks for 64 GiB for an image declared 8 x 8 gets none of
// it: the load fails as an unreadable file, and the run ends at once.
TEST(LoadBounds, AnAllocationPastWhatTheSizeAllowsFailsTheLoad)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no address-space bound under AddressSanitizer";
#endif
    for (const bool asForeground : {true, false}) {
        SCOPED_TRACE(asForeground ? "as foreground" : "as background");
        WorkDir dir;
        writeUsualInputs(dir);
        writeFile(dir.file("hog.fault"), "TWOPLY-FAULT pixels hog\n");
        const ToolRun run =
            runCommand(dir, TWOPLY_CRASH_PROBE,
                       {asForeground ? "hog.fault" : "page.png",
                        asForeground ? "back.png" : "hog.fault"});
        EXPECT_EQ(run.out, notReadable("hog.fault"));
        EXPECT_EQ(run.status, 3); // the probe's failed load
    }
}

// A TIFF of 64 x 48 pixels in one tile of 65536 x 65536: the library would
// allocate and clear 4 GiB for the tile.  Under the bound it is refused at
// once and says so; the file fails as unreadable.
TEST(LoadBounds, AFileWhoseReaderAsksForGigabytesFailsWithoutThem)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no address-space bound under AddressSanitizer";
#endif
    for (const bool asForeground : {true, false}) {
        SCOPED_TRACE(asForeground ? "as foreground" : "as background");
        WorkDir dir;
        writeFakeEncoder(dir);
        Image page(whitePage(64, 48));
        ASSERT_FALSE(
            saveImage(page.get(), dir.path, "page.png", FIF_PNG).empty());
        writeFile(dir.file("tile.tif"), tiledTiff(64, 48, 65536));
        const ToolRun run = runUnderMemoryLimit(
            dir, 0,
            {TWOPLY_BINARY, asForeground ? "tile.tif" : "page.png",
             asForeground ? "page.png" : "tile.tif"});
        EXPECT_NE(run.out.find("Memory allocation failed"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.status, 1);
        expectOutputEndsWith(run, notReadable("tile.tif"));
        EXPECT_FALSE(encoderRan(dir));
        EXPECT_LT(peakKibOf(dir), 512 * 1024);
    }
}

// A hard limit of 3 s stands in for the load's own allowance, which is
// minutes: the soft limit goes a second below it, so that the load may
// take 1 s past the second the probe has begun, and SIGXCPU ends it with a
// line naming the file and the bound.
bool limitProcessorTime(const void *)
{
    const rlimit limit = {3, 3};
    return setrlimit(RLIMIT_CPU, &limit) == 0;
}

TEST(LoadBounds, AReadThatNeverEndsIsStoppedNamingTheFile)
{
    for (const bool asForeground : {true, false}) {
        SCOPED_TRACE(asForeground ? "as foreground" : "as background");
        WorkDir dir;
        writeUsualInputs(dir);
        writeFile(dir.file("spin.fault"), "TWOPLY-FAULT pixels spin\n");
        const ToolRun run =
            runCommandPrepared(dir, TWOPLY_CRASH_PROBE,
                               {asForeground ? "spin.fault" : "page.png",
                                asForeground ? "back.png" : "spin.fault"},
                               limitProcessorTime, nullptr);
        EXPECT_FALSE(run.signaled) << "ended by signal " << run.status - 128;
        EXPECT_EQ(run.out, "File \"spin.fault\": the image library took "
                           "more than 1 s of processor time reading it.\n");
        EXPECT_EQ(run.status, 1);
    }
}

} // namespace
