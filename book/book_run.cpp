#include "book/book_run.h"
#include "book/book_output.h"
#include "book/djvu_tool.h"
#include "book/document_data.h"
#include "book/page_worker.h"
#include "book/progress.h"
#include "book/shared_shapes.h"
#include "launch/files.h"
#include "launch/process_set.h"
#include "launch/processes.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

enum PageState { pageWaiting, pageRunning, pageDone, pageFailed, pageStopped };

// The page a slot of the process set converts, and since when.
struct Worker {
    size_t page;
    double started; // monotonic seconds
};

struct BookRun {
    const BookOptions *options;
    const std::vector<BookPage> *pages;
    const BookTools *tools;
    const PartIdentity *part; // null for a whole book
    std::string tree;         // the private folder beside the book
    int keeper;               // removes the tree should this process be killed
    std::vector<PageState> states;
    ProcessSet *processes; // a slot for each of workers
    std::vector<Worker> workers;
    size_t next;
    bool stopping; // no new page starts
    Progress progress;
};

// The page's folder in the tree: its number in the run, so that names
// cannot collide.
static std::string pageFolderName(size_t page)
{
    char name[24]; // the digits of any size_t
    snprintf(name, sizeof name, "%06zu", page + 1);
    return name;
}

static std::string pageFolder(const BookRun &run, size_t page)
{
    return run.tree + "/" + pageFolderName(page);
}

static PageWork workFor(const BookRun &run, size_t page)
{
    PageWork work;
    work.page = &(*run.pages)[page];
    work.options = run.options;
    work.folder = pageFolder(run, page);
    work.encoder = run.tools->encoder;
    work.editor = run.tools->editor;
    return work;
}

// Stops every page still running; their ends are reaped as usual.
static void stopRunningPages(BookRun *run)
{
    for (size_t i = 0; i < run->workers.size(); ++i) {
        const size_t page = run->workers[i].page;
        if (isSlotBusy(run->processes, i) && run->states[page] == pageRunning) {
            stopWorker(run->processes, i);
            run->states[page] = pageStopped;
        }
    }
}

// Without --keep-going the first failure ends the conversion: no new page
// starts, and the pages still running are stopped.
static void failPage(BookRun *run, size_t page, const char *reason)
{
    run->states[page] = pageFailed;
    notePageFailed(&run->progress, (*run->pages)[page].label.c_str(), reason);
    if (!run->options->keepGoing) {
        run->stopping = true;
        stopRunningPages(run);
    }
}

// Starts the next page in slot; false when its worker could not be
// started.  While other pages run, the page waits for one of them to end
// and free what the system lacks (processes, descriptors); with none
// running, it fails with the reason.
static bool startPage(BookRun *run, size_t slot)
{
    const size_t page = run->next;
    const PageWork work = workFor(*run, page);
    const auto convert = [&work] { return runPageWorker(work); };
    if (!startWorker(run->processes, slot, convert)) {
        if (busySlots(run->processes) > 0)
            return false;
        ++run->next;
        char reason[128];
        snprintf(reason, sizeof reason, "cannot start a worker: %s",
                 strerror(errno));
        failPage(run, page, reason);
        return false;
    }
    ++run->next;
    run->workers[slot] = {page, monotonicSeconds()};
    run->states[page] = pageRunning;
    return true;
}

// Afterwards either a page runs, or none is left to start.
static void fillSlots(BookRun *run)
{
    for (size_t slot = 0; slot < run->workers.size(); ++slot)
        while (!isSlotBusy(run->processes, slot) && !run->stopping &&
               run->next < run->pages->size())
            if (!startPage(run, slot) && busySlots(run->processes) > 0)
                return;
}

static void judgePage(BookRun *run, size_t slot, const ChildEnd &end)
{
    const size_t page = run->workers[slot].page;
    // Stopped with the others, or failed already when its time ran out.
    if (run->states[page] != pageRunning)
        return;
    const char *line = lastLine(workerOutput(run->processes, slot));
    char reason[lineTailSize + 128];
    if (end.signaled) {
        char how[64];
        describeChildEnd(end, how, sizeof how);
        snprintf(reason, sizeof reason, "the page's process ended by %s%s%s",
                 how, *line != '\0' ? "; its last words: " : "", line);
    } else if (end.code != 0 && end.code != pageDoneWithWarning) {
        if (*line != '\0')
            snprintf(reason, sizeof reason, "%s",
                     explainedFailure(line).c_str());
        else
            snprintf(reason, sizeof reason, "failed with status %d", end.code);
    } else {
        const long long bytes = fileSize(pageFolder(*run, page) + "/" +
                                         pageFileName((*run->pages)[page]));
        if (bytes > 0) {
            if (end.code == pageDoneWithWarning)
                printLine(&run->progress, "%s: warning: %s",
                          (*run->pages)[page].label.c_str(), line);
            run->states[page] = pageDone;
            notePageDone(&run->progress, (*run->pages)[page].label.c_str(),
                         bytes);
            return;
        }
        snprintf(reason, sizeof reason, "no page was written");
    }
    failPage(run, page, reason);
}

static void judgeEndedPages(BookRun *run)
{
    size_t slot;
    ChildEnd end;
    while (takeEndedWorker(run->processes, &slot, &end))
        judgePage(run, slot, end);
}

// The status line is redrawn this often (ms) while pages run.
constexpr int progressWaitMs = 250;

// How long the wait for events may last: until the status line is due or
// the first running page's time is up (-1: no limit).
static int waitLimitMs(const BookRun &run)
{
    int limit = run.progress.terminal ? progressWaitMs : -1;
    const int timeout = run.options->pageTimeout;
    if (timeout == 0)
        return limit;
    const double now = monotonicSeconds();
    for (size_t i = 0; i < run.workers.size(); ++i) {
        const Worker &slot = run.workers[i];
        if (!isSlotBusy(run.processes, i) ||
            run.states[slot.page] != pageRunning)
            continue;
        const double left =
            std::min(slot.started + timeout - now, longestWaitSeconds);
        // Rounded up, so that the page's time is surely up when it ends.
        const int ms = left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
        if (limit < 0 || ms < limit)
            limit = ms;
    }
    return limit;
}

// A page still running after --page-timeout is stopped with everything it
// started, and fails; its end is reaped as usual.
static void stopLatePages(BookRun *run)
{
    const int timeout = run->options->pageTimeout;
    if (timeout == 0)
        return;
    const double now = monotonicSeconds();
    for (size_t i = 0; i < run->workers.size(); ++i) {
        const Worker &slot = run->workers[i];
        if (isSlotBusy(run->processes, i) &&
            run->states[slot.page] == pageRunning &&
            now - slot.started >= timeout) {
            stopWorker(run->processes, i);
            char reason[64];
            snprintf(reason, sizeof reason, "stopped after %d s", timeout);
            failPage(run, slot.page, reason);
        }
    }
}

// Converts the pages; false when a stop signal came.
static bool convertPages(BookRun *run)
{
    for (;;) {
        fillSlots(run);
        if (busySlots(run->processes) == 0)
            return true;
        if (!waitForWorkers(run->processes, waitLimitMs(*run)))
            return false;
        judgeEndedPages(run);
        stopLatePages(run);
        drawProgress(&run->progress, false);
    }
}

__attribute__((format(printf, 2, 3))) static void
printProblem(BookRun *run, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    printLineWith(&run->progress, format, arguments);
    va_end(arguments);
}

// Runs a DjVu tool (named what in messages) that writes joined in the
// tree; false with the reason said.  *stopped when a stop signal came.
static bool runJoinTool(BookRun *run, const std::string &program,
                        char *const argv[], const std::string &joined,
                        bool *stopped)
{
    char why[lineTailSize + 128];
    if (runDjvuTool(program, argv, run->tree, joined, stopped, why, sizeof why))
        return true;
    if (!*stopped)
        printProblem(run, "twoply-book: %s not written: %s",
                     run->options->output, why);
    return false;
}

// Runs djvm -c joined files... in the tree; false with the reason said.
// *stopped when a stop signal came.
static bool runJoin(BookRun *run, const std::string &joined,
                    const std::vector<std::string> &files, size_t first,
                    size_t last, bool *stopped)
{
    std::vector<char *> argv;
    char name[] = "djvm";
    char create[] = "-c";
    argv.push_back(name);
    argv.push_back(create);
    argv.push_back(const_cast<char *>(joined.c_str()));
    for (size_t i = first; i < last; ++i)
        argv.push_back(const_cast<char *>(files[i].c_str()));
    argv.push_back(nullptr);
    return runJoinTool(run, run->tools->joiner, argv.data(), joined, stopped);
}

// The size of the thumbnail a book of one page gets, in pixels: the
// largest DjVuLibre's viewers commonly show.
constexpr char thumbnailCommands[] = "set-thumbnails 128; save-bundled ";

// djvm writes one page alone as a single-page file, which has no name for
// its page; a page with its thumbnail is two files, which DjVuLibre
// writes as a bundled document that keeps the page's name.
static bool bundleOnePage(BookRun *run, const std::string &joined,
                          const std::string &file, bool *stopped)
{
    const std::string commands = thumbnailCommands + joined;
    char name[] = "djvused";
    char script[] = "-e";
    char *argv[] = {name, const_cast<char *>(file.c_str()), script,
                    const_cast<char *>(commands.c_str()), nullptr};
    return runJoinTool(run, run->tools->editor, argv, joined, stopped);
}

// A join's output is "book.djvu" or a part's "part-R-N.djvu", this long at
// most.
constexpr size_t maxJoinedNameBytes = 40;

// The files cut into runs that each fit one djvm command: the index past
// each run's last file; empty when a run cannot hold two files.
static std::vector<size_t> joinBatches(const std::vector<std::string> &files,
                                       size_t room)
{
    const size_t fixed = argumentBytes("djvm") + argumentBytes("-c") +
                         maxJoinedNameBytes + 1 + sizeof(char *);
    std::vector<size_t> ends;
    size_t used = fixed;
    size_t inRun = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const size_t bytes = argumentBytes(files[i]);
        if (used + bytes > room) {
            if (inRun < 2)
                return {};
            ends.push_back(i);
            used = fixed;
            inRun = 0;
        }
        used += bytes;
        ++inRun;
    }
    if (used > room)
        return {};
    ends.push_back(files.size());
    return ends;
}

// Joins runs of files into parts of the book, in order; the files joined
// are removed, so that the tree holds the book's data about once.
static bool joinParts(BookRun *run, int round, std::vector<std::string> *files,
                      const std::vector<size_t> &ends, bool *stopped)
{
    std::vector<std::string> parts;
    size_t first = 0;
    for (const size_t last : ends) {
        parts.push_back("part-" + std::to_string(round) + "-" +
                        std::to_string(parts.size() + 1) + ".djvu");
        if (!runJoin(run, parts.back(), *files, first, last, stopped))
            return false;
        for (size_t i = first; i < last; ++i)
            removeIfPresent((run->tree + "/" + (*files)[i]).c_str());
        first = last;
    }
    *files = parts;
    return true;
}

// Linux file systems take names of this many bytes at most.
constexpr size_t maxFileNameBytes = 255;

// The name of a page's file in the book: its name with ".djvu", or alone
// when that would be too long for a file.
static std::string bookFileName(const std::string &name)
{
    const std::string withExtension = name + ".djvu";
    return withExtension.size() <= maxFileNameBytes ? withExtension : name;
}

// The tools take a page's name in the book from the name of its file: the
// page's file, made under a plain name, is renamed to it for the join.
static bool namePageFile(BookRun *run, size_t page, std::string *file)
{
    const BookPage &entry = (*run->pages)[page];
    const std::string folder = run->tree + "/" + pageFolderName(page);
    *file = pageFolderName(page) + "/" + bookFileName(entry.name);
    if (renameFile(folder + "/" + pageFileName(entry), run->tree + "/" + *file))
        return true;
    printProblem(run, "twoply-book: %s not written: %s", run->options->output,
                 strerror(errno));
    return false;
}

// Joins the finished pages in book order into tree/joined; false with the
// reason said.  *stopped when a stop signal came.  Pages whose names do not
// fit one command, as the system limits its arguments, are joined in parts
// first, and those parts then.
static bool joinPages(BookRun *run, const std::string &joined, bool *stopped)
{
    std::vector<std::string> files;
    for (size_t page = 0; page < run->pages->size(); ++page)
        if (run->states[page] == pageDone) {
            files.emplace_back();
            if (!namePageFile(run, page, &files.back()))
                return false;
        }
    if (files.size() == 1)
        return bundleOnePage(run, joined, files[0], stopped);
    const size_t room = argumentRoom();
    for (int round = 1;; ++round) {
        const std::vector<size_t> ends = joinBatches(files, room);
        if (ends.size() == 1)
            return runJoin(run, joined, files, 0, files.size(), stopped);
        if (ends.empty()) {
            printProblem(run,
                         "twoply-book: %s not written: the page names do not "
                         "fit in the %zu bytes of arguments the system allows",
                         run->options->output, room);
            return false;
        }
        if (!joinParts(run, round, &files, ends, stopped))
            return false;
    }
}

// The folder the book goes into, as given: the private tree is made there,
// so that the finished book is renamed into place on one file system.
static std::string bookFolder(const std::string &book)
{
    const std::string folder = folderOfPath(book);
    return folder.empty() ? std::string(".") : folder;
}

static bool prepareTree(BookRun *run)
{
    const std::string folder = bookFolder(run->options->output);
    // Workers run in their own folders, so every path they get is absolute;
    // a working folder without a name (too long, or removed) makes none.
    const std::string base = folder[0] == '/' ? std::string() : workingFolder();
    if ((folder[0] != '/' && base.empty()) ||
        !makePrivateFolder(folder, "twoply-book-", &run->tree)) {
        printProblem(run, "twoply-book: cannot write in %s: %s", folder.c_str(),
                     strerror(errno));
        return false;
    }
    if (run->tree[0] != '/')
        run->tree = base + "/" + run->tree;
    run->keeper = startFolderKeeper(run->tree);
    return true;
}

static size_t countPages(const BookRun &run, PageState state)
{
    size_t count = 0;
    for (PageState each : run.states)
        count += each == state;
    return count;
}

// With --keep-going, the pages the book lacks, named at the end.
static void listMissingPages(BookRun *run)
{
    std::string line = "twoply-book: not in the book:";
    for (size_t page = 0; page < run->pages->size(); ++page)
        if (run->states[page] != pageDone)
            line += " " + (*run->pages)[page].label;
    printLine(&run->progress, "%s", line.c_str());
}

static bool markBookAsPart(BookRun *run, const std::string &joined,
                           bool *stopped)
{
    char why[lineTailSize + 128];
    if (markPart(*run->part, run->tools->editor, run->tree, joined, stopped,
                 why, sizeof why))
        return true;
    if (!*stopped)
        printProblem(run, "twoply-book: %s not written: %s",
                     run->options->output, why);
    return false;
}

// The book's metadata, bookmarks and page titles into the joined
// document; false with the reason said, or *stopped.
static bool addBookData(BookRun *run, const std::string &joined, bool *stopped)
{
    if (!hasDocumentData(*run->options, *run->pages))
        return true;
    static const std::vector<OutlineEntry> noOutline;
    DocumentData data;
    data.options = run->options;
    data.pages = run->pages;
    data.outline =
        run->options->outline != nullptr ? run->options->outline : &noOutline;
    for (const PageState state : run->states)
        data.pageInBook.push_back(state == pageDone);
    data.folder = run->tree;
    data.document = joined;
    data.editor = run->tools->editor;
    char why[lineTailSize + 128];
    if (addDocumentData(data, stopped, why, sizeof why) || *stopped)
        return !*stopped;
    printProblem(run, "twoply-book: %s not written: %s", run->options->output,
                 why);
    return false;
}

// Joins the pages and puts the book in place; false when it was not
// written.
static bool writeBook(BookRun *run, bool *stopped)
{
    const std::string joined = "book.djvu";
    // Page names are UTF-8 whatever the locale (a cron job's is C).
    startProgramsInUtf8();
    if (!joinPages(run, joined, stopped))
        return false;
    if (!addBookData(run, joined, stopped))
        return false;
    if (run->part != nullptr && !markBookAsPart(run, joined, stopped))
        return false;
    if (stopSignal() != 0) {
        *stopped = true;
        return false;
    }
    keepBookPermissions(run->options->output, run->tree + "/" + joined);
    if (!renameFile(run->tree + "/" + joined, run->options->output)) {
        printProblem(run, "twoply-book: %s not written: %s",
                     run->options->output, strerror(errno));
        return false;
    }
    return true;
}

static int finishRun(BookRun *run, bool stopped, bool written)
{
    freeProcessSet(run->processes);
    reapAllChildren();
    if (!run->tree.empty())
        removeTree(run->tree);
    dismissFolderKeeper(run->keeper);
    // A signal that comes once the book is in place changes nothing.
    if (stopped) {
        const int signal = stopSignal();
        printLine(&run->progress,
                  "twoply-book: stopped by SIG%s; %s not written",
                  signalName(signal), run->options->output);
        return 128 + signal;
    }
    const size_t done = countPages(*run, pageDone);
    if (written)
        printSummary(&run->progress, done, fileSize(run->options->output),
                     run->options->output);
    endProgress(&run->progress);
    return written && done == run->pages->size() ? 0 : bookFailed;
}

// --lossy: the finished pages' masks encoded again with shapes shared;
// false when a stop signal came.
static bool shareShapesOfBook(BookRun *run, ShapesReport *report)
{
    std::vector<ShapePage> pages;
    for (size_t page = 0; page < run->pages->size(); ++page)
        if (run->states[page] == pageDone) {
            const BookPage &book = (*run->pages)[page];
            pages.push_back({pageFolder(*run, page), pageFileName(book),
                             book.name, book.label});
        }
    return shareShapesAcrossPages(*run->options, pages, &run->progress, report);
}

int makeBook(const BookOptions &options, const std::vector<BookPage> &pages,
             const BookTools &tools, const PartIdentity *part)
{
    prepareBookSignals();
    BookRun run;
    run.options = &options;
    run.pages = &pages;
    run.tools = &tools;
    run.keeper = -1;
    run.part = part;
    run.states.assign(pages.size(), pageWaiting);
    const size_t jobs =
        std::min(static_cast<size_t>(options.jobs), pages.size());
    run.processes = makeProcessSet(jobs);
    run.workers.assign(jobs, Worker{0, 0});
    run.next = 0;
    run.stopping = false;
    startProgress(&run.progress, pages.size(), options.verbose);

    if (!prepareTree(&run))
        return finishRun(&run, false, false);
    if (!convertPages(&run))
        return finishRun(&run, true, false);
    const size_t done = countPages(run, pageDone);
    if (done < pages.size() && !options.keepGoing) {
        printProblem(&run,
                     "twoply-book: %s not written (--keep-going writes the "
                     "pages that worked)",
                     options.output);
        return finishRun(&run, false, false);
    }
    if (done == 0) {
        printProblem(&run, "twoply-book: %s not written: no page worked",
                     options.output);
        return finishRun(&run, false, false);
    }
    ShapesReport shapes = {0, 0, 0};
    if (options.lossy && !shareShapesOfBook(&run, &shapes))
        return finishRun(&run, true, false);
    bool stopped = false;
    const bool written = writeBook(&run, &stopped);
    if (written && options.lossy)
        printShapesSummary(&run.progress, shapes);
    if (written && done < pages.size())
        listMissingPages(&run);
    return finishRun(&run, stopped, written);
}
