#include "book/text/ocr_tesseract.h"

#include "launch/files.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

// After Leptonica: FreeImage defines IFF_DEFAULT as a macro, Leptonica as a
// constant.
#include <FreeImage.h>
// The contract's header brings FreeImage's in too.
#include "book/contract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef TWOPLY_OPENMP
#include <omp.h>
#endif

// The languages of Debian's tesseract-ocr-<name> packages (bookworm), in
// byte order: a missing one is named with its package, any other name must
// have its data installed by hand.
static const char *const debianLanguages[] = {
    "afr",          "amh",      "ara", "asm",     "aze",          "aze_cyrl",
    "bel",          "ben",      "bod", "bos",     "bre",          "bul",
    "cat",          "ceb",      "ces", "chi_sim", "chi_sim_vert", "chi_tra",
    "chi_tra_vert", "chr",      "cos", "cym",     "dan",          "deu",
    "div",          "dzo",      "ell", "eng",     "enm",          "epo",
    "est",          "eus",      "fao", "fas",     "fil",          "fin",
    "fra",          "frk",      "frm", "fry",     "gla",          "gle",
    "glg",          "grc",      "guj", "hat",     "heb",          "hin",
    "hrv",          "hun",      "hye", "iku",     "ind",          "isl",
    "ita",          "ita_old",  "jav", "jpn",     "jpn_vert",     "kan",
    "kat",          "kat_old",  "kaz", "khm",     "kir",          "kmr",
    "kor",          "kor_vert", "lao", "lat",     "lav",          "lit",
    "ltz",          "mal",      "mar", "mkd",     "mlt",          "mon",
    "mri",          "msa",      "mya", "nep",     "nld",          "nor",
    "oci",          "ori",      "osd", "pan",     "pol",          "por",
    "pus",          "que",      "ron", "rus",     "san",          "sin",
    "slk",          "slv",      "snd", "spa",     "spa_old",      "sqi",
    "srp",          "srp_latn", "sun", "swa",     "swe",          "syr",
    "tam",          "tat",      "tel", "tgk",     "tha",          "tir",
    "ton",          "tur",      "uig", "ukr",     "urd",          "uzb",
    "uzb_cyrl",     "vie",      "yid", "yor",
};

// A path into the engine's data folder this long or longer is refused with
// a reason of its own, ocrDataFolderTooLong.
constexpr size_t dataPathSize = 1024;
// "tesseract-ocr-" and the longest of Debian's language names, with room.
constexpr size_t packageNameSize = 64;
// A list that is no list of languages is quoted this far at most: enough
// to recognise, however long the list given.
constexpr int shownListLength = 64;

// What ends a message cut short.
constexpr char cutMark[] = "...";

static bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of text cut to at most limit bytes at a word's end, or at a
// character's where no word ends in reach.
static size_t wordCut(const char *text, size_t limit)
{
    for (size_t at = limit; at > 0; --at) {
        if (text[at] == ' ')
            return at;
        if (text[at - 1] == '/')
            return at;
    }
    size_t at = limit;
    while (at > 0 && isContinuationByte(text[at]))
        --at;
    return at;
}

std::string cutAtWord(const std::string &text, size_t room)
{
    if (text.size() < room)
        return text;
    if (room < sizeof cutMark)
        return "";
    const size_t kept = wordCut(text.c_str(), room - sizeof cutMark);
    return text.substr(0, kept) + cutMark;
}

static bool isDebianLanguage(const char *name, size_t length)
{
    for (const char *known : debianLanguages)
        if (strlen(known) == length && memcmp(known, name, length) == 0)
            return true;
    return false;
}

void ocrLanguagePackage(const char *name, size_t length, char *package,
                        size_t packageSize)
{
    static const char prefix[] = "tesseract-ocr-";
    size_t at = snprintf(package, packageSize, "%s", prefix);
    for (size_t i = 0; i < length && at + 1 < packageSize; ++i, ++at) {
        const char c = name[i];
        package[at] = c == '_' ? '-' : c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    }
    if (packageSize > 0)
        package[at < packageSize ? at : packageSize - 1] = '\0';
}

static bool isNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '_';
}

// Script models lie one folder down, where Debian's tesseract-ocr-script-*
// packages install them ("script/Latin").
constexpr char scriptFolder[] = "script/";
constexpr size_t scriptFolderLength = sizeof scriptFolder - 1;

// A name is letters, digits and '_', after the script folder at most:
// nothing that could lead the engine to a file outside its data folder.
static bool isLanguageName(const char *name, size_t length)
{
    if (length > scriptFolderLength &&
        strncmp(name, scriptFolder, scriptFolderLength) == 0) {
        name += scriptFolderLength;
        length -= scriptFolderLength;
    }
    if (length == 0 || length > maxOcrLanguageNameLength)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (!isNameByte(name[i]))
            return false;
    return true;
}

bool isOcrLanguageList(const char *languages)
{
    const size_t length = strlen(languages);
    if (length == 0 || length > maxOcrLanguagesLength)
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i)
        if (languages[i] == '+' || languages[i] == '\0') {
            if (!isLanguageName(languages + start, i - start))
                return false;
            start = i + 1;
        }
    return true;
}

// The engine writes its complaints (a missing file, a blank page) to
// standard error on its own; the book reports what matters itself.
static void quietEngine(tesseract::TessBaseAPI *engine)
{
    engine->SetVariable("debug_file", "/dev/null");
    setMsgSeverity(L_SEVERITY_NONE);
}

static bool engineLoads(tesseract::TessBaseAPI *engine, const char *languages)
{
    quietEngine(engine);
    return engine->Init(nullptr, languages, tesseract::OEM_DEFAULT) == 0;
}

// Puts why the language name..name+length cannot be read in *why, or
// returns false when the engine loads it.  Each language is loaded alone:
// given several, the engine loads the first and goes on without any other
// that fails.
static bool explainLanguage(const std::string &dataFolder, const char *name,
                            size_t length, std::string *why)
{
    const std::string single(name, length);
    const std::string path = dataFolder + single + ".traineddata";
    if (path.size() >= dataPathSize) {
        *why = ocrDataFolderTooLong;
        return true;
    }
    if (!fileExists(path.c_str())) {
        if (!isDebianLanguage(name, length)) {
            *why = worded(ocrLanguageUnknown, single.c_str(), path.c_str());
            return true;
        }
        char package[packageNameSize];
        ocrLanguagePackage(name, length, package, sizeof package);
        *why = worded(ocrLanguageNotInstalled, single.c_str(), package);
        return true;
    }
    tesseract::TessBaseAPI engine;
    if (engineLoads(&engine, single.c_str()))
        return false;
    *why = worded(ocrLanguageNotLoaded, single.c_str(), path.c_str());
    return true;
}

// The folder the engine takes its data from, ending in '/': the library
// works it out (TESSDATA_PREFIX, or where it was built to look) on its
// first attempt to load, even one that fails.
static std::string findDataFolder()
{
    tesseract::TessBaseAPI engine;
    quietEngine(&engine);
    engine.Init(nullptr, "", tesseract::OEM_DEFAULT);
    const char *path = engine.GetDatapath();
    return path != nullptr ? path : "";
}

// The reason why a list of languages cannot be read, as the line it is
// printed in is cut.
static bool refuseLanguages(const std::string &reason, std::string *why)
{
    *why = cutAtWord(reason, ocrMessageSize);
    return false;
}

bool checkOcrLanguages(const char *languages, std::string *why)
{
    if (!isOcrLanguageList(languages))
        return refuseLanguages(
            worded(ocrLanguagesMalformed, shownListLength, languages), why);
    const std::string dataFolder = findDataFolder();
    std::string reason;
    for (const char *name = languages; *name != '\0';) {
        const size_t length = strcspn(name, "+");
        if (explainLanguage(dataFolder, name, length, &reason))
            return refuseLanguages(reason, why);
        name += length + (name[length] == '+');
    }
    return true;
}

// The engine's OpenMP loops ask for several threads each; with no level of
// parallelism allowed, every one of them runs on the calling thread.
static void limitOcrThreads()
{
#ifdef TWOPLY_OPENMP
    omp_set_max_active_levels(0);
#endif
}

// The foreground as the engine reads it: 8-bit gray, top row first.
static FIBITMAP *grayFromTop(FIBITMAP *foreground)
{
    if (FreeImage_GetImageType(foreground) != FIT_BITMAP)
        return nullptr;
    FIBITMAP *gray = FreeImage_ConvertToGreyscale(foreground);
    if (gray != nullptr && !FreeImage_FlipVertical(gray)) {
        FreeImage_Unload(gray);
        return nullptr;
    }
    return gray;
}

static void collectWords(tesseract::ResultIterator *words, PageText *page)
{
    using tesseract::RIL_BLOCK;
    using tesseract::RIL_PARA;
    using tesseract::RIL_TEXTLINE;
    using tesseract::RIL_WORD;
    do {
        if (words->Empty(RIL_WORD))
            continue;
        if (words->IsAtBeginningOf(RIL_BLOCK) ||
            words->IsAtBeginningOf(RIL_PARA))
            breakParagraph(page);
        else if (words->IsAtBeginningOf(RIL_TEXTLINE))
            breakLine(page);
        TextBox box;
        char *text = words->GetUTF8Text(RIL_WORD);
        const bool boxed = words->BoundingBox(RIL_WORD, &box.left, &box.top,
                                              &box.right, &box.bottom);
        const bool kept =
            text == nullptr || !boxed || addWord(page, box, text, strlen(text));
        delete[] text;
        if (!kept)
            return;
    } while (words->Next(RIL_WORD));
}

// The boxes of the connected shapes of ink of the thresholded page, read
// out of the library once (every line looks at all of them); null when the
// library or memory fails.
static TextBox *inkShapes(Pix *binary, int *count)
{
    *count = 0;
    BOXA *boxes = pixConnCompBB(binary, 8);
    if (boxes == nullptr)
        return nullptr;
    *count = boxaGetCount(boxes);
    // One more than needed, so that a page without shapes gets a buffer too.
    TextBox *shapes = static_cast<TextBox *>(
        calloc(static_cast<size_t>(*count) + 1, sizeof(TextBox)));
    for (int s = 0; shapes != nullptr && s < *count; ++s) {
        int x = 0, y = 0, width = 0, height = 0;
        boxaGetBoxGeometry(boxes, s, &x, &y, &width, &height);
        shapes[s] = TextBox{x, y, x + width, y + height};
    }
    boxaDestroy(&boxes);
    return shapes;
}

static int sharedColumns(TextBox a, TextBox b)
{
    const int left = a.left > b.left ? a.left : b.left;
    const int right = a.right < b.right ? a.right : b.right;
    return right - left;
}

// A shape is part of a line when its middle row lies among the line's rows
// and it is no taller than one and a half lines (a frame or a rule is not).
static bool isShapeOfLine(TextBox shape, TextBox line)
{
    const int middle = (shape.top + shape.bottom) / 2;
    return middle >= line.top && middle < line.bottom &&
           2 * (shape.bottom - shape.top) <= 3 * (line.bottom - line.top);
}

// The word of line that covers most of the shape's columns, or -1.
static int64_t wordOfShape(const PageText *page, const TextLine &line,
                           TextBox shape)
{
    int64_t best = -1;
    int mostColumns = 0;
    for (uint32_t w = 0; w < line.wordCount; ++w) {
        const int columns =
            sharedColumns(page->words[line.firstWord + w].box, shape);
        if (columns > mostColumns) {
            mostColumns = columns;
            best = line.firstWord + w;
        }
    }
    return best;
}

// The engine places a word where its recognizer's steps fell, which can
// miss part of a short word's ink (a lone "a" by half); the shapes of the
// thresholded page it read show where the ink is.  Every shape of a line
// goes to the word that covers most of its columns (by the engine's boxes),
// and a word given shapes is boxed around exactly them.
static void fitWordsToInk(PageText *page, Pix *binary)
{
    if (pixGetWidth(binary) != page->width ||
        pixGetHeight(binary) != page->height || page->wordCount == 0)
        return;
    int shapeCount = 0;
    TextBox *shapes = inkShapes(binary, &shapeCount);
    TextBox *fitted =
        static_cast<TextBox *>(calloc(page->wordCount, sizeof(TextBox)));
    if (shapes != nullptr && fitted != nullptr) {
        for (uint32_t l = 0; l < page->lineCount; ++l) {
            const TextLine &line = page->lines[l];
            for (int s = 0; s < shapeCount; ++s) {
                const TextBox &shape = shapes[s];
                if (!isShapeOfLine(shape, line.box))
                    continue;
                const int64_t word = wordOfShape(page, line, shape);
                if (word >= 0)
                    uniteBoxes(&fitted[word], shape);
            }
        }
        for (uint32_t w = 0; w < page->wordCount; ++w)
            if (fitted[w].right > fitted[w].left)
                page->words[w].box = fitted[w];
        refitZones(page);
    }
    free(fitted);
    free(shapes);
}

static OcrOutcome recognize(tesseract::TessBaseAPI *engine, FIBITMAP *gray,
                            int dpi, int segmentation, PageText *page)
{
    engine->SetPageSegMode(
        segmentation != 0 ? static_cast<tesseract::PageSegMode>(segmentation)
                          : tesseract::PSM_AUTO);
    engine->SetImage(FreeImage_GetBits(gray),
                     static_cast<int>(FreeImage_GetWidth(gray)),
                     static_cast<int>(FreeImage_GetHeight(gray)), 1,
                     static_cast<int>(FreeImage_GetPitch(gray)));
    engine->SetSourceResolution(dpi);
    if (engine->Recognize(nullptr) != 0)
        return OcrOutcome::failed;
    tesseract::ResultIterator *words = engine->GetIterator();
    if (words != nullptr)
        collectWords(words, page);
    delete words;
    Pix *binary = engine->GetThresholdedImage();
    if (binary != nullptr)
        fitWordsToInk(page, binary);
    pixDestroy(&binary);
    return page->wordCount > 0 ? OcrOutcome::words : OcrOutcome::noWords;
}

OcrOutcome readPageText(FIBITMAP *foreground, int dpi, const char *languages,
                        PageText *page, int segmentation)
{
    startPageText(page, static_cast<int>(FreeImage_GetWidth(foreground)),
                  static_cast<int>(FreeImage_GetHeight(foreground)));
    limitOcrThreads();
    FIBITMAP *gray = grayFromTop(foreground);
    if (gray == nullptr)
        return OcrOutcome::failed;
    tesseract::TessBaseAPI engine;
    const OcrOutcome outcome =
        engineLoads(&engine, languages)
            ? recognize(&engine, gray, dpi, segmentation, page)
            : OcrOutcome::failed;
    engine.End();
    FreeImage_Unload(gray);
    if (outcome == OcrOutcome::failed)
        startPageText(page, page->width, page->height);
    return outcome;
}
