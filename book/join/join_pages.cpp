#include "book/join/join_pages.h"
#include "book/book_output.h"
#include "book/contract.h"
#include "book/join/document_data.h"
#include "book/join/join_batches.h"
#include "book/shapes/djvu_chunks.h"
#include "launch/files.h"
#include "launch/processes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// The joined document's name in the private folder until it is the book.
constexpr char joinedName[] = "book.djvu";

// The size of the thumbnail a book of one page gets, in pixels: the
// largest DjVuLibre's viewers commonly show.
constexpr char thumbnailCommands[] = "set-thumbnails 128; save-bundled ";

// A step's end, with the line that the book is not written printed when it
// failed; a stop signal prints nothing here, as the run reports it once.
static StepEnd reported(const PageJoin &join, Progress *progress, StepEnd end,
                        const std::string &why)
{
    if (end == stepFailed)
        sayAbove(progress, bookNotWrittenBecause, join.output, why.c_str());
    return end;
}

static size_t pagesMade(const PageJoin &join)
{
    size_t count = 0;
    for (const std::string &file : join.made)
        count += !file.empty();
    return count;
}

// Runs djvm -c joined files[first...last) in the private folder.
static StepEnd runJoin(const PageJoin &join, Progress *progress,
                       const std::string &joined,
                       const std::vector<std::string> &files, size_t first,
                       size_t last)
{
    const std::vector<std::string> batch(files.begin() + first,
                                         files.begin() + last);
    std::string why;
    const StepEnd end = runJoinCommandWithin(
        join.tools->joiner, joined, batch, join.folder, join.pageTimeout, &why);
    return reported(join, progress, end, why);
}

// djvm writes one page alone as a single-page file, which has no name for
// its page; a page with its thumbnail is two files, which DjVuLibre
// writes as a bundled document that keeps the page's name.
static StepEnd bundleOnePage(const PageJoin &join, Progress *progress,
                             const std::string &file)
{
    const std::string commands = thumbnailCommands + std::string(joinedName);
    char name[] = "djvused";
    char script[] = "-e";
    char *argv[] = {name, const_cast<char *>(file.c_str()), script,
                    const_cast<char *>(commands.c_str()), nullptr};
    const double seconds =
        joinToolSeconds(join.pageTimeout, fileSize(join.folder + "/" + file));
    std::string why;
    const StepEnd end = runDjvuToolWithin(join.tools->editor, argv, join.folder,
                                          joinedName, seconds, &why);
    return reported(join, progress, end, why);
}

// Joins one round: each batch of files into one file, in order; the files
// joined are removed, so that the private folder holds the book's data
// about once.  A last batch of one file goes on to the next round as it
// is: djvm writes one page alone as a single-page file, whose page the
// next join would name after the batch's file.
static StepEnd joinRound(const PageJoin &join, Progress *progress, int round,
                         std::vector<std::string> *files,
                         const std::vector<size_t> &ends)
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
        const StepEnd end =
            runJoin(join, progress, joinedBatches.back(), *files, first, last);
        if (end != stepDone)
            return end;
        for (size_t i = first; i < last; ++i)
            removeIfPresent((join.folder + "/" + (*files)[i]).c_str());
        first = last;
    }
    *files = joinedBatches;
    return stepDone;
}

// The tools take a page's name in the book from the name of its file: the
// page's file, made under a plain name, is renamed to it for the join.
static bool namePageFiles(const PageJoin &join, Progress *progress,
                          std::vector<std::string> *files)
{
    for (size_t page = 0; page < join.made.size(); ++page) {
        const std::string &made = join.made[page];
        if (made.empty())
            continue;
        const std::string in = folderOfPath(made);
        const std::string name = bookFileName((*join.pages)[page].name);
        files->push_back(in.empty() ? name : in + "/" + name);
        if (!renameFile(join.folder + "/" + made,
                        join.folder + "/" + files->back())) {
            sayAbove(progress, bookNotWrittenBecause, join.output,
                     strerror(errno));
            return false;
        }
    }
    return true;
}

// Joins the made pages in book order into the joined document.  Pages
// whose names do not fit one command, as the system limits its arguments,
// are joined in rounds of batches that do, until one batch holds them all.
static StepEnd joinPages(const PageJoin &join, Progress *progress)
{
    std::vector<std::string> files;
    if (!namePageFiles(join, progress, &files))
        return stepFailed;
    if (files.size() == 1)
        return bundleOnePage(join, progress, files[0]);
    const size_t room = argumentRoom();
    for (int round = 1;; ++round) {
        const std::vector<size_t> ends = joinBatches(files, room);
        if (ends.size() == 1)
            return runJoin(join, progress, joinedName, files, 0, files.size());
        if (ends.empty()) {
            sayAbove(progress, pageNamesTooLong, join.output, room);
            return stepFailed;
        }
        const StepEnd end = joinRound(join, progress, round, &files, ends);
        if (end != stepDone)
            return end;
    }
}

// The book's metadata, bookmarks and page titles into the joined document.
static StepEnd addBookData(const PageJoin &join, Progress *progress)
{
    if (!hasDocumentData(*join.data, *join.pages))
        return stepDone;
    DocumentData data;
    data.book = join.data;
    data.pages = join.pages;
    for (const std::string &file : join.made)
        data.pageInBook.push_back(!file.empty());
    data.folder = join.folder;
    data.document = joinedName;
    data.editor = join.tools->editor;
    data.pageTimeout = join.pageTimeout;
    std::string why;
    return reported(join, progress, addDocumentData(data, &why), why);
}

static StepEnd markBookAsPart(const PageJoin &join, Progress *progress)
{
    if (join.part == nullptr)
        return stepDone;
    std::string why;
    const StepEnd end = markPart(*join.part, join.tools->editor, join.folder,
                                 joinedName, join.pageTimeout, &why);
    return reported(join, progress, end, why);
}

// djvm and djvused end well with their file cut short on a full disk, so
// the joined document is read through before it replaces the book.
static bool isJoinedBookWhole(const PageJoin &join, Progress *progress)
{
    size_t pages = 0;
    const std::string joined = join.folder + "/" + joinedName;
    const size_t expected = pagesMade(join);
    if (isWholeDocument(joined, &pages) && pages == expected)
        return true;
    sayAbove(progress, joinedBookNotWhole, join.output,
             std::max(0LL, fileSize(joined)), pages, expected);
    return false;
}

static bool putBookInPlace(const PageJoin &join, Progress *progress)
{
    const std::string joined = join.folder + "/" + joinedName;
    keepBookPermissions(join.output, joined);
    if (renameFile(joined, join.output))
        return true;
    sayAbove(progress, bookNotWrittenBecause, join.output, strerror(errno));
    return false;
}

StepEnd joinPagesIntoBook(const PageJoin &join, Progress *progress)
{
    // Page names are UTF-8 whatever the locale (a cron job's is C).
    startProgramsInUtf8();
    StepEnd end = joinPages(join, progress);
    if (end == stepDone)
        end = addBookData(join, progress);
    if (end == stepDone)
        end = markBookAsPart(join, progress);
    if (end != stepDone)
        return end;
    if (stopSignal() != 0)
        return stepStopped;
    if (!isJoinedBookWhole(join, progress) || !putBookInPlace(join, progress))
        return stepFailed;
    return stepDone;
}
