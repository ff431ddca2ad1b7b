// twoply-book: folders (or a list) of foreground and background pages in,
// one bundled multi-page DjVu document out, the pages encoded on every
// core.
#include "app/image_loading.h"
#include "book/book_conversion.h"
#include "book/book_options.h"
#include "book/book_output.h"
#include "book/book_records.h"
#include "book/contract.h"
#include "book/join/document_data.h"
#include "book/join/join_parts.h"
#include "book/pages/page_list.h"
#include "book/pages/page_survey.h"
#include "book/pages/page_titles.h"
#include "book/pages/part_range.h"
#include "book/separate/separate.h"
#include "book/shapes/shared_shapes.h"
#include "book/text/page_text.h"
#include "launch/files.h"
#include "launch/free_memory.h"
#include "launch/processes.h"

#include <FreeImage.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static int refuseOptions(const std::string &why)
{
    say(optionsRefusal, why.c_str(), bookUsageText);
    return optionsRefusal.status;
}

// The programs come from Debian's djvulibre-bin; without them nothing can
// be done, so they are looked for before any work.  djvused puts the text
// layer in, and bundles a book of one page.
static bool findTools(BookTools *tools)
{
    static const char *const programs[] = {"csepdjvu", "djvm", "djvused"};
    std::string *paths[] = {&tools->encoder, &tools->joiner, &tools->editor};
    for (int i = 0; i < 3; ++i)
        if (!findOnSearchPath(programs[i], paths[i])) {
            say(toolNotFound, programs[i]);
            return false;
        }
    return true;
}

// Reports which files of the folders are no pages, with -v.
static void listSkipped(bool verbose, const std::vector<SkippedFile> &skipped)
{
    if (!verbose)
        return;
    for (const SkippedFile &file : skipped)
        say(fileSkipped, file.path.c_str(),
            file.reason == notAnImageName ? notAnImageNameWords
                                          : notARegularFileWords);
}

// Reports which pages of this run were renamed apart from a page of the
// same name, with -v: a bookmark or a viewer shows the name the book gave.
static void listRenamed(bool verbose, const std::vector<RenamedPage> &renamed,
                        size_t firstIndex, size_t pages)
{
    if (!verbose)
        return;
    for (const RenamedPage &page : renamed)
        if (page.index >= firstIndex && page.index - firstIndex < pages)
            say(pageRenamed, page.label.c_str(), page.file.c_str(),
                page.holder.c_str(), page.taken.c_str());
}

// How the memory free is named in -v lines: the system's, or what the
// control group's limit leaves.
static const char *freeMemoryWords(MemorySource source)
{
    return source == memoryFromCgroup ? memoryOfTheGroupWords
                                      : memoryOfTheSystemWords;
}

// Without -j: as many pages at once as processors, unless memory holds
// fewer at their peak; the choice is reported with -v.
static int jobsByMemory(const PageEncoding &encoding,
                        const std::vector<PageSurvey> &surveys)
{
    const int processors = usableProcessors();
    const FreeMemory free = freeMemoryNow();
    const unsigned long long peak =
        largestPagePeak(surveys, encoding.separate, encoding.inkColors);
    bool capped = false;
    const int jobs = defaultJobs(processors, free.bytes, peak, &capped);
    if (!encoding.verbose || free.bytes < 0 || peak == 0)
        return jobs;
    if (capped)
        say(jobsCappedByMemory, jobs, pagesWord(static_cast<size_t>(jobs)),
            processors, peak >> 20, free.bytes >> 20,
            freeMemoryWords(free.source));
    else
        say(jobsChosenByMemory, jobs, pagesWord(static_cast<size_t>(jobs)),
            peak >> 20, free.bytes >> 20, freeMemoryWords(free.source));
    return jobs;
}

// Each page carries its estimate, so that a page waits for memory before
// it starts; the pages of a multi-page file take their file's.
static void notePeakEstimates(const PageEncoding &encoding,
                              const std::vector<PageSurvey> &surveys,
                              std::vector<BookPage> *pages)
{
    for (size_t i = 0; i < pages->size(); ++i)
        (*pages)[i].peakBytes = pagePeakAsMade(
            surveys[i].foreground, encoding.separate, encoding.inkColors);
}

// --separate makes each page's background from its scan: a page given one
// (a list's second column, a folder of backgrounds beside) is refused.
static bool checkScansAlone(const PageEncoding &encoding,
                            const std::vector<BookPage> &pages)
{
    if (!encoding.separate)
        return true;
    for (const BookPage &page : pages)
        if (!page.background.empty()) {
            say(backgroundWithSeparate, page.label.c_str(),
                page.background.c_str());
            return false;
        }
    return true;
}

// --keep-layers DIR: its two folders made before any page starts, and
// refused when one of them is where scans are read from, whose files a
// layer of the same name would replace.
static bool prepareLayerFolders(const PageEncoding &encoding,
                                const std::vector<BookPage> &pages)
{
    if (encoding.keepLayers == nullptr)
        return true;
    const std::string folder = encoding.keepLayers;
    for (const char *layer : {"", "/foreground", "/background"}) {
        const std::string path = folder + layer;
        for (const BookPage &page : pages)
            if (isFolder(path) && sameFile(folderOfPath(page.foreground).empty()
                                               ? std::string(".")
                                               : folderOfPath(page.foreground),
                                           path)) {
                say(layersOverScans, encoding.keepLayers, path.c_str(),
                    page.foreground.c_str());
                return false;
            }
        if (!isFolder(path) && !makeFolder(path)) {
            say(layerFolderNotMade, encoding.keepLayers, path.c_str(),
                strerror(errno));
            return false;
        }
    }
    return true;
}

// Cuts the pages to --pages; a range past the end of the book keeps the
// pages it covers, one that starts past it is refused.
static bool cutToRange(const PageChoice &choice, std::vector<BookPage> *pages,
                       size_t *firstIndex, std::string *why)
{
    if (choice.firstPage != 0 &&
        static_cast<size_t>(choice.firstPage) > pages->size()) {
        *why = worded(rangePastTheBook, choice.firstPage, choice.lastPage,
                      pages->size(), pagesWord(pages->size()));
        return false;
    }
    const PartRange range = chosenPages(choice, pages->size());
    *firstIndex = range.first;
    keepPages(range, pages);
    return true;
}

// Cuts the pages to the part --part asks for, and records who the part is.
static bool cutToPart(const BookOptions &options, std::vector<BookPage> *pages,
                      size_t *firstIndex, PartIdentity *part, std::string *why)
{
    const size_t count = static_cast<size_t>(options.partCount);
    // Titles live in the document's directory, which the join makes anew.
    for (const BookPage &page : *pages)
        if (!page.title.empty()) {
            *why =
                worded(partOfTitledPages, options.partIndex, options.partCount);
            return false;
        }
    if (count > pages->size()) {
        *why =
            worded(partsBeyondPages, options.partIndex, options.partCount,
                   pages->size(), pagesWord(pages->size()), options.partCount);
        return false;
    }
    const size_t block = static_cast<size_t>(options.shapeBlock);
    const size_t blocks = blocksMet(pages->size(), block, *firstIndex);
    if (options.lossy && count > blocks) {
        *why = worded(partsBeyondBlocks, options.partIndex, options.partCount,
                      blocks, blocks == 1 ? blockWord : blocksWord, block,
                      options.partCount);
        return false;
    }
    // Under --lossy a part holds whole blocks of shapes, so that its
    // dictionaries are the whole book's.
    const PartRange range =
        options.lossy
            ? partRangeInBlocks(pages->size(), block, *firstIndex,
                                static_cast<size_t>(options.partIndex), count)
            : partRange(pages->size(), static_cast<size_t>(options.partIndex),
                        count);
    *part = {options.partIndex,
             options.partCount,
             range.first + 1,
             range.end,
             pages->size(),
             bookFingerprint(*pages),
             bookSettings(pageEncodingOf(options), shapeSharingOf(options)),
             seePages(*pages)};
    part->shapeBlock = options.lossy ? block : 0;
    *firstIndex += range.first;
    keepPages(range, pages);
    return true;
}

int main(int argc, char **argv)
{
    // Before any pipe is made: a closed standard stream's number taken by a
    // worker's pipe would cost the workers their reports.
    openClosedStandardStreams();
    installLibraryMessages();

    BookOptions options;
    std::string reason;
    switch (readBookOptions(argc, argv, &options, &reason)) {
    case optionsRun:
        break;
    case optionsHelp:
        say(bookHelpAnswer, bookUsageText, bookOptionsText().c_str());
        return bookHelpAnswer.status;
    case optionsVersion:
        say(bookVersionAnswer, TWOPLY_VERSION);
        return bookVersionAnswer.status;
    case optionsRefused:
        return refuseOptions(reason);
    }
    // Each stage below gets the record it uses, made once here, so that
    // none reads or changes the rest of the command line.
    const PageSource source = pageSourceOf(options);
    const PageChoice choice = pageChoiceOf(options);
    const PageEncoding encoding = pageEncodingOf(options);
    if (isFolder(options.output))
        return refuseOptions(worded(outputIsAFolder, options.output));
    if (!isBookOutputKind(options.output, &reason))
        return refuseOptions(reason);
    if (options.lossy && !sharedShapesBuilt()) {
        say(lossyNotBuilt);
        return lossyNotBuilt.status;
    }
    BookTools tools;
    if (!findTools(&tools))
        return bookFailed;
    if (options.join && options.dryRun)
        return refuseOptions(dryRunWithJoin);
    if (options.join)
        return joinBook(partsJoinOf(options), tools);
    if (options.ocrLanguages != nullptr)
        switch (checkBookLanguages(options.ocrLanguages, &reason)) {
        case languagesReady:
            break;
        case languagesMalformed:
            return refuseOptions(reason);
        case languagesUnavailable:
            say(bookProblem, reason.c_str());
            return bookProblem.status;
        }
    std::vector<BookPage> pages;
    std::vector<SkippedFile> skipped;
    const bool collected =
        collectPages(source, choice, &pages, &reason, &skipped);
    listSkipped(encoding.verbose, skipped);
    if (!collected) {
        say(bookProblem, reason.c_str());
        return bookProblem.status;
    }
    // Every page counts, those outside --pages too: the book must not
    // destroy any of them.
    if (!isApartFromInputs(options.output,
                           {options.listFile, options.outlineFile}, pages,
                           &reason))
        return refuseOptions(reason);
    if (!checkScansAlone(encoding, pages))
        return bookFailed;
    const std::vector<PageSurvey> surveys = surveyPages(pages);
    notePeakEstimates(encoding, surveys, &pages);
    std::vector<RenamedPage> renamed;
    if (!expandMultiPageFiles(choice, surveys, &pages, &reason, &renamed)) {
        say(bookProblem, reason.c_str());
        return bookProblem.status;
    }
    if (options.pageTitles != nullptr &&
        !applyPageTitles(options.pageTitles, &pages, &reason))
        return refuseOptions(reason);
    size_t firstIndex = 0; // where the pages made stand in the whole book
    if (!cutToRange(choice, &pages, &firstIndex, &reason))
        return refuseOptions(reason);
    PartIdentity part;
    if (options.partCount != 0 &&
        !cutToPart(options, &pages, &firstIndex, &part, &reason))
        return refuseOptions(reason);
    listRenamed(encoding.verbose, renamed, firstIndex, pages.size());
    std::vector<OutlineEntry> outline;
    if (options.outlineFile != nullptr) {
        if (!readOutline(options.outlineFile, pages.size(), &outline,
                         &reason)) {
            say(bookProblem, reason.c_str());
            return bookProblem.status;
        }
    }
    // A batch system's job script checks the command this way before it
    // submits tasks that would all fail.
    if (options.dryRun)
        return 0;
    if (!prepareLayerFolders(encoding, pages))
        return bookFailed;
    if (encoding.separate)
        quietSeparationLibrary();
    // -j is the user's word and is never changed.
    const int jobs =
        options.jobs != 0 ? options.jobs : jobsByMemory(encoding, surveys);
    const BookRun run = {options.output, encoding, shapeSharingOf(options),
                         scheduleOf(options, jobs),
                         bookDataOf(options, options.outlineFile != nullptr
                                                 ? &outline
                                                 : nullptr)};
    return makeBook(run, pages, tools, options.partCount != 0 ? &part : nullptr,
                    firstIndex);
}
