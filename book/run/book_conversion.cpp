#include "book/run/book_conversion.h"
#include "book/book_output.h"
#include "book/contract.h"
#include "book/join/djvu_tool.h"
#include "book/join/document_data.h"
#include "book/join/join_batches.h"
#include "book/pages/page_survey.h"
#include "book/run/job_pool.h"
#include "book/run/page_worker.h"
#include "book/run/progress.h"
#include "book/shapes/djvu_chunks.h"
#include "book/shapes/shared_shapes.h"
#include "launch/files.h"
#include "launch/free_memory.h"
#include "launch/process_set.h"
#include "launch/processes.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

enum PageState { pageWaiting, pageDone, pageFailed };

struct BookConversion {
    const BookOptions *options;
    const std::vector<BookPage> *pages;
    const BookTools *tools;
    const PartIdentity *part;  // null for a whole book
    size_t firstIndex;         // of the first page in the whole book
    std::string privateFolder; // beside the book
    int keeper; // removes the private folder should this process be killed
    std::vector<PageState> states;
    std::vector<double> seconds; // what each finished page took
    ProcessSet *processes;       // one process slot per page slot
    size_t slots;
    // The page last said to wait for memory, so that -v says it once
    // (pages.size() for none).
    size_t heldPageSaid;
    Progress progress;
};

// The page's folder in the private folder: its number in the book, so that
// names cannot collide.
static std::string pageFolderName(size_t page)
{
    char name[24]; // the digits of any size_t
    snprintf(name, sizeof name, "%06zu", page + 1);
    return name;
}

static std::string pageFolder(const BookConversion &conversion, size_t page)
{
    return conversion.privateFolder + "/" + pageFolderName(page);
}

static PageWork workFor(const BookConversion &conversion, size_t page)
{
    PageWork work;
    work.page = &(*conversion.pages)[page];
    work.encoding = pageEncodingOf(*conversion.options);
    work.folder = pageFolder(conversion, page);
    work.encoder = conversion.tools->encoder;
    work.editor = conversion.tools->editor;
    return work;
}

// Without --keep-going the first failure ends the conversion: no new page
// starts, and the pages still running are stopped.
static JobVerdict markPageFailed(BookConversion *conversion, size_t page,
                                 const char *reason)
{
    conversion->states[page] = pageFailed;
    notePageFailed(&conversion->progress,
                   (*conversion->pages)[page].label.c_str(), reason);
    return conversion->options->keepGoing ? jobsGoOn : jobsStop;
}

// While a page waits for memory, the memory free is read again this often
// (seconds): pages grow and end between the events the wait is woken by.
constexpr double memoryRecheckSeconds = 0.5;

// The memory free when the round of starts began, and what the pages it
// started leave of it by their estimates.
struct RoundMemory {
    long long freeBytes; // -1 unknown
    long long leftBytes;
};

// Says with -v, once a page, that the page waits for memory.
static void sayHeldForMemory(BookConversion *conversion, size_t page,
                             const RoundMemory &memory)
{
    if (!conversion->progress.verbose || conversion->heldPageSaid == page)
        return;
    conversion->heldPageSaid = page;
    const BookPage &held = (*conversion->pages)[page];
    if (memory.leftBytes == memory.freeBytes)
        sayAbove(&conversion->progress, pageWaitsForMemory, held.label.c_str(),
                 held.peakBytes >> 20, memory.freeBytes >> 20);
    else
        sayAbove(&conversion->progress, pageWaitsBesideStarted,
                 held.label.c_str(), held.peakBytes >> 20,
                 memory.freeBytes >> 20, memory.leftBytes >> 20);
}

// Whether the page may start on the memory free, which the pages started
// since it was read have taken their estimates off: a round of starts is
// held to one reading before any of its pages has grown.
static bool memoryHoldsPage(BookConversion *conversion, RoundMemory *memory,
                            size_t page, size_t running)
{
    const unsigned long long estimate = (*conversion->pages)[page].peakBytes;
    if (!pageMayStart(memory->leftBytes, estimate, running)) {
        sayHeldForMemory(conversion, page, *memory);
        return false;
    }
    if (memory->leftBytes >= 0)
        memory->leftBytes -= static_cast<long long>(std::min(
            estimate, static_cast<unsigned long long>(memory->leftBytes)));
    return true;
}

static JobVerdict judgePage(BookConversion *conversion, size_t page,
                            const JobEnding &ending)
{
    char reason[lineTailSize + 128];
    if (ending.kind == jobNotStarted) {
        snprintf(reason, sizeof reason, workerNotStarted,
                 strerror(ending.error));
        return markPageFailed(conversion, page, reason);
    }
    if (ending.kind == jobLate) {
        snprintf(reason, sizeof reason, pageStoppedAfter,
                 conversion->options->pageTimeout);
        return markPageFailed(conversion, page, reason);
    }
    const ChildEnd &end = ending.end;
    const char *line = ending.lastLine;
    // The worker's own word on the page, where its record agrees with how
    // it ended; otherwise what it wrote last says why.
    PageEnding told = {end.code, ""};
    if (!end.signaled && readPageRecord(ending.record, &told) &&
        told.status == end.code && !told.line.empty())
        line = told.line.c_str();
    if (end.signaled) {
        char how[64];
        describeChildEnd(end, how, sizeof how);
        snprintf(reason, sizeof reason, pageProcessEndedBy, how,
                 *line != '\0' ? lastWordsHead : "", line);
    } else if (end.code != 0 && end.code != pageDoneWithWarning) {
        if (*line != '\0')
            snprintf(reason, sizeof reason, "%s", line);
        else
            snprintf(reason, sizeof reason, pageFailedWithStatus, end.code);
    } else {
        const long long bytes =
            fileSize(pageFolder(*conversion, page) + "/" + pageFileName());
        if (bytes > 0) {
            if (end.code == pageDoneWithWarning)
                sayAbove(&conversion->progress, pageWarning,
                         (*conversion->pages)[page].label.c_str(), line);
            conversion->states[page] = pageDone;
            conversion->seconds[page] = ending.seconds;
            notePageDone(&conversion->progress,
                         (*conversion->pages)[page].label.c_str(), bytes);
            return jobsGoOn;
        }
        snprintf(reason, sizeof reason, "%s", noPageWasWritten);
    }
    return markPageFailed(conversion, page, reason);
}

// Converts the pages, a page a job, each held until the memory free may
// take it and stopped after --page-timeout; false when a stop signal came.
static bool convertPages(BookConversion *conversion)
{
    RoundMemory memory = {-1, -1};
    JobList jobs;
    jobs.count = conversion->pages->size();
    jobs.work = [conversion](size_t page) {
        return runPageWorker(workFor(*conversion, page));
    };
    jobs.seconds = [conversion](size_t) {
        return static_cast<double>(conversion->options->pageTimeout);
    };
    jobs.judge = [conversion](size_t page, const JobEnding &ending) {
        return judgePage(conversion, page, ending);
    };
    jobs.roundBegins = [&memory] {
        const long long freeBytes = freeMemoryNow().bytes;
        memory = {freeBytes, freeBytes};
    };
    jobs.mayStart = [conversion, &memory](size_t page, size_t running) {
        return memoryHoldsPage(conversion, &memory, page, running);
    };
    jobs.recheckSeconds = memoryRecheckSeconds;
    if (conversion->progress.terminal)
        jobs.redraw = [conversion] {
            drawProgress(&conversion->progress, false);
        };
    return runJobs(processSetRunner(conversion->processes, conversion->slots),
                   jobs);
}

// Whether a step of writing the book worked; when not, the book is not
// written, which is printed with why unless a stop signal came.
static bool stepWorked(BookConversion *conversion, bool worked, bool stopped,
                       const char *why)
{
    if (worked)
        return true;
    if (!stopped)
        sayAbove(&conversion->progress, bookNotWrittenBecause,
                 conversion->options->output, why);
    return false;
}

// Runs a DjVu tool (named what in messages) that writes joined in the
// private folder; false with the reason printed.  *stopped when a stop signal
// came.
static bool runJoinTool(BookConversion *conversion, const std::string &program,
                        char *const argv[], const std::string &joined,
                        long long bytes, bool *stopped)
{
    std::string why;
    const StepEnd end = runDjvuToolWithin(
        program, argv, conversion->privateFolder, joined,
        joinToolSeconds(conversion->options->pageTimeout, bytes), &why);
    *stopped = end == stepStopped;
    return stepWorked(conversion, end == stepDone, *stopped, why.c_str());
}

// Runs djvm -c joined files[first...last) in the private folder; false
// with the reason printed.  *stopped when a stop signal came.
static bool runJoin(BookConversion *conversion, const std::string &joined,
                    const std::vector<std::string> &files, size_t first,
                    size_t last, bool *stopped)
{
    const std::vector<std::string> batch(files.begin() + first,
                                         files.begin() + last);
    std::string why;
    const StepEnd end = runJoinCommandWithin(
        conversion->tools->joiner, joined, batch, conversion->privateFolder,
        conversion->options->pageTimeout, &why);
    *stopped = end == stepStopped;
    return stepWorked(conversion, end == stepDone, *stopped, why.c_str());
}

// The size of the thumbnail a book of one page gets, in pixels: the
// largest DjVuLibre's viewers commonly show.
constexpr char thumbnailCommands[] = "set-thumbnails 128; save-bundled ";

// djvm writes one page alone as a single-page file, which has no name for
// its page; a page with its thumbnail is two files, which DjVuLibre
// writes as a bundled document that keeps the page's name.
static bool bundleOnePage(BookConversion *conversion, const std::string &joined,
                          const std::string &file, bool *stopped)
{
    const std::string commands = thumbnailCommands + joined;
    char name[] = "djvused";
    char script[] = "-e";
    char *argv[] = {name, const_cast<char *>(file.c_str()), script,
                    const_cast<char *>(commands.c_str()), nullptr};
    return runJoinTool(conversion, conversion->tools->editor, argv, joined,
                       fileSize(conversion->privateFolder + "/" + file),
                       stopped);
}

// Joins one round: each batch of files into one file, in order; the files
// joined are removed, so that the private folder holds the book's data
// about once.  A last batch of one file goes on to the next round as it
// is: djvm writes one page alone as a single-page file, whose page the
// next join would name after the batch's file.
static bool joinRound(BookConversion *conversion, int round,
                      std::vector<std::string> *files,
                      const std::vector<size_t> &ends, bool *stopped)
{
    std::vector<std::string> joinedBatches;
    size_t first = 0;
    for (const size_t last : ends) {
        if (last - first == 1) {
            joinedBatches.push_back((*files)[first]);
            first = last;
            continue;
        }
        joinedBatches.push_back("batch-" + std::to_string(round) + "-" +
                                std::to_string(joinedBatches.size() + 1) +
                                ".djvu");
        if (!runJoin(conversion, joinedBatches.back(), *files, first, last,
                     stopped))
            return false;
        for (size_t i = first; i < last; ++i)
            removeIfPresent(
                (conversion->privateFolder + "/" + (*files)[i]).c_str());
        first = last;
    }
    *files = joinedBatches;
    return true;
}

// The tools take a page's name in the book from the name of its file: the
// page's file, made under a plain name, is renamed to it for the join.
static bool namePageFile(BookConversion *conversion, size_t page,
                         std::string *file)
{
    const BookPage &entry = (*conversion->pages)[page];
    const std::string folder =
        conversion->privateFolder + "/" + pageFolderName(page);
    *file = pageFolderName(page) + "/" + bookFileName(entry.name);
    if (renameFile(folder + "/" + pageFileName(),
                   conversion->privateFolder + "/" + *file))
        return true;
    sayAbove(&conversion->progress, bookNotWrittenBecause,
             conversion->options->output, strerror(errno));
    return false;
}

// Joins the finished pages in book order into the private folder's joined;
// false with the reason printed.  *stopped when a stop signal came.  Pages
// whose names do not fit one command, as the system limits its arguments, are
// joined in rounds of batches that do, until one batch holds them all.
static bool joinPages(BookConversion *conversion, const std::string &joined,
                      bool *stopped)
{
    std::vector<std::string> files;
    for (size_t page = 0; page < conversion->pages->size(); ++page)
        if (conversion->states[page] == pageDone) {
            files.emplace_back();
            if (!namePageFile(conversion, page, &files.back()))
                return false;
        }
    if (files.size() == 1)
        return bundleOnePage(conversion, joined, files[0], stopped);
    const size_t room = argumentRoom();
    for (int round = 1;; ++round) {
        const std::vector<size_t> ends = joinBatches(files, room);
        if (ends.size() == 1)
            return runJoin(conversion, joined, files, 0, files.size(), stopped);
        if (ends.empty()) {
            sayAbove(&conversion->progress, pageNamesTooLong,
                     conversion->options->output, room);
            return false;
        }
        if (!joinRound(conversion, round, &files, ends, stopped))
            return false;
    }
}

// The folder the book goes into, as given: the private folder is made there,
// so that the finished book is renamed into place on one file system.
static std::string bookFolder(const std::string &book)
{
    const std::string folder = folderOfPath(book);
    return folder.empty() ? std::string(".") : folder;
}

static bool preparePrivateFolder(BookConversion *conversion)
{
    const std::string folder = bookFolder(conversion->options->output);
    // Workers run in their own folders, so every path they get is absolute;
    // a working folder without a name (too long, or removed) makes none.
    const std::string base = folder[0] == '/' ? std::string() : workingFolder();
    if ((folder[0] != '/' && base.empty()) ||
        !makePrivateFolder(folder, "twoply-book-",
                           &conversion->privateFolder)) {
        sayAbove(&conversion->progress, folderNotWritable, folder.c_str(),
                 strerror(errno));
        return false;
    }
    if (conversion->privateFolder[0] != '/')
        conversion->privateFolder = base + "/" + conversion->privateFolder;
    conversion->keeper = startFolderKeeper(conversion->privateFolder);
    return true;
}

static size_t countPages(const BookConversion &conversion, PageState state)
{
    size_t count = 0;
    for (PageState each : conversion.states)
        count += each == state;
    return count;
}

// With --keep-going, the pages the book lacks, named at the end.
static void listMissingPages(BookConversion *conversion)
{
    std::string labels;
    for (size_t page = 0; page < conversion->pages->size(); ++page)
        if (conversion->states[page] != pageDone)
            labels += " " + (*conversion->pages)[page].label;
    sayAbove(&conversion->progress, pagesNotInTheBook, labels.c_str());
}

static bool markBookAsPart(BookConversion *conversion,
                           const std::string &joined, bool *stopped)
{
    std::string why;
    const StepEnd end = markPart(*conversion->part, conversion->tools->editor,
                                 conversion->privateFolder, joined,
                                 conversion->options->pageTimeout, &why);
    *stopped = end == stepStopped;
    return stepWorked(conversion, end == stepDone, *stopped, why.c_str());
}

// The book's metadata, bookmarks and page titles into the joined
// document; false with the reason printed, or *stopped.
static bool addBookData(BookConversion *conversion, const std::string &joined,
                        bool *stopped)
{
    if (!hasDocumentData(*conversion->options, *conversion->pages))
        return true;
    static const std::vector<OutlineEntry> noOutline;
    DocumentData data;
    data.options = conversion->options;
    data.pages = conversion->pages;
    data.outline = conversion->options->outline != nullptr
                       ? conversion->options->outline
                       : &noOutline;
    for (const PageState state : conversion->states)
        data.pageInBook.push_back(state == pageDone);
    data.folder = conversion->privateFolder;
    data.document = joined;
    data.editor = conversion->tools->editor;
    std::string why;
    const StepEnd end = addDocumentData(data, &why);
    *stopped = end == stepStopped;
    return stepWorked(conversion, end == stepDone, *stopped, why.c_str());
}

// Joins the pages and puts the book in place; false when it was not
// written.
static bool writeBook(BookConversion *conversion, bool *stopped)
{
    const std::string joined = "book.djvu";
    // Page names are UTF-8 whatever the locale (a cron job's is C).
    startProgramsInUtf8();
    if (!joinPages(conversion, joined, stopped))
        return false;
    if (!addBookData(conversion, joined, stopped))
        return false;
    if (conversion->part != nullptr &&
        !markBookAsPart(conversion, joined, stopped))
        return false;
    if (stopSignal() != 0) {
        *stopped = true;
        return false;
    }
    // djvm and djvused end well with their file cut short on a full disk.
    size_t pages = 0;
    const std::string written = conversion->privateFolder + "/" + joined;
    if (!isWholeDocument(written, &pages) ||
        pages != countPages(*conversion, pageDone)) {
        sayAbove(&conversion->progress, joinedBookNotWhole,
                 conversion->options->output, std::max(0LL, fileSize(written)),
                 pages, countPages(*conversion, pageDone));
        return false;
    }
    keepBookPermissions(conversion->options->output,
                        conversion->privateFolder + "/" + joined);
    if (!renameFile(conversion->privateFolder + "/" + joined,
                    conversion->options->output)) {
        sayAbove(&conversion->progress, bookNotWrittenBecause,
                 conversion->options->output, strerror(errno));
        return false;
    }
    return true;
}

static int finishConversion(BookConversion *conversion, bool stopped,
                            bool written)
{
    freeProcessSet(conversion->processes);
    reapAllChildren();
    removePrivateFolder(conversion->privateFolder, conversion->keeper);
    // A signal that comes once the book is in place changes nothing.
    if (stopped) {
        const int signal = stopSignal();
        sayAbove(&conversion->progress, bookStopped, signalName(signal),
                 conversion->options->output);
        return stoppedStatus(signal);
    }
    const size_t done = countPages(*conversion, pageDone);
    if (written)
        printSummary(&conversion->progress, done,
                     fileSize(conversion->options->output),
                     conversion->options->output);
    endProgress(&conversion->progress);
    return written && done == conversion->pages->size() ? 0 : bookFailed;
}

// --lossy: the finished pages' masks encoded again with shapes shared;
// false when a stop signal came.
static bool shareShapesOfBook(BookConversion *conversion, ShapesReport *report)
{
    // A part's pages are counted where they stand in the whole book.
    const size_t first = conversion->firstIndex;
    std::vector<ShapePage> pages;
    for (size_t page = 0; page < conversion->pages->size(); ++page)
        if (conversion->states[page] == pageDone) {
            const BookPage &book = (*conversion->pages)[page];
            pages.push_back({pageFolder(*conversion, page), pageFileName(),
                             book.name, book.label, first + page,
                             conversion->seconds[page]});
        }
    return shareShapesAcrossPages(*conversion->options, pages,
                                  &conversion->progress, report);
}

int makeBook(const BookOptions &options, const std::vector<BookPage> &pages,
             const BookTools &tools, const PartIdentity *part,
             size_t firstIndex)
{
    prepareBookSignals();
    BookConversion conversion;
    conversion.options = &options;
    conversion.pages = &pages;
    conversion.tools = &tools;
    conversion.keeper = -1;
    conversion.part = part;
    conversion.firstIndex = firstIndex;
    conversion.states.assign(pages.size(), pageWaiting);
    conversion.seconds.assign(pages.size(), 0);
    const size_t jobs =
        std::min(static_cast<size_t>(options.jobs), pages.size());
    conversion.processes = makeProcessSet(jobs);
    conversion.slots = jobs;
    conversion.heldPageSaid = pages.size();
    startProgress(&conversion.progress, pages.size(), options.verbose);

    if (!preparePrivateFolder(&conversion))
        return finishConversion(&conversion, false, false);
    if (!convertPages(&conversion))
        return finishConversion(&conversion, true, false);
    const size_t done = countPages(conversion, pageDone);
    if (done < pages.size() && !options.keepGoing) {
        sayAbove(&conversion.progress, pagesFailedWithoutKeepGoing,
                 options.output);
        return finishConversion(&conversion, false, false);
    }
    if (done == 0) {
        sayAbove(&conversion.progress, noPageWorked, options.output);
        return finishConversion(&conversion, false, false);
    }
    ShapesReport shapes = {0, 0, 0, 0};
    if (options.lossy && !shareShapesOfBook(&conversion, &shapes))
        return finishConversion(&conversion, true, false);
    bool stopped = false;
    const bool written = writeBook(&conversion, &stopped);
    if (written && options.lossy)
        printShapesSummary(&conversion.progress, shapes);
    if (written && done < pages.size())
        listMissingPages(&conversion);
    return finishConversion(&conversion, stopped, written);
}
