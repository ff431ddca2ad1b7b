#include "book/book_conversion.h"
#include "book/book_output.h"
#include "book/contract.h"
#include "book/join/join_pages.h"
#include "book/pages/page_survey.h"
#include "book/run/job_pool.h"
#include "book/run/page_worker.h"
#include "book/run/progress.h"
#include "book/shapes/shared_shapes.h"
#include "launch/files.h"
#include "launch/free_memory.h"
#include "launch/process_set.h"
#include "launch/processes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

enum PageState { pageWaiting, pageDone, pageFailed };

struct BookConversion {
    const BookRun *run;
    const std::vector<BookPage> *pages;
    const BookTools *tools;
    const PartIdentity *part;  // null for a whole book
    size_t firstIndex;         // of the first page in the whole book
    std::string privateFolder; // beside the book
    int cleanupProcess; // removes the private folder should this process be
                        // killed; -1 for none
    std::vector<PageState> states;
    std::vector<double> seconds; // what each finished page took
    ProcessSet *processes;       // one process slot per page slot
    size_t slots;
    // The page last reported to wait for memory, so that -v reports it
    // once (pages.size() for none).
    size_t heldPageReported;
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
    work.encoding = conversion.run->encoding;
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
    return conversion->run->schedule.keepGoing ? jobsGoOn : jobsStop;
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

// With -v, once a page, that the page waits for memory.
static void reportHeldForMemory(BookConversion *conversion, size_t page,
                                const RoundMemory &memory)
{
    if (!conversion->progress.verbose || conversion->heldPageReported == page)
        return;
    conversion->heldPageReported = page;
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
        reportHeldForMemory(conversion, page, *memory);
        return false;
    }
    if (memory->leftBytes >= 0)
        memory->leftBytes -= static_cast<long long>(std::min(
            estimate, static_cast<unsigned long long>(memory->leftBytes)));
    return true;
}

// A page whose worker ended well: done when its file is there.
static JobVerdict judgeWrittenPage(BookConversion *conversion, size_t page,
                                   const JobEnding &ending, const char *line)
{
    const long long bytes =
        fileSize(pageFolder(*conversion, page) + "/" + pageFileName());
    if (bytes <= 0)
        return markPageFailed(conversion, page, noPageWasWritten);
    const char *label = (*conversion->pages)[page].label.c_str();
    if (ending.end.code == pageDoneWithWarning)
        sayAbove(&conversion->progress, pageWarning, label, line);
    conversion->states[page] = pageDone;
    conversion->seconds[page] = ending.seconds;
    notePageDone(&conversion->progress, label, bytes);
    return jobsGoOn;
}

static JobVerdict judgePage(BookConversion *conversion, size_t page,
                            const JobEnding &ending)
{
    if (ending.kind == jobNotStarted)
        return markPageFailed(
            conversion, page,
            worded(workerNotStarted, strerror(ending.error)).c_str());
    if (ending.kind == jobLate)
        return markPageFailed(
            conversion, page,
            worded(pageStoppedAfter, conversion->run->schedule.pageTimeout)
                .c_str());
    const ChildEnd &end = ending.end;
    const char *line = ending.lastLine;
    // The worker's own word on the page, where its record agrees with how
    // it ended; otherwise what it wrote last gives the reason.
    PageEnding told = {end.code, ""};
    if (!end.signaled && readPageRecord(ending.record, &told) &&
        told.status == end.code && !told.line.empty())
        line = told.line.c_str();
    if (end.signaled) {
        char how[64];
        describeChildEnd(end, how, sizeof how);
        const std::string reason = worded(
            pageProcessEndedBy, how, *line != '\0' ? lastWordsHead : "", line);
        return markPageFailed(conversion, page, reason.c_str());
    }
    if (end.code == 0 || end.code == pageDoneWithWarning)
        return judgeWrittenPage(conversion, page, ending, line);
    if (*line != '\0')
        return markPageFailed(conversion, page, line);
    return markPageFailed(conversion, page,
                          worded(pageFailedWithStatus, end.code).c_str());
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
        return static_cast<double>(conversion->run->schedule.pageTimeout);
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

static bool preparePrivateFolder(BookConversion *conversion)
{
    const std::string folder = bookFolder(conversion->run->output);
    // Workers run in their own folders, so every path they get is absolute;
    // a working folder without a name (too long, or removed) makes none.
    const std::string base = folder[0] == '/' ? std::string() : workingFolder();
    if ((folder[0] != '/' && base.empty()) ||
        !makePrivateFolder(folder, privateFolderPrefix,
                           &conversion->privateFolder)) {
        sayAbove(&conversion->progress, folderNotWritable, folder.c_str(),
                 strerror(errno));
        return false;
    }
    if (conversion->privateFolder[0] != '/')
        conversion->privateFolder = base + "/" + conversion->privateFolder;
    conversion->cleanupProcess = startFolderCleanup(conversion->privateFolder);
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

// The pages made, each by the file its worker wrote in the private
// folder, for the join.
static PageJoin joinOfPages(const BookConversion &conversion)
{
    PageJoin join;
    join.output = conversion.run->output;
    join.folder = conversion.privateFolder;
    join.tools = conversion.tools;
    join.pageTimeout = conversion.run->schedule.pageTimeout;
    join.data = &conversion.run->data;
    join.pages = conversion.pages;
    for (size_t page = 0; page < conversion.pages->size(); ++page)
        join.made.push_back(conversion.states[page] == pageDone
                                ? pageFolderName(page) + "/" + pageFileName()
                                : std::string());
    join.part = conversion.part;
    return join;
}

// Ends the run as the conversion ended, with nothing but the book left
// behind.  A signal that comes once the book is in place changes nothing.
static int finishConversion(BookConversion *conversion, StepEnd end)
{
    freeProcessSet(conversion->processes);
    reapAllChildren();
    removePrivateFolder(conversion->privateFolder, conversion->cleanupProcess);
    if (end == stepStopped) {
        const int signal = stopSignal();
        sayAbove(&conversion->progress, bookStopped, signalName(signal),
                 conversion->run->output);
        return stoppedStatus(signal);
    }
    const size_t done = countPages(*conversion, pageDone);
    if (end == stepDone)
        printSummary(&conversion->progress, done,
                     fileSize(conversion->run->output),
                     conversion->run->output);
    endProgress(&conversion->progress);
    return end == stepDone && done == conversion->pages->size() ? 0
                                                                : bookFailed;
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
    return shareShapesAcrossPages(conversion->run->shapes,
                                  conversion->run->schedule, pages,
                                  &conversion->progress, report);
}

// Makes the pages and joins those that worked into the book; a failure's
// line is printed where it happens.
static StepEnd makePagesAndJoin(BookConversion *conversion)
{
    const BookRun &run = *conversion->run;
    const size_t pages = conversion->pages->size();
    if (!preparePrivateFolder(conversion))
        return stepFailed;
    if (!convertPages(conversion))
        return stepStopped;
    const size_t done = countPages(*conversion, pageDone);
    if (done < pages && !run.schedule.keepGoing) {
        sayAbove(&conversion->progress, pagesFailedWithoutKeepGoing,
                 run.output);
        return stepFailed;
    }
    if (done == 0) {
        sayAbove(&conversion->progress, noPageWorked, run.output);
        return stepFailed;
    }
    ShapesReport shapes = {0, 0, 0, 0};
    if (run.shapes.lossy && !shareShapesOfBook(conversion, &shapes))
        return stepStopped;
    const StepEnd end =
        joinPagesIntoBook(joinOfPages(*conversion), &conversion->progress);
    if (end == stepDone && run.shapes.lossy)
        printShapesSummary(&conversion->progress, shapes);
    if (end == stepDone && done < pages)
        listMissingPages(conversion);
    return end;
}

int makeBook(const BookRun &run, const std::vector<BookPage> &pages,
             const BookTools &tools, const PartIdentity *part,
             size_t firstIndex)
{
    prepareBookSignals();
    BookConversion conversion;
    conversion.run = &run;
    conversion.pages = &pages;
    conversion.tools = &tools;
    conversion.cleanupProcess = -1;
    conversion.part = part;
    conversion.firstIndex = firstIndex;
    conversion.states.assign(pages.size(), pageWaiting);
    conversion.seconds.assign(pages.size(), 0);
    const size_t jobs =
        std::min(static_cast<size_t>(run.schedule.jobs), pages.size());
    conversion.processes = makeProcessSet(jobs);
    conversion.slots = jobs;
    conversion.heldPageReported = pages.size();
    startProgress(&conversion.progress, pages.size(), run.schedule.verbose);
    return finishConversion(&conversion, makePagesAndJoin(&conversion));
}
