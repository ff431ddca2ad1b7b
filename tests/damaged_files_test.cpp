// Damaged files: the library's messages that say data is missing or
// guessed fail the load, and real files of the common formats cut short
// fail naming the file.
#include "app/image_loading.h"
#include "support/crafted_images.h"
#include "support/scan_inputs.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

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
        // libtiff's fax and PackBits decoders, which only warn.
        {"Fax4Decode: Line length mismatch at line 2 of strip 0 (got 201, "
         "expected 200)",
         dataDamaged},
        {"Fax3Decode1D: Premature EOL at line 7 of strip 0 (got 90, expected "
         "200)",
         dataDamaged},
        {"Fax4Decode: Bad code word at line 3 of strip 0 (x 12)", dataDamaged},
        {"Fax4Decode: Uncompressed data (not supported) at line 10 of strip 0 "
         "(x 0)",
         dataDamaged},
        {"Fax3Decode2D: Premature EOF at line 299 of strip 0 (x 0)",
         dataDamaged},
        {"PackBitsDecode: Discarding 30 bytes to avoid buffer overrun",
         dataDamaged},
        {"PackBitsDecode: Terminating PackBitsDecode due to lack of data.",
         dataDamaged},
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
    // The formats whose readers take what is there: the rest of the image
    // stayed black or the palette's first colour.
    Image gray(FreeImage_ConvertToGreyscale(picture.get()));
    Image bitonal(FreeImage_Threshold(picture.get(), 128));
    const std::string bmp = encodeThroughFile(picture.get(), FIF_BMP);
    const std::string ppm = encodeThroughFile(picture.get(), FIF_PPMRAW);
    const std::string pgm = encodeThroughFile(gray.get(), FIF_PGMRAW);
    const std::string pbm = encodeThroughFile(bitonal.get(), FIF_PBMRAW);
    const std::string wbmp = encodeThroughFile(bitonal.get(), FIF_WBMP);
    // An icon is at most 256 pixels a side.
    Image icon(FreeImage_Rescale(picture.get(), 64, 64, FILTER_BOX));
    const std::string ico = encodeThroughFile(icon.get(), FIF_ICO);
    const std::string tga = encodeThroughFile(picture.get(), FIF_TARGA);
    const std::string packedTga = readFile(saveImage(
        picture.get(), made.path, "p.tga", FIF_TARGA, TARGA_SAVE_RLE));
    for (const std::string *made :
         {&bmp, &ppm, &pgm, &pbm, &wbmp, &ico, &tga, &packedTga})
        ASSERT_GT(made->size(), 1000u);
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
        {"cut.bmp", bmp.substr(0, bmp.size() / 2), dataMissingLine("cut.bmp"),
         true},
        {"cut.bmp", bmp.substr(0, bmp.size() - 1), dataMissingLine("cut.bmp"),
         true},
        {"whole.bmp", bmp, "", true},
        {"cut.ppm", ppm.substr(0, ppm.size() - 1), dataMissingLine("cut.ppm"),
         true},
        {"whole.ppm", ppm, "", true},
        {"cut.pgm", pgm.substr(0, pgm.size() * 2 / 3),
         dataMissingLine("cut.pgm"), true},
        {"whole.pgm", pgm, "", true},
        {"cut.pbm", pbm.substr(0, pbm.size() / 2), dataMissingLine("cut.pbm")},
        {"whole.pbm", pbm, ""},
        {"cut.wbmp", wbmp.substr(0, wbmp.size() / 2),
         dataMissingLine("cut.wbmp")},
        {"cut.wbmp", wbmp.substr(0, wbmp.size() - 1),
         dataMissingLine("cut.wbmp")},
        {"whole.wbmp", wbmp, ""},
        {"cut.ico", ico.substr(0, ico.size() / 2), dataMissingLine("cut.ico"),
         true},
        {"cut.ico", ico.substr(0, ico.size() - 1), dataMissingLine("cut.ico"),
         true},
        {"whole.ico", ico, "", true},
        {"cut.tga", tga.substr(0, tga.size() / 2), dataMissingLine("cut.tga"),
         true},
        {"whole.tga", tga, "", true},
        {"cut.tga", packedTga.substr(0, packedTga.size() / 2),
         dataMissingLine("cut.tga"), true},
        {"whole.tga", packedTga, "", true},
    };
    for (const Case &c : cases)
        for (const bool asForeground : {true, false}) {
            if (asForeground && c.asBackgroundOnly)
                continue;
            SCOPED_TRACE(std::string(c.name) + " of " +
                         std::to_string(c.bytes.size()) + " bytes as " +
                         (asForeground ? "foreground" : "background"));
            WorkDir dir;
            writeFakeEncoder(dir);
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

// ---- strips of wrong codes -------------------------------------------------

// A checkerboard of 1-bit squares, and its 24-bit copy: pictures whose
// every row a decoder must get right.
FIBITMAP *checkerboard(unsigned width, unsigned height)
{
    FIBITMAP *image = newBitonal(width, height, true);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            setBit(image, x, y, (x / 10 + y / 10) % 2 == 1);
    return image;
}

bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string tiffOf(FIBITMAP *image, int flags)
{
    WorkDir made;
    return readFile(saveImage(image, made.path, "made.tif", FIF_TIFF, flags));
}

// A TIFF whose compressed strips are random bytes: the fax and PackBits
// decoders only warn, row after row, and the library kept the rows they
// drew from wrong codes, in both programs.  The same files whole load.
TEST(DamagedFiles, StripsOfWrongCodesFailTheLoadInBothTools)
{
    Image bitonal(checkerboard(200, 300));
    Image color(FreeImage_ConvertTo24Bits(bitonal.get()));
    struct Case {
        const char *what;
        std::string tiff;
        bool asForeground; // a 24-bit checkerboard is a background's picture
    };
    const Case cases[] = {
        {"G4", tiffOf(bitonal.get(), TIFF_CCITTFAX4), true},
        {"G3", tiffOf(bitonal.get(), TIFF_CCITTFAX3), true},
        {"PackBits", tiffOf(color.get(), TIFF_PACKBITS), false},
    };
    for (const Case &c : cases)
        for (const bool scrambled : {false, true}) {
            SCOPED_TRACE(std::string(c.what) +
                         (scrambled ? " scrambled" : " whole"));
            ASSERT_FALSE(c.tiff.empty());
            WorkDir dir;
            writeFakeEncoder(dir);
            writeFile(dir.file("scan.tif"),
                      scrambled ? withScrambledStrips(c.tiff) : c.tiff);
            Image page(whitePage(200, 300));
            ASSERT_FALSE(
                saveImage(page.get(), dir.path, "page.png", FIF_PNG).empty());
            Image back(newColor(200, 300));
            ASSERT_FALSE(
                saveImage(back.get(), dir.path, "back.png", FIF_PNG).empty());
            const ToolRun run =
                runTool(dir, {c.asForeground ? "scan.tif" : "page.png",
                              c.asForeground ? "back.png" : "scan.tif", "2"});
            if (!scrambled) {
                EXPECT_EQ(run.status, 0) << run.out << run.err;
                continue;
            }
            // Damaged, or missing where the library's reader then says the
            // image may be incomplete: the gravest of its messages counts.
            const std::string damaged = dataDamagedLine("scan.tif");
            const std::string missing = dataMissingLine("scan.tif");
            expectRefusedLoad(dir, run,
                              endsWith(run.out, damaged) ? damaged : missing);

            // The book's page fails by the same line.
            WorkDir book;
            ASSERT_EQ(mkdir(book.file("fg").c_str(), 0755), 0);
            const std::string foreground =
                c.asForeground ? "fg/scan.tif" : "fg/scan.png";
            writeFile(
                book.file(foreground),
                readFile(dir.file(c.asForeground ? "scan.tif" : "page.png")));
            std::vector<std::string> args = {"-o", "book.djvu", "fg"};
            if (!c.asForeground) {
                ASSERT_EQ(mkdir(book.file("bg").c_str(), 0755), 0);
                writeFile(book.file("bg/scan.tif"),
                          readFile(dir.file("scan.tif")));
                args.push_back("bg");
            }
            const ToolRun bookRun = runBook(book, args);
            EXPECT_EQ(bookRun.status, 1) << bookRun.err;
            const std::string named =
                std::string("File \"") +
                (c.asForeground ? "fg/scan.tif" : "bg/scan.tif") +
                "\" could not be read whole: part of its data is ";
            EXPECT_NE(bookRun.err.find(named), std::string::npos)
                << bookRun.err;
            EXPECT_FALSE(pathExists(book.file("book.djvu")));
        }
}

// ---- memory the process was not given -------------------------------------

// In the child: the address space a user sets with ulimit -v.
bool limitAddressSpace(const void *context)
{
    const rlim_t bytes = *static_cast<const rlim_t *>(context);
    const rlimit limit = {bytes, bytes};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// A sound image too large for the address space the user gave the process
// is no damaged file: the line says the limit, in both roles and in the
// book.  AddressSanitizer's shadow memory rules the limit out.
TEST(DamagedFiles, MemoryRefusedUnderTheProcessLimitIsSaidSo)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than a limit";
#endif
    constexpr rlim_t limitKib = 150000;
    const rlim_t limit = limitKib * 1024;
    // 192 MB of pixels once read, more than the limit holds; a few hundred
    // kilobytes of file.
    Image huge(newColor(8000, 8000));
    const std::string png = encodeThroughFile(huge.get(), FIF_PNG);
    ASSERT_FALSE(png.empty());
    const std::string tail = "\" could not be read: the image library ran "
                             "out of memory under the process's limit of " +
                             std::to_string(limitKib) +
                             " KiB of address space (ulimit -v).\n";
    for (const bool asForeground : {true, false}) {
        SCOPED_TRACE(asForeground ? "foreground" : "background");
        WorkDir dir;
        writeFakeEncoder(dir);
        writeFile(dir.file("huge.png"), png);
        Image page(whitePage(600, 600));
        ASSERT_FALSE(
            saveImage(page.get(), dir.path, "page.png", FIF_PNG).empty());
        const ToolRun run =
            runToolPrepared(dir,
                            {asForeground ? "huge.png" : "page.png",
                             asForeground ? "page.png" : "huge.png", "10"},
                            limitAddressSpace, &limit);
        expectRefusedLoad(dir, run, "File \"huge.png" + tail);
    }
    WorkDir book;
    ASSERT_EQ(mkdir(book.file("fg").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(book.file("bg").c_str(), 0755), 0);
    Image page(whitePage(600, 600));
    ASSERT_FALSE(
        saveImage(page.get(), book.file("fg"), "p.png", FIF_PNG).empty());
    writeFile(book.file("bg/p.png"), png);
    const ToolRun run = runCommandPrepared(book, TWOPLY_BOOK_BINARY,
                                           {"-o", "book.djvu", "fg", "bg"},
                                           limitAddressSpace, &limit);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("p.png: File \"bg/p.png" + tail), std::string::npos)
        << run.err;
    EXPECT_FALSE(pathExists(book.file("book.djvu")));
}

} // namespace
