// twoply_bench_scan_measure: the measures of the separation benchmark,
// each on images Leptonica reads (PNG, JPEG, PNM, TIFF).
//
//   pnm IN OUT        IN as a PNM file (PGM for gray, PPM for colour), the
//                     form c44 takes
//   psnr SCAN PAGE    the peak signal-to-noise ratio of PAGE against SCAN,
//                     in dB, both taken as 24-bit colour
//   words IMAGE       the words Tesseract reads (English), one a line
//   agreement A B     Tesseract's words on A and on B compared as
//                     sequences: 2 x their longest common subsequence over
//                     the words of both (1: the same words in the same
//                     order); prints it, then the two counts of words
//
// The engine runs on one thread (OMP_THREAD_LIMIT=1 is set before it
// starts), as the pages are measured one after another.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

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

bool readWords(tesseract::TessBaseAPI *engine, const char *path,
               std::vector<std::string> *words)
{
    PIX *pix = readImage(path);
    if (pix == nullptr)
        return false;
    engine->SetImage(pix);
    char *text = engine->GetUTF8Text();
    pixDestroy(&pix);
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
    setenv("OMP_THREAD_LIMIT", "1", 1);
    setMsgSeverity(L_SEVERITY_NONE);
    if (engine->Init(nullptr, "eng") != 0) {
        fprintf(stderr, "scan_measure: Tesseract's English data is missing\n");
        return false;
    }
    return true;
}

int printWords(const char *path)
{
    tesseract::TessBaseAPI engine;
    std::vector<std::string> words;
    if (!startEngine(&engine) || !readWords(&engine, path, &words))
        return 1;
    for (const std::string &word : words)
        printf("%s\n", word.c_str());
    return 0;
}

int printAgreement(const char *first, const char *second)
{
    tesseract::TessBaseAPI engine;
    std::vector<std::string> a, b;
    if (!startEngine(&engine) || !readWords(&engine, first, &a) ||
        !readWords(&engine, second, &b))
        return 1;
    const size_t both = a.size() + b.size();
    const double agreement =
        both == 0 ? 1.0 : 2.0 * commonSubsequence(a, b) / both;
    printf("%.3f %zu %zu\n", agreement, a.size(), b.size());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "pnm") == 0)
        return writePnm(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "psnr") == 0)
        return printPsnr(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "words") == 0)
        return printWords(argv[2]);
    if (argc == 4 && strcmp(argv[1], "agreement") == 0)
        return printAgreement(argv[2], argv[3]);
    fprintf(stderr,
            "usage: %s pnm IN OUT | psnr SCAN PAGE | words IMAGE | "
            "agreement A B\n",
            argv[0]);
    return 2;
}
