// The loader and the foreground paths hand back what they came to, and
// say nothing themselves: each program words the outcome by its own rows.
#include "app/contract.h"
#include "app/encoder_files.h"
#include "app/foreground_paths.h"
#include "app/image_loading.h"
#include "launch/files.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace
{

// One call of loadImages and everything it should come to: the problem, the file at fault, and the
// sentence made from both. The file names are relative, and the test puts its own folder before
// them.
struct LoadCase {
    const char *what;
    std::string foreground; // file names in the test's folder
    std::string background; // empty: none
    LoadProblem problem;
    std::string named; // the file the outcome names
    std::string line;  // as twoply says it, %s the folder
};

std::string withFolder(const std::string &text, const std::string &folder)
{
    std::string result = text;
    // The search goes on behind the inserted folder, so a "%s" within the folder's own name is not
    // replaced again. With the folder "/tmp/a", "%s/gone.png" becomes "/tmp/a/gone.png" and the
    // next search starts at 6.
    for (size_t at = result.find("%s"); at != std::string::npos;
         at = result.find("%s", at + folder.size()))
        result.replace(at, 2, folder);
    return result;
}

// A white page of width x height, saved as name in format.
void savePage(const WorkDir &dir, const char *name, unsigned width,
              unsigned height, FREE_IMAGE_FORMAT format)
{
    // A failed ASSERT returns without a value, so this helper has to be void, and it leaves the
    // helper alone: the calling test carries on.
    FIBITMAP *page = newBitonal(width, height, true);
    ASSERT_FALSE(saveImage(page, dir.path, name, format).empty());
    FreeImage_Unload(page);
}

TEST(LoadOutcome, NamesTheFileAndTheProblemWithoutSayingIt)
{
    WorkDir dir;
    savePage(dir, "page.png", 40, 30, FIF_PNG);
    // One pixel past the limit. The row's wording spells out 65536 and 65535, so it has to change
    // together with maxPageSide.
    savePage(dir, "wide.png", maxPageSide + 1, 2, FIF_PNG);
    writeFile(dir.file("notes.xyz"), "not an image at all\n");
    // With no bytes at all, this file is still expected to be unreadable rather than not
    // identified, unlike notes.xyz.
    writeFile(dir.file("empty.png"), "");
    // Opening a FIFO with no writer would wait for ever.
    ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
    // The last row shows that the width limit holds for the foreground alone: the same wide.png
    // that is refused as a foreground loads as a background.
    const LoadCase cases[] = {
        {"a missing foreground", "gone.png", "page.png", loadMissing,
         "gone.png", "File \"%s/gone.png\" not found.\n"},
        {"a missing background", "page.png", "gone.png", loadMissing,
         "gone.png", "File \"%s/gone.png\" not found.\n"},
        {"a FIFO as foreground", "fifo.png", "page.png", loadNotARegularFile,
         "fifo.png",
         "File \"%s/fifo.png\" is not a regular file (a device, a FIFO or a "
         "socket).\n"},
        {"a FIFO as background", "page.png", "fifo.png", loadNotARegularFile,
         "fifo.png",
         "File \"%s/fifo.png\" is not a regular file (a device, a FIFO or a "
         "socket).\n"},
        {"no image at all", "notes.xyz", "", loadNotIdentified, "notes.xyz",
         "File \"%s/notes.xyz\" is not an image the image library can "
         "identify.\n"},
        {"an empty file", "empty.png", "", loadUnreadable, "empty.png",
         "File \"%s/empty.png\" could not be read: it is damaged, or of a "
         "kind the image library cannot read.\n"},
        {"a page too wide", "wide.png", "", loadTooWide, "wide.png",
         "File \"%s/wide.png\" is 65536 x 2 pixels: a DjVu page is at most "
         "65535 pixels wide and 65535 pixels tall.\n"},
        {"a wide background", "page.png", "wide.png", imagesLoaded, "", ""},
    };
    for (const LoadCase &test : cases) {
        // Both paths are kept in named strings, so the pointers passed to loadImages stay valid
        // until the outcome's file is compared below.
        const std::string foreground = dir.file(test.foreground);
        // An empty name stays empty here and becomes a null pointer in the call, which asks for no
        // background.
        const std::string background =
            test.background.empty() ? "" : dir.file(test.background);
        // Both start as null, so that after a failure the checks below can tell what was handed
        // back.
        FIBITMAP *front = nullptr;
        FIBITMAP *back = nullptr;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const LoadOutcome outcome =
            loadImages(foreground.c_str(),
                       background.empty() ? nullptr : background.c_str(), 0,
                       &front, &back);
        // The capture ends before the first check: googletest reports failures on standard output,
        // and it allows just one capture of a stream at a time.
        const std::string printed = testing::internal::GetCapturedStdout() +
                                    testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "") << test.what;
        EXPECT_EQ(outcome.problem, test.problem) << test.what;
        const std::string named =
            test.named.empty() ? "" : dir.file(test.named);
        // An outcome without a problem names no file. Its null pointer is turned into "" to be
        // compared as a string.
        EXPECT_EQ(outcome.file != nullptr ? outcome.file : "", named)
            << test.what;
        const WordedLine line = loadOutcomeLine(outcome);
        EXPECT_EQ(line.text, withFolder(test.line, dir.path)) << test.what;
        EXPECT_EQ(line.status, test.problem == imagesLoaded ? 0 : 1)
            << test.what;
        // The foreground stays loaded for the caller when the background
        // fails, and the background is never read after the foreground
        // fails.
        EXPECT_EQ(front != nullptr, test.foreground == "page.png") << test.what;
        // A background comes back only if one was asked for and the whole load succeeded. With
        // "page.png" alone, success still leaves this null.
        EXPECT_EQ(back != nullptr,
                  test.problem == imagesLoaded && !test.background.empty())
            << test.what;
        // The caller owns what was loaded, even after a failed load. FreeImage_Unload does nothing
        // with null, so no row needs a case of its own.
        FreeImage_Unload(front);
        FreeImage_Unload(back);
    }
}

// Two refusals, each for its own reason, are run under one capture. The numbers in the outcome
// must be enough to word the message later, without the images.
TEST(PathOutcome, CarriesWhatItsLineTakes)
{
    WorkDir dir;
    // 100 x 100 reduced by 1 to 12 is never 30 x 30.
    FIBITMAP *foreground = newBitonal(100, 100, true);
    // A reduction by 3 gives about 33 pixels a side and one by 4 gives 25, so 30 falls between two
    // steps.
    FIBITMAP *background = newColor(30, 30);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const PathOutcome mismatched =
        encodeForeground(foreground, background, 1, dir.path);
    // The 16-bit type is what gets this image refused. There is no background, so a mismatch
    // cannot be the cause.
    const PathOutcome unsupported = encodeForeground(
        FreeImage_AllocateT(FIT_UINT16, 8, 8), nullptr, 1, dir.path);
    const std::string printed = testing::internal::GetCapturedStdout() +
                                testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(mismatched.kind, backgroundMismatched);
    // One side of each image is checked here; the wording below holds all four numbers.
    EXPECT_EQ(mismatched.backgroundWidth, 30u);
    EXPECT_EQ(mismatched.foregroundHeight, 100u);
    const WordedLine line = pathOutcomeLine(mismatched);
    EXPECT_EQ(line.stream, standardError);
    // Searching backwards from position 0 can match only at the start, so this checks how the line
    // begins and leaves the rest of its wording free.
    EXPECT_EQ(line.text.rfind("The background is 30 x 30 pixels, which the "
                              "encoder cannot place behind a 100 x 100 "
                              "foreground",
                              0),
              0u)
        << line.text;
    EXPECT_EQ(unsupported.kind, foregroundUnsupported);
    EXPECT_EQ(pathOutcomeLine(unsupported).text, "Unsupported color mode.\n");
    // Neither refused call may leave a separated file behind in the folder.
    EXPECT_FALSE(fileExists(dir.file(separatedFileName).c_str()));
}

} // namespace
