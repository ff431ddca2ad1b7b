#include "book/join/join_pages.h"
#include "book/book_output.h"
#include "book/contract.h"
#include "book/djvu_chunks.h"
#include "book/join/document_data.h"
#include "book/join/join_batches.h"
#include "launch/files.h"
#include "launch/processes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

// The width of the thumbnail a book of one page gets, in pixels: the
// largest DjVuLibre's viewers commonly show.
constexpr unsigned thumbnailWidth = 128;
// The widths djvused makes thumbnails of.
constexpr unsigned narrowestThumbnail = 32;
constexpr unsigned widestThumbnail = 512;
// djvused fails on a thumbnail of no rows, and on one of more rows than
// this.
constexpr uint64_t mostThumbnailRows = 65535;

static size_t pagesMade(const PageJoin &join)
{
    size_t count = 0;
    for (const std::string &file : join.made)
        count += !file.empty();
    return count;
}

// Runs djvm -c joined files[first...last) in the private folder.
static StepEnd runJoin(const PageJoin &join, const std::string &joined,
                       const std::vector<std::string> &files, size_t first,
                       size_t last, std::string *why)
{
    const std::vector<std::string> batch(files.begin() + first,
                                         files.begin() + last);
    return runJoinCommandWithin(join.tools->joiner, joined, batch, join.folder,
                                join.pageTimeout, why);
}

// djvused makes a thumbnail of the width asked for, as many rows as the
// page's shape gives, rounded down.
static bool isThumbnailMade(unsigned pageWidth, unsigned pageHeight,
                            unsigned width)
{
    const uint64_t rows = uint64_t{pageHeight} * width / pageWidth;
    return rows >= 1 && rows <= mostThumbnailRows;
}

// The width nearest thumbnailWidth whose thumbnail djvused makes for a
// page of that size; 0 for a strip too long for any.  A page whose size
// cannot be read gets thumbnailWidth, and djvused tells what is wrong.
static unsigned thumbnailWidthFor(const std::string &page)
{
    unsigned width = 0;
    unsigned height = 0;
    if (!readPageSize(page, &width, &height) || width == 0 || height == 0)
        return thumbnailWidth;
    for (unsigned away = 0; away <= widestThumbnail; ++away) {
        const unsigned wider = thumbnailWidth + away;
        if (wider <= widestThumbnail && isThumbnailMade(width, height, wider))
            return wider;
        const unsigned narrower =
            thumbnailWidth - std::min(away, thumbnailWidth);
        if (narrower >= narrowestThumbnail &&
            isThumbnailMade(width, height, narrower))
            return narrower;
    }
    return 0;
}

// What makes djvused write a page as a bundled document of two files: its
// thumbnail, or for a strip that has none, an empty shared annotation the
// page includes, which changes nothing it shows.
static std::string secondFileCommand(const std::string &page)
{
    const unsigned width = thumbnailWidthFor(page);
    if (width == 0)
        return "create-shared-ant; ";
    return "set-thumbnails " + std::to_string(width) + "; ";
}

// djvm writes one page alone as a single-page file, which has no name for
// its page; a page with a second file is two files, which DjVuLibre
// writes as a bundled document that keeps the page's name.
static StepEnd bundleOnePage(const PageJoin &join, const std::string &file,
                             std::string *why)
{
    const std::string commands = secondFileCommand(join.folder + "/" + file) +
                                 "save-bundled " + joinedBookName;
    char name[] = "djvused";
    char script[] = "-e";
    char *argv[] = {name, const_cast<char *>(file.c_str()), script,
                    const_cast<char *>(commands.c_str()), nullptr};
    const double seconds =
        joinToolSeconds(join.pageTimeout, fileSize(join.folder + "/" + file));
    return runDjvuToolWithin(join.tools->editor, argv, join.folder,
                             joinedBookName, seconds, why);
}

// Joins one round: each batch of files into one file, in order; the files
// joined are removed, so that the private folder holds the book's data
// about once.  A last batch of one file goes on to the next round as it
// is: djvm writes one page alone as a single-page file, whose page the
// next join would name after the batch's file.
static StepEnd joinRound(const PageJoin &join, int round,
                         std::vector<std::string> *files,
                         const std::vector<size_t> &ends, std::string *why)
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
            runJoin(join, joinedBatches.back(), *files, first, last, why);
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
static bool namePageFiles(const PageJoin &join, std::vector<std::string> *files,
                          std::string *why)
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
            *why = strerror(errno);
            return false;
        }
    }
    return true;
}

// Joins the made pages in book order into the joined document.  Pages
// whose names do not fit one command, as the system limits its arguments,
// are joined in rounds of batches that do, until one batch holds them all.
static StepEnd joinPages(const PageJoin &join, std::string *why)
{
    std::vector<std::string> files;
    if (!namePageFiles(join, &files, why))
        return stepFailed;
    if (files.size() == 1)
        return bundleOnePage(join, files[0], why);
    const size_t room = argumentRoom();
    for (int round = 1;; ++round) {
        const std::vector<size_t> ends = joinBatches(files, room);
        if (ends.size() == 1)
            return runJoin(join, joinedBookName, files, 0, files.size(), why);
        if (ends.empty()) {
            *why = worded(pageNamesTooLong, room);
            return stepFailed;
        }
        const StepEnd end = joinRound(join, round, &files, ends, why);
        if (end != stepDone)
            return end;
    }
}

// The book's metadata, bookmarks and page titles into the joined document.
static StepEnd addBookData(const PageJoin &join, std::string *why)
{
    if (!hasDocumentData(*join.data, *join.pages))
        return stepDone;
    DocumentData data;
    data.book = join.data;
    data.pages = join.pages;
    for (const std::string &file : join.made)
        data.pageInBook.push_back(!file.empty());
    data.folder = join.folder;
    data.document = joinedBookName;
    data.editor = join.tools->editor;
    data.pageTimeout = join.pageTimeout;
    return addDocumentData(data, why);
}

static StepEnd markBookAsPart(const PageJoin &join, std::string *why)
{
    if (join.part == nullptr)
        return stepDone;
    return markPart(*join.part, join.tools->editor, join.folder, joinedBookName,
                    join.pageTimeout, why);
}

// djvm and djvused end well with their file cut short on a full disk, so
// the joined document is read through before it replaces the book.
static bool isJoinedBookWhole(const PageJoin &join, std::string *why)
{
    size_t pages = 0;
    const std::string joined = join.folder + "/" + joinedBookName;
    const size_t expected = pagesMade(join);
    if (isWholeDocument(joined, &pages) && pages == expected)
        return true;
    *why = worded(joinedBookNotWhole, std::max(0LL, fileSize(joined)), pages,
                  expected);
    return false;
}

static bool putBookInPlace(const PageJoin &join, std::string *why)
{
    const std::string joined = join.folder + "/" + joinedBookName;
    keepBookPermissions(join.output, joined);
    if (renameFile(joined, join.output))
        return true;
    *why = strerror(errno);
    return false;
}

// The join's steps, each failed with why the book is not written.
static StepEnd joinAndCheck(const PageJoin &join, std::string *why)
{
    StepEnd end = joinPages(join, why);
    if (end == stepDone)
        end = addBookData(join, why);
    if (end == stepDone)
        end = markBookAsPart(join, why);
    if (end != stepDone)
        return end;
    if (stopSignal() != 0)
        return stepStopped;
    if (!isJoinedBookWhole(join, why) || !putBookInPlace(join, why))
        return stepFailed;
    return stepDone;
}

StepEnd joinPagesIntoBook(const PageJoin &join, Progress *progress)
{
    // Page names are UTF-8 whatever the locale (a cron job's is C).
    startProgramsInUtf8();
    std::string why;
    const StepEnd end = joinAndCheck(join, &why);
    // A stop signal prints nothing here: the run reports it once.
    if (end == stepFailed)
        sayAbove(progress, bookNotWrittenBecause, join.output, why.c_str());
    return end;
}
