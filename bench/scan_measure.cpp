// twoply_bench_scan_measure: the measures of the separation benchmark,
// each on images Leptonica reads (PNG, JPEG, PNM, TIFF).
//
//   pnm IN OUT        IN as a PNM file (PGM for gray, PPM for colour), the
//                     form c44 takes
//   psnr SCAN PAGE    the peak signal-to-noise ratio of PAGE against SCAN,
//                     in dB, both taken as 24-bit colour
//   words IMAGE DPI   the words Tesseract reads (English), one a line
//   agreement SCAN DPI PAGE...
//                     Tesseract's words on SCAN and on each PAGE compared
//                     as sequences: 2 x their longest common subsequence
//                     over the words of both (1: the same words in the
//                     same order); prints a line a page: it, the two
//                     counts of words and the engine's mean confidence in
//                     the scan's words (0-100)
//
// DPI is the scan's resolution (stated, or assumed from its size), which
// a decoded page shares.  The engine reads body text best at about
// 300 dpi: an image of less is enlarged to it before it is read, both
// images alike, and the engine is told the resolution it reads at.  Run
// it with OMP_THREAD_LIMIT=1 when pages are measured side by side: the
// threads of the engine's OpenMP are fixed as the process starts, and
// many measures each spinning a thread a core slow each other down.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace
{

PIX *readImage(const char *path)
{
    PIX *pix = pixRead(path);
    if (pix == nullptr)
        fprintf(stderr, "scan_measure: %s cannot be read\n", path);
    return pix;
}

int writePnm(const char *in, const char *out)
{
    PIX *pix = readImage(in);
    if (pix == nullptr)
        return 1;
    PIX *plain = pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC);
    PIX *deep =
        pixGetDepth(plain) < 8 ? pixConvertTo8(plain, 0) : pixClone(plain);
    const int status = pixWrite(out, deep, IFF_PNM);
    pixDestroy(&deep);
    pixDestroy(&plain);
    pixDestroy(&pix);
    return status == 0 ? 0 : 1;
}

int printPsnr(const char *scanPath, const char *pagePath)
{
    PIX *scan = readImage(scanPath);
    PIX *page = readImage(pagePath);
    if (scan == nullptr || page == nullptr)
        return 1;
    PIX *a = pixConvertTo32(scan);
    PIX *b = pixConvertTo32(page);
    l_float32 psnr = 0;
    const bool same =
        pixGetWidth(a) == pixGetWidth(b) && pixGetHeight(a) == pixGetHeight(b);
    const bool ok = same && pixGetPSNR(a, b, 1, &psnr) == 0;
    if (ok)
        printf("%.2f\n", psnr);
    else
        fprintf(stderr, "scan_measure: %s and %s differ in size\n", scanPath,
                pagePath);
    pixDestroy(&a);
    pixDestroy(&b);
    pixDestroy(&scan);
    pixDestroy(&page);
    return ok ? 0 : 1;
}

// The resolution the engine is trained for; and the most an image is
// enlarged, past which it only blurs the letters larger (a 75 dpi page is
// read at 300).
constexpr int readingDpi = 300;
constexpr float largestEnlargement = 4;

// The scan's resolution as the benchmark passes it.
bool parseDpi(const char *text, int *dpi)
{
    char *end = nullptr;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 6000) {
        fprintf(stderr, "scan_measure: %s is no resolution (1-6000)\n", text);
        return false;
    }
    *dpi = static_cast<int>(value);
    return true;
}

bool readWords(tesseract::TessBaseAPI *engine, const char *path, int dpi,
               std::vector<std::string> *words, int *confidence)
{
    PIX *pix = readImage(path);
    if (pix == nullptr)
        return false;
    const float scale = dpi >= readingDpi
                            ? 1.0f
                            : std::min(largestEnlargement,
                                       static_cast<float>(readingDpi) / dpi);
    PIX *read = scale > 1 ? pixScale(pix, scale, scale) : pixClone(pix);
    pixDestroy(&pix);
    if (read == nullptr)
        return false;
    engine->SetImage(read);
    engine->SetSourceResolution(static_cast<int>(std::lround(dpi * scale)));
    char *text = engine->GetUTF8Text();
    if (confidence != nullptr)
        *confidence = engine->MeanTextConf();
    pixDestroy(&read);
    if (text == nullptr)
        return false;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        words->push_back(word);
    delete[] text;
    return true;
}

size_t commonSubsequence(const std::vector<std::string> &a,
                         const std::vector<std::string> &b)
{
    std::vector<size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j)
            next[j] = a[i - 1] == b[j - 1] ? row[j - 1] + 1
                                           : std::max(row[j], next[j - 1]);
        row.swap(next);
    }
    return row[b.size()];
}

bool startEngine(tesseract::TessBaseAPI *engine)
{
    setMsgSeverity(L_SEVERITY_NONE);
    if (engine->Init(nullptr, "eng") != 0) {
        fprintf(stderr, "scan_measure: Tesseract's English data is missing\n");
        return false;
    }
    return true;
}

int printWords(const char *path, const char *dpiText)
{
    tesseract::TessBaseAPI engine;
    std::vector<std::string> words;
    int dpi = 0;
    if (!parseDpi(dpiText, &dpi) || !startEngine(&engine) ||
        !readWords(&engine, path, dpi, &words, nullptr))
        return 1;
    for (const std::string &word : words)
        printf("%s\n", word.c_str());
    return 0;
}

// Each page against the scan, whose words are read once: one line a page.
int printAgreements(const char *scan, const char *dpiText, int pages,
                    char **paths)
{
    tesseract::TessBaseAPI engine;
    std::vector<std::string> a;
    int dpi = 0, confidence = 0;
    if (!parseDpi(dpiText, &dpi) || !startEngine(&engine) ||
        !readWords(&engine, scan, dpi, &a, &confidence))
        return 1;
    for (int i = 0; i < pages; ++i) {
        std::vector<std::string> b;
        if (!readWords(&engine, paths[i], dpi, &b, nullptr))
            return 1;
        const size_t both = a.size() + b.size();
        const double agreement =
            both == 0 ? 1.0 : 2.0 * commonSubsequence(a, b) / both;
        printf("%.3f %zu %zu %d\n", agreement, a.size(), b.size(), confidence);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "pnm") == 0)
        return writePnm(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "psnr") == 0)
        return printPsnr(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "words") == 0)
        return printWords(argv[2], argv[3]);
    if (argc >= 5 && strcmp(argv[1], "agreement") == 0)
        return printAgreements(argv[2], argv[3], argc - 4, argv + 4);
    fprintf(stderr,
            "usage: %s pnm IN OUT | psnr SCAN PAGE | words IMAGE DPI | "
            "agreement SCAN DPI PAGE...\n",
            argv[0]);
    return 2;
}
