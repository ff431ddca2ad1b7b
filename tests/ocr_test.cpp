// The OCR reader on pages of prose drawn with a real font, in every form a
// foreground comes in, and the check of the languages before a book starts.
#include "book/text/ocr_tesseract.h"
#include "book/text/page_text.h"
#include "support/ocr_checks.h"
#include "support/text_page.h"
#include "support/tool_run.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

int threadsOfThisProcess()
{
    return static_cast<int>(entriesOf("/proc/self/task").size());
}

const struct {
    const char *name;
    PageForm form;
} pageForms[] = {
    {"1-bit, entry 0 white", PageForm::bitonalMinIsWhite},
    {"1-bit, entry 0 black", PageForm::bitonalMinIsBlack},
    {"8-bit gray", PageForm::gray},
    {"24-bit colour", PageForm::color},
};

// Each form of the same page: at least 95% of the words back exactly and
// in order, every one of them where it was drawn, in the lines and
// paragraphs of the page, and all of it on this one thread.
TEST(OcrReader, ReadsTheWordsAndTheirBoxesInEveryForm)
{
    const int threadsBefore = threadsOfThisProcess();
    for (const auto &form : pageForms) {
        ProsePage drawn = drawTextPage(sampleProse, form.form);
        PageTextPtr page = newPageText(0, 0);
        ASSERT_EQ(readPageText(drawn.image, 300, "eng", page.get()),
                  OcrOutcome::words)
            << form.name;
        EXPECT_EQ(page->width,
                  static_cast<int>(FreeImage_GetWidth(drawn.image)));
        FreeImage_Unload(drawn.image);

        expectReadBack(scoreReading(drawn.words, wordsOf(*page)), form.name);
        EXPECT_EQ(page->paragraphCount, 4u) << form.name;
        EXPECT_GE(page->lineCount, 20u) << form.name;
        EXPECT_FALSE(page->truncated);
    }
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
}

// The segmentation mode reaches the engine: as sparse text (mode 11) every
// line of the page is a block of its own, where the engine's own mode
// finds the page's four paragraphs.
TEST(OcrReader, TakesThePageSegmentationModeGiven)
{
    ProsePage drawn = drawTextPage(sampleProse, PageForm::gray);
    PageTextPtr page = newPageText(0, 0);
    const int sparseText = 11;
    ASSERT_EQ(readPageText(drawn.image, 300, "eng", page.get(), sparseText),
              OcrOutcome::words);
    EXPECT_GE(page->lineCount, 20u);
    EXPECT_EQ(page->paragraphCount, page->lineCount);
    FreeImage_Unload(drawn.image);
}

TEST(OcrReader, APageWithoutTextYieldsNoWords)
{
    ProsePage blank = drawTextPage("", PageForm::gray);
    PageTextPtr page = newPageText(0, 0);
    EXPECT_EQ(readPageText(blank.image, 300, "eng", page.get()),
              OcrOutcome::noWords);
    EXPECT_EQ(page->wordCount, 0u);
    FreeImage_Unload(blank.image);
}

TEST(OcrReader, FailsOnImagesAndLanguagesItCannotRead)
{
    PageTextPtr page = newPageText(0, 0);
    FIBITMAP *deep = FreeImage_AllocateT(FIT_UINT16, 64, 64);
    EXPECT_EQ(readPageText(deep, 300, "eng", page.get()), OcrOutcome::failed);
    FreeImage_Unload(deep);

    ProsePage drawn = drawTextPage(sampleProse, PageForm::gray);
    EXPECT_EQ(readPageText(drawn.image, 300, "xyz", page.get()),
              OcrOutcome::failed);
    EXPECT_EQ(page->wordCount, 0u);
    FreeImage_Unload(drawn.image);
}

TEST(OcrLanguages, NamesTheDebianPackageOfALanguage)
{
    const struct {
        const char *name;
        const char *package;
    } cases[] = {
        {"eng", "tesseract-ocr-eng"},
        {"chi_sim", "tesseract-ocr-chi-sim"},
        {"chi_sim_vert", "tesseract-ocr-chi-sim-vert"},
        {"Fraktur", "tesseract-ocr-fraktur"},
    };
    for (const auto &c : cases) {
        char package[64];
        ocrLanguagePackage(c.name, strlen(c.name), package, sizeof package);
        EXPECT_STREQ(package, c.package);
    }
    char small[8];
    ocrLanguagePackage("eng", 3, small, sizeof small);
    EXPECT_STREQ(small, "tessera");
}

// Whether text is whole UTF-8: no character cut short, no stray byte.
bool isWholeUtf8(const std::string &text)
{
    for (size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80    ? 1
                              : lead >= 0xF0 ? 4
                              : lead >= 0xE0 ? 3
                                             : 2;
        if ((lead & 0xC0) == 0x80 || at + length > text.size())
            return false;
        for (size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
                return false;
        at += length;
    }
    return true;
}

TEST(OcrMessages, ALongMessageIsCutAtAWordWithDots)
{
    const struct {
        const char *text;
        size_t size;
        const char *cut;
    } cases[] = {
        {"short", 16, "short"},
        {"abcdefghij", 11, "abcdefghij"}, // exactly fits
        {"the OCR language is long", 16, "the OCR..."},
        {"no /data/tessdata/xyz.traineddata", 20, "no /data/..."},
        // One word too long: cut at a whole character.
        {"\xc3\xb6\xc3\xb6\xc3\xb6\xc3\xb6", 8, "\xc3\xb6\xc3\xb6..."},
        {"\xc3\xb6\xc3\xb6\xc3\xb6\xc3\xb6\xc3\xb6", 9, "\xc3\xb6\xc3\xb6..."},
        {"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", 8, "\xe2\x82\xac..."},
        {"too small for the dots", 3, ""},
    };
    for (const auto &c : cases) {
        const std::string message = cutAtWord(c.text, c.size);
        EXPECT_EQ(message, c.cut) << c.text << " in " << c.size;
        EXPECT_LT(message.size(), c.size) << "longer than its room: " << c.text;
    }
}

// TESSDATA_PREFIX for the length of a test.
struct DataFolder {
    explicit DataFolder(const std::string &folder)
    {
        setenv("TESSDATA_PREFIX", folder.c_str(), 1);
    }
    ~DataFolder()
    {
        unsetenv("TESSDATA_PREFIX");
    }
};

// A data folder whose name of two-byte characters makes the message longer
// than its room: the reason stays whole characters and ends in "...",
// and so does the book's line made from it.
TEST(OcrMessages, ALongDataFolderIsCutAtAWordNotInsideACharacter)
{
    WorkDir dir;
    const std::string start =
        "unknown OCR language \"xyz\" (no " + dir.path + "/";
    // A cut at the message's last byte lands inside a character.
    std::string folder =
        dir.path + "/" +
        ((ocrMessageSize - 1 - start.size()) % 2 == 0 ? "a" : "");
    for (int i = 0; i < 260; ++i)
        folder += "\xc3\xb6";
    folder += "/extra words/";
    const DataFolder data(folder);
    std::string message;
    ASSERT_FALSE(checkOcrLanguages("xyz", &message));
    const std::string reason = message;
    const std::string whole =
        "unknown OCR language \"xyz\" (no " + folder + "xyz.traineddata)";
    ASSERT_GT(whole.size(), ocrMessageSize);
    EXPECT_TRUE(isWholeUtf8(reason)) << reason;
    ASSERT_GT(reason.size(), 3u);
    EXPECT_EQ(reason.substr(reason.size() - 3), "...") << reason;
    const std::string kept = reason.substr(0, reason.size() - 3);
    EXPECT_EQ(whole.compare(0, kept.size(), kept), 0) << reason;
    EXPECT_TRUE(kept.back() == '/' || whole[kept.size()] == ' ') << reason;

    std::string why;
    EXPECT_EQ(checkBookLanguages("xyz", &why), languagesUnavailable);
    const std::string line = why;
    EXPECT_EQ(line.compare(0, 7, "--ocr: "), 0) << line;
    EXPECT_TRUE(isWholeUtf8(line)) << line;
    EXPECT_EQ(line.substr(line.size() - 3), "...") << line;
}

// A data folder that holds English and a damaged "bad" language, so that
// which languages are missing does not depend on the machine.
TEST(OcrLanguages, RefusesWhatTheEngineCannotLoadAndSaysWhy)
{
    const std::string english = installedEnglishData();
    // The other tests read English too: its data belongs to the OCR build.
    ASSERT_FALSE(english.empty()) << "tesseract-ocr-eng is not installed";
    WorkDir dir;
    writeFile(dir.file("eng.traineddata"), readFile(english));
    writeFile(dir.file("bad.traineddata"), "not a model");
    // A script model, as tesseract-ocr-script-* packages lay them out.
    ASSERT_EQ(mkdir(dir.file("script").c_str(), 0755), 0);
    writeFile(dir.file("script/Latin.traineddata"), readFile(english));
    const DataFolder data(dir.path + "/");

    const struct {
        const char *languages;
        bool accepted;
        std::string message;
    } cases[] = {
        {"eng", true, ""},
        {"eng+eng", true, ""},
        {"deu", false,
         "the OCR language \"deu\" is not installed (Debian package "
         "tesseract-ocr-deu)"},
        {"eng+chi_sim", false,
         "the OCR language \"chi_sim\" is not installed (Debian package "
         "tesseract-ocr-chi-sim)"},
        {"xyz", false,
         "unknown OCR language \"xyz\" (no " + dir.path + "/xyz.traineddata)"},
        {"bad", false,
         "the OCR engine cannot load the language \"bad\" from " + dir.path +
             "/bad.traineddata"},
        {"", false,
         "\"\" is not a list of OCR languages such as eng or eng+deu"},
        {"eng+", false,
         "\"eng+\" is not a list of OCR languages such as eng or eng+deu"},
        {"+eng", false,
         "\"+eng\" is not a list of OCR languages such as eng or eng+deu"},
        {"eng++deu", false,
         "\"eng++deu\" is not a list of OCR languages such as eng or "
         "eng+deu"},
        {"../eng", false,
         "\"../eng\" is not a list of OCR languages such as eng or eng+deu"},
        {"script/Latin", true, ""},
        {"eng+script/Latin", true, ""},
        {"script/Greek", false,
         "unknown OCR language \"script/Greek\" (no " + dir.path +
             "/script/Greek.traineddata)"},
        {"script/", false,
         "\"script/\" is not a list of OCR languages such as eng or eng+deu"},
        {"script/../eng", false,
         "\"script/../eng\" is not a list of OCR languages such as eng or "
         "eng+deu"},
        {"latin/Latin", false,
         "\"latin/Latin\" is not a list of OCR languages such as eng or "
         "eng+deu"},
        {"en g", false,
         "\"en g\" is not a list of OCR languages such as eng or eng+deu"},
        {"eng,deu", false,
         "\"eng,deu\" is not a list of OCR languages such as eng or "
         "eng+deu"},
    };
    for (const auto &c : cases) {
        std::string message;
        EXPECT_EQ(checkOcrLanguages(c.languages, &message), c.accepted)
            << c.languages;
        EXPECT_EQ(message, c.message) << c.languages;
    }
}

TEST(OcrLanguages, RefusesOverlongNamesAndLists)
{
    const std::string longName(maxOcrLanguageNameLength + 1, 'e');
    std::string longList = "eng";
    while (longList.size() <= maxOcrLanguagesLength)
        longList += "+eng";
    for (const std::string &languages : {longName, longList}) {
        std::string message;
        EXPECT_FALSE(checkOcrLanguages(languages.c_str(), &message));
        EXPECT_NE(message.find("is not a list of OCR languages"),
                  std::string::npos)
            << message;
    }
}

} // namespace
