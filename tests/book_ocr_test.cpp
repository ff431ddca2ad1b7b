// twoply-book --ocr from the outside: a book of pages of prose in every
// foreground form, read back with the real djvutxt and djvused, the page
// without text, the refusals; and the page's OCR step on its own, crash
// included.
#include "book/text/page_text.h"
#include "launch/crash_report.h"
#include "support/djvu_tools.h"
#include "support/ocr_checks.h"
#include "support/test_images.h"
#include "support/text_page.h"
#include "support/tool_run.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

struct OcrBookPage {
    const char *file;
    PageForm form;
    bool text;
};

// One page of each foreground form, and one with nothing to read.
const OcrBookPage ocrBook[] = {
    {"p1.png", PageForm::bitonalMinIsWhite, true},
    {"p2.png", PageForm::gray, true},
    {"p3.png", PageForm::color, true},
    {"p4.png", PageForm::bitonalMinIsWhite, false},
};

// Draws the book's pages into dir/fg; returns the words drawn on each.
std::vector<std::vector<PlacedWord>> drawOcrBook(const WorkDir &dir)
{
    const std::string folder = dir.file("fg");
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::vector<std::vector<PlacedWord>> words;
    for (const OcrBookPage &source : ocrBook) {
        ProsePage page =
            drawTextPage(source.text ? sampleProse : "", source.form);
        EXPECT_FALSE(
            saveImage(page.image, folder, source.file, FIF_PNG).empty());
        FreeImage_Unload(page.image);
        words.push_back(page.words);
    }
    return words;
}

// The pages as DjVu holds them: A4 at 300 dpi.
constexpr int pageHeight = 3507;

TEST(BookOcr, EveryFormGetsItsWordsWhereTheyWereDrawn)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    const auto drawn = drawOcrBook(dir);
    const ToolRun run = runBook(dir, {"--ocr", "eng", "-o", "book.djvu", "fg"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The page without text is in the book, with a warning only.
    EXPECT_EQ(run.err, "p4.png: warning: no text found; the page has no text "
                       "layer\n");
    EXPECT_EQ(entriesOf(dir.path),
              (std::vector<std::string>{"book.djvu", "fg"}));

    for (size_t page = 0; page < drawn.size(); ++page) {
        const std::string number = std::to_string(page + 1);
        const ToolRun printed =
            runCommand(dir, "djvused",
                       {"book.djvu", "-e", "select " + number + "; print-txt"});
        ASSERT_EQ(printed.status, 0) << printed.err;
        const ToolRun plain =
            runCommand(dir, "djvutxt", {"--page=" + number, "book.djvu"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        const std::vector<PlacedWord> read =
            printedWords(printed.out, pageHeight);
        std::vector<std::string> readTexts;
        for (const PlacedWord &word : read)
            readTexts.push_back(word.text);
        // What a viewer searches is what the structure holds.
        EXPECT_EQ(plainWords(plain.out), readTexts) << ocrBook[page].file;
        if (!ocrBook[page].text) {
            EXPECT_TRUE(read.empty()) << printed.out;
            continue;
        }
        expectReadBack(scoreReading(drawn[page], read), ocrBook[page].file);
        EXPECT_NE(printed.out.find("(page 0 0 2481 3507\n (para "),
                  std::string::npos)
            << printed.out.substr(0, 200);
    }
    // No text chunk at all on the page without text.
    const ToolRun dump = runCommand(dir, "djvudump", {"book.djvu"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    size_t textChunks = 0;
    for (size_t at = dump.out.find("TXTz"); at != std::string::npos;
         at = dump.out.find("TXTz", at + 1))
        ++textChunks;
    EXPECT_EQ(textChunks, 3u) << dump.out;
}

// --ocr-psm goes to every page's engine: as sparse text (mode 11) each line
// of a page of prose is a paragraph of its own, where the engine's own mode
// finds the page's four.
TEST(BookOcr, TheSegmentationModeGoesToTheEngine)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    ASSERT_EQ(mkdir(dir.file("fg").c_str(), 0755), 0);
    ProsePage page = drawTextPage(sampleProse, PageForm::gray);
    EXPECT_FALSE(
        saveImage(page.image, dir.file("fg"), "p1.png", FIF_PNG).empty());
    FreeImage_Unload(page.image);
    const auto paragraphsRead = [&](const std::vector<std::string> &options) {
        std::vector<std::string> args = {"--ocr", "eng", "-o", "book.djvu",
                                         "fg"};
        args.insert(args.begin(), options.begin(), options.end());
        const ToolRun run = runBook(dir, args);
        EXPECT_EQ(run.status, 0) << run.err;
        const ToolRun printed = runCommand(
            dir, "djvused", {"book.djvu", "-e", "select 1; print-txt"});
        size_t paragraphs = 0;
        for (size_t at = printed.out.find("(para"); at != std::string::npos;
             at = printed.out.find("(para", at + 1))
            ++paragraphs;
        return paragraphs;
    };
    EXPECT_GE(paragraphsRead({"--ocr-psm", "11"}), 20u);
    EXPECT_EQ(paragraphsRead({}), 4u);
}

TEST(BookOcr, WithoutTheOptionNoPageGetsText)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawOcrBook(dir);
    const ToolRun run = runBook(dir, {"-o", "book.djvu", "fg"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const ToolRun dump = runCommand(dir, "djvudump", {"book.djvu"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out.find("TXTz"), std::string::npos);
}

bool closeStandardOutput(const void *)
{
    return close(1) == 0;
}

TEST(BookOcr, AWarningIsSaidWithTheBooksOutputClosed)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    ASSERT_EQ(mkdir(dir.file("fg").c_str(), 0755), 0);
    ProsePage blank = drawTextPage("", PageForm::bitonalMinIsWhite);
    EXPECT_FALSE(
        saveImage(blank.image, dir.file("fg"), "p1.png", FIF_PNG).empty());
    FreeImage_Unload(blank.image);
    // One worker: its pipe is the first the book makes, which would take
    // the closed stream's number.
    const ToolRun run =
        runCommandPrepared(dir, TWOPLY_BOOK_BINARY,
                           {"--ocr", "eng", "-j", "1", "-o", "book.djvu", "fg"},
                           closeStandardOutput, nullptr);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "p1.png: warning: no text found; the page has no text "
                       "layer\n");
}

// With --separate and -v, why a scan was kept whole is reported beside
// what its text layer met, on the page's one line.
TEST(BookOcr, AScanKeptWholeKeepsItsReasonBesideTheText)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    mkdir(dir.file("scans").c_str(), 0755);
    writeFile(dir.file("scans/dot.pgm"), std::string("P5\n1 1\n255\n\x80", 13));
    const ToolRun run = runBook(
        dir, {"-v", "--separate", "--ocr", "eng", "-o", "book.djvu", "scans"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("dot.pgm: warning: the page is too small to "
                           "separate: kept whole as background; no text "
                           "found; the page has no text layer\n"),
              std::string::npos)
        << run.err;
}

TEST(BookOcr, RefusesLanguagesBeforeAnyPageStarts)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawOcrBook(dir);
    // English alone in the engine's data folder, whatever the machine has.
    const std::string english = installedEnglishData();
    ASSERT_FALSE(english.empty()) << "tesseract-ocr-eng is not installed";
    const std::string data = dir.file("tessdata");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    writeFile(data + "/eng.traineddata", readFile(english));
    // The DjVu tools but djvused.
    const std::string bin = dir.file("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    for (const char *tool : {"csepdjvu", "djvm"})
        ASSERT_EQ(symlink(findTool(tool).c_str(), (bin + "/" + tool).c_str()),
                  0)
            << tool;
    const std::string usage = "Usage: twoply-book";

    const struct {
        const char *name;
        std::vector<std::string> settings;
        std::vector<std::string> args;
        int status;
        std::string message; // the first line of standard error
    } cases[] = {
        {"missing language",
         {},
         {"--ocr", "deu"},
         1,
         "twoply-book: --ocr: the OCR language \"deu\" is not installed "
         "(Debian package tesseract-ocr-deu)"},
        {"missing second language",
         {},
         {"--ocr", "eng+chi_sim"},
         1,
         "twoply-book: --ocr: the OCR language \"chi_sim\" is not installed "
         "(Debian package tesseract-ocr-chi-sim)"},
        {"unknown language",
         {},
         {"--ocr", "xyz"},
         1,
         "twoply-book: --ocr: unknown OCR language \"xyz\" (no " + data +
             "/xyz.traineddata)"},
        {"malformed list",
         {},
         {"--ocr", "eng+"},
         2,
         "twoply-book: --ocr: \"eng+\" is not a list of OCR languages such "
         "as eng or eng+deu"},
        {"path in a name",
         {},
         {"--ocr", "../eng"},
         2,
         "twoply-book: --ocr: \"../eng\" is not a list of OCR languages "
         "such as eng or eng+deu"},
        {"no value",
         {},
         {"fg", "--ocr"},
         2,
         "twoply-book: --ocr: needs a value"},
        {"no djvused",
         {"PATH=" + bin},
         {"--ocr", "eng"},
         1,
         "twoply-book: djvused not found on the search path; it is in "
         "Debian's djvulibre-bin package (apt-get install djvulibre-bin)"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> settings = c.settings;
        settings.push_back("TESSDATA_PREFIX=" + data + "/");
        std::vector<std::string> args = {"-o", "book.djvu"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (args.back() != "--ocr")
            args.push_back("fg");
        const ToolRun run = runBook(dir, args, settings);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.message) << c.name;
        EXPECT_EQ(run.err.find(usage) != std::string::npos, c.status == 2)
            << c.name << ": " << run.err;
        EXPECT_EQ(entriesOf(dir.path),
                  (std::vector<std::string>{"bin", "fg", "tessdata"}))
            << c.name;
    }
}

// The OCR step of one page on its own: the engine runs in a helper process,
// so that a crash there costs the page its text only.
// The page worker reads the words with the image library's crash report
// armed over the page's images; the engine's crash is still reported as
// the signal that ended it.
TEST(PageTextStep, AnEngineThatCrashesLeavesThePageWithoutText)
{
    const ReportWords words = {"crashed on ", " or ", "\n", 1};
    for (const bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "crash report armed" : "no crash report");
        WorkDir dir;
        if (armed)
            armCrashReportOnImages({words, words}, "fg.png", "bg.png");
        // A bitmap handle whose image data is missing: the library crashes
        // on its first look at it.
        FIBITMAP broken{};
        std::string warning;
        EXPECT_EQ(writeForegroundText("eng", &broken, 300,
                                      dir.file("text.txt").c_str(), &warning),
                  textAbsent);
        disarmCrashReport();
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer takes the fault and ends the helper itself.
        EXPECT_NE(warning.find("the page has no text layer"), std::string::npos)
            << warning;
#else
        EXPECT_EQ(warning,
                  "the OCR engine ended by signal 11 (Segmentation fault); "
                  "the page has no text layer");
#endif
        EXPECT_FALSE(pathExists(dir.file("text.txt")));
    }
}

TEST(PageTextStep, ATextFileThatCannotBeWrittenFailsThePage)
{
    WorkDir dir;
    ProsePage page = drawTextPage(sampleProse, PageForm::bitonalMinIsWhite);
    std::string warning;
    EXPECT_EQ(writeForegroundText("eng", page.image, 300,
                                  dir.file("missing/text.txt").c_str(),
                                  &warning),
              textFailed);
    // The helper that wrote it reports the system's reason to the worker.
    EXPECT_EQ(warning,
              "cannot write the page's text: No such file or directory");
    FreeImage_Unload(page.image);

    ProsePage blank = drawTextPage("", PageForm::gray);
    EXPECT_EQ(writeForegroundText("eng", blank.image, 300,
                                  dir.file("text.txt").c_str(), &warning),
              textAbsent);
    EXPECT_EQ(warning, "no text found; the page has no text layer");
    FreeImage_Unload(blank.image);
}

} // namespace
