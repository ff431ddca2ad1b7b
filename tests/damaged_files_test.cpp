// Damaged files: the library's messages that say data is missing or
// guessed fail the load, and real files of the common formats cut short
// fail naming the file.
#include "app/image_loading.h"
#include "support/crafted_images.h"
#include "support/scan_inputs.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

namespace
{

// ---- damaged files ---------------------------------------------------------

TEST(DamagedFiles, MessagesSayingDataIsMissingOrGuessedFailTheLoad)
{
    struct Case {
        const char *message;
        LibraryMessageMeaning meaning;
    };
    const Case cases[] = {
        {"Premature end of JPEG file", dataMissing},
        {"Corrupt JPEG data: premature end of data segment", dataMissing},
        {"Corrupt JPEG data: bad Huffman code", dataDamaged},
        {"Corrupt JPEG data: found marker 0xd9 instead of RST3", dataDamaged},
        {"TIFFFillStrip: Read error on strip 3; got 10 bytes, expected 200",
         dataMissing},
        {"TIFFReadEncodedStrip: Read error at scanline 4294967295; got 0 "
         "bytes, expected 200",
         dataMissing},
        {"TIFFFillTile: Read error on tile 1; got 0 bytes, expected 4096",
         dataMissing},
        {"TIFFFillStrip: Seek error at scanline 8, strip 1", dataMissing},
        {"Warning: parsing error. Image may be incomplete or contain invalid "
         "data !",
         dataMissing},
        {"Not enough image data", dataMissing},
        {"Corrupt JPEG data: 2 extraneous bytes before marker 0xda",
         messageHarmless},
        {"Warning: unknown JFIF revision number 2.01", messageHarmless},
        {"TIFFReadDirectory: Bogus \"StripByteCounts\" field, ignoring and "
         "calculating from imagelength",
         messageHarmless},
        {"iCCP: known incorrect sRGB profile", messageHarmless},
    };
    for (const Case &c : cases)
        EXPECT_EQ(meaningOfLibraryMessage(c.message), c.meaning) << c.message;
}

// Real files of the common formats cut short, in both roles: each fails
// naming the file, where the library would have painted the lost part
// gray or left it black; a harmless oddity still loads.
TEST(DamagedFiles, FilesCutShortFailNamingTheFile)
{
    Image picture(newColor(300, 200));
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 300; ++x)
            setColor(picture.get(), x, y, static_cast<BYTE>(x), 90,
                     static_cast<BYTE>(y));
    const std::string jpeg = encodeThroughFile(picture.get(), FIF_JPEG);
    const std::string png = encodeThroughFile(picture.get(), FIF_PNG);
    const std::string tiff = stripTiff(300, 200, 20);
    WorkDir made;
    const std::string progressive = readFile(saveImage(
        picture.get(), made.path, "p.jpg", FIF_JPEG, JPEG_PROGRESSIVE));
    ASSERT_FALSE(jpeg.empty());
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(progressive.empty());
    // The library shows only the first warning of a JPEG: after the one
    // about stray bytes, the end of the file comes unsaid.
    const std::string odd = withBytesBeforeFirstScan(jpeg);
    const std::string oddProgressive = withBytesBeforeFirstScan(progressive);
    struct Case {
        const char *name;
        std::string bytes;
        std::string line; // empty: loads
        bool asBackgroundOnly = false;
    };
    const Case cases[] = {
        {"cut.jpg", jpeg.substr(0, jpeg.size() / 2),
         dataMissingLine("cut.jpg")},
        {"cut.jpg", jpeg.substr(0, jpeg.size() - 40),
         dataMissingLine("cut.jpg")},
        {"cut.png", png.substr(0, png.size() / 2), notReadable("cut.png")},
        {"cut.tif", tiff.substr(0, tiff.size() / 2),
         dataMissingLine("cut.tif")},
        {"odd.jpg", odd.substr(0, odd.size() / 2), dataMissingLine("odd.jpg")},
        {"odd.jpg", odd.substr(0, odd.size() - 2), dataMissingLine("odd.jpg")},
        {"odd.jpg", oddProgressive.substr(0, oddProgressive.size() * 3 / 4),
         dataMissingLine("odd.jpg")},
        // As the background only: a JPEG foreground has more colours than
        // a palette holds.
        {"odd.jpg", odd, "", true},
        {"odd.jpg", oddProgressive, "", true},
        {"odd.jpg", odd + "trailing bytes", "", true},
        {"whole.tif", tiff, ""},
    };
    for (const Case &c : cases)
        for (const bool asForeground : {true, false}) {
            if (asForeground && c.asBackgroundOnly)
                continue;
            SCOPED_TRACE(std::string(c.name) + " of " +
                         std::to_string(c.bytes.size()) + " bytes as " +
                         (asForeground ? "foreground" : "background"));
            WorkDir dir;
            writeStandInEncoder(dir);
            Image page(whitePage(300, 200));
            ASSERT_FALSE(
                saveImage(page.get(), dir.path, "page.png", FIF_PNG).empty());
            Image back(newColor(300, 200));
            ASSERT_FALSE(
                saveImage(back.get(), dir.path, "back.png", FIF_PNG).empty());
            writeFile(dir.file(c.name), c.bytes);
            const ToolRun run =
                runTool(dir, {asForeground ? c.name : "page.png",
                              asForeground ? "back.png" : c.name, "2"});
            if (c.line.empty()) {
                EXPECT_EQ(run.status, 0) << run.out << run.err;
                EXPECT_TRUE(encoderRan(dir));
            } else {
                expectRefusedLoad(dir, run, c.line);
            }
        }
}

} // namespace
