#include "book/pages/page_survey.h"
#include "book/book_records.h"
#include "book/contract.h"
#include "launch/files.h"
#include "launch/processes.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

// What begins each of the helper's lines: whatever else reaches its output
// (a library's own words on standard error) is no survey.
constexpr char surveyMark[] = "survey";

// The helper's lines: pages, width, height, depth, type and palette entries
// of each file, then the count and offsets of its pages' directories.
static int surveyFiles(const std::vector<std::string> &files, size_t first)
{
    // The pages' workers report what the libraries find in their files.
    silenceLibraryMessages();
    const ImageSurvey unknown = {1, 0, 0, 0, FIT_UNKNOWN, 0, {}};
    for (size_t i = first; i < files.size(); ++i) {
        // Only files are read here: a pipe or a device a list names could
        // keep the helper waiting before any page starts.
        const ImageSurvey survey = isRegularFile(files[i])
                                       ? surveyImageFile(files[i].c_str())
                                       : unknown;
        printf("%s %d %u %u %u %d %u %zu", surveyMark, survey.pages,
               survey.width, survey.height, survey.bitsPerPixel,
               survey.imageType, survey.colors, survey.directories.size());
        for (const unsigned long long directory : survey.directories)
            printf(" %llu", directory);
        printf("\n");
        fflush(stdout);
    }
    return 0;
}

// One of the helper's lines read back; false when it is none.
static bool readSurveyLine(const std::string &line, ImageSurvey *survey)
{
    std::istringstream fields(line);
    std::string mark;
    size_t directories = 0;
    if (!(fields >> mark >> survey->pages >> survey->width >> survey->height >>
          survey->bitsPerPixel >> survey->imageType >> survey->colors >>
          directories) ||
        mark != surveyMark || directories > maxFilePages)
        return false;
    survey->directories.resize(directories);
    for (unsigned long long &directory : survey->directories)
        if (!(fields >> directory))
            return false;
    return true;
}

// Surveys files[first...] in one helper; the surveys it gave.  A helper
// that ends early leaves the rest unsurveyed.
static std::vector<ImageSurvey>
surveyFrom(const std::vector<std::string> &files, size_t first)
{
    std::vector<ImageSurvey> surveys;
    std::string text;
    if (!runForOutput([&] { return surveyFiles(files, first); }, &text))
        return surveys;
    std::istringstream lines(text);
    ImageSurvey survey;
    for (std::string line;
         surveys.size() < files.size() - first && std::getline(lines, line);)
        if (readSurveyLine(line, &survey))
            surveys.push_back(survey);
    return surveys;
}

static std::vector<ImageSurvey> surveyAll(const std::vector<std::string> &files)
{
    const ImageSurvey unknown = {1, 0, 0, 0, FIT_UNKNOWN, 0, {}};
    std::vector<ImageSurvey> surveys;
    while (surveys.size() < files.size()) {
        const std::vector<ImageSurvey> more = surveyFrom(files, surveys.size());
        surveys.insert(surveys.end(), more.begin(), more.end());
        // The file the helper stopped at is left to its page's worker.
        if (surveys.size() < files.size())
            surveys.push_back(unknown);
    }
    return surveys;
}

std::vector<PageSurvey> surveyPages(const std::vector<BookPage> &pages)
{
    std::vector<std::string> files;
    for (const BookPage &page : pages) {
        files.push_back(page.foreground);
        if (!page.background.empty())
            files.push_back(page.background);
    }
    const std::vector<ImageSurvey> surveys = surveyAll(files);
    std::vector<PageSurvey> result;
    size_t next = 0;
    for (const BookPage &page : pages) {
        PageSurvey each;
        each.foreground = surveys[next++];
        each.background = {1, 0, 0, 0, FIT_UNKNOWN, 0, {}};
        if (!page.background.empty())
            each.background = surveys[next++];
        result.push_back(each);
    }
    return result;
}

static void addPagesOf(const BookPage &page, const PageSurvey &survey,
                       std::vector<BookPage> *pages)
{
    const std::vector<unsigned long long> &foregrounds =
        survey.foreground.directories;
    const std::vector<unsigned long long> &backgrounds =
        survey.background.directories;
    for (int i = 0; i < survey.foreground.pages; ++i) {
        const size_t at = static_cast<size_t>(i);
        BookPage each = page;
        each.foregroundPage = i;
        each.foregroundDirectory =
            at < foregrounds.size() ? foregrounds[at] : 0;
        each.backgroundPage = survey.background.pages > 1 ? i : -1;
        each.backgroundDirectory =
            survey.background.pages > 1 && at < backgrounds.size()
                ? backgrounds[at]
                : 0;
        each.name += "-" + std::to_string(i + 1);
        each.label += worded(pageOfFileWords, static_cast<size_t>(i) + 1);
        if (i > 0)
            each.title.clear(); // a list's title names the file's first page
        pages->push_back(each);
    }
}

bool expandMultiPageFiles(const PageChoice &choice,
                          const std::vector<PageSurvey> &surveys,
                          std::vector<BookPage> *pages, std::string *why,
                          std::vector<RenamedPage> *renamed)
{
    std::vector<BookPage> expanded;
    for (size_t i = 0; i < pages->size(); ++i) {
        const BookPage &page = (*pages)[i];
        const int foregroundPages = std::max(surveys[i].foreground.pages, 1);
        const int backgroundPages = std::max(surveys[i].background.pages, 1);
        if (backgroundPages != 1 && backgroundPages != foregroundPages)
            return failWith(why, backgroundPagesDiffer, page.background.c_str(),
                            backgroundPages, page.foreground.c_str(),
                            foregroundPages);
        if (foregroundPages == 1) {
            expanded.push_back(page);
            continue;
        }
        // Counting pages past the range asked for stops at the book's
        // limit beyond its end, whatever a file claims to hold, before a
        // page of it is made.
        if (expanded.size() + static_cast<size_t>(foregroundPages) >
            maxBookPages + static_cast<size_t>(choice.lastPage))
            return failWith(why, pagesPastTheLimit, page.foreground.c_str(),
                            maxBookPages);
        addPagesOf(page, surveys[i], &expanded);
    }
    const PartRange kept = chosenPages(choice, expanded.size());
    if (kept.end - kept.first > maxBookPages)
        return failWith(why, pagesPastTheLimit,
                        folderOfPath(expanded.front().foreground).c_str(),
                        maxBookPages);
    namePagesApart(&expanded, renamed);
    pages->swap(expanded);
    return true;
}

// The colours a palette page may use: its palette's entries, or all that
// its depth holds when the header does not tell.
static unsigned long long paletteColors(const ImageSurvey &page)
{
    const unsigned long long most = 1ull << std::min(page.bitsPerPixel, 8u);
    return page.colors > 0 && page.colors < most ? page.colors : most;
}

static unsigned long long bytesPerPixel(const ImageSurvey &page)
{
    if (page.bitsPerPixel == 1)
        return bitonalPageBytesPerPixel;
    if (page.bitsPerPixel >= 2 && page.bitsPerPixel <= 8)
        return palettePageBytesPerPixel +
               bytesPerPixelPerPaletteColor * paletteColors(page);
    return colorPageBytesPerPixel;
}

unsigned long long pagePeakEstimate(const ImageSurvey &foreground)
{
    const unsigned long long pixels =
        static_cast<unsigned long long>(foreground.width) * foreground.height;
    if (pixels == 0)
        return 0;
    return pageFixedBytes + bytesPerPixel(foreground) * pixels;
}

unsigned long long separatedPagePeakEstimate(const ImageSurvey &scan,
                                             int inkColors)
{
    const unsigned long long pixels =
        static_cast<unsigned long long>(scan.width) * scan.height;
    if (pixels == 0)
        return 0;
    const unsigned long long layers =
        palettePageBytesPerPixel +
        bytesPerPixelPerPaletteColor *
            static_cast<unsigned long long>(inkColors);
    return pageFixedBytes + std::max(separationBytesPerPixel, layers) * pixels;
}

unsigned long long pagePeakAsMade(const ImageSurvey &foreground, bool separate,
                                  int inkColors)
{
    return separate ? separatedPagePeakEstimate(foreground, inkColors)
                    : pagePeakEstimate(foreground);
}

unsigned long long largestPagePeak(const std::vector<PageSurvey> &surveys,
                                   bool separate, int inkColors)
{
    unsigned long long largest = 0;
    for (const PageSurvey &survey : surveys)
        largest = std::max(
            largest, pagePeakAsMade(survey.foreground, separate, inkColors));
    return largest;
}

int defaultJobs(int processors, long long available,
                unsigned long long pagePeak, bool *capped)
{
    *capped = false;
    if (available < 0 || pagePeak == 0)
        return processors;
    const unsigned long long fitting =
        std::max(1ull, static_cast<unsigned long long>(available) / pagePeak);
    if (fitting >= static_cast<unsigned long long>(processors))
        return processors;
    *capped = true;
    return static_cast<int>(fitting);
}

bool pageMayStart(long long freeBytes, unsigned long long estimate,
                  size_t running)
{
    if (running == 0 || freeBytes < 0)
        return true;
    return static_cast<unsigned long long>(freeBytes) >= estimate;
}
