#include "book/join/join_parts.h"
#include "book/book_output.h"
#include "book/contract.h"
#include "book/djvu_chunks.h"
#include "book/join/djvu_tool.h"
#include "book/join/join_batches.h"
#include "book/join/part_identity.h"
#include "book/pages/part_range.h"
#include "launch/files.h"
#include "launch/processes.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

struct PartFile {
    std::string path; // as given, or its folder and name
    std::string
        copy; // the copy the join edits, in the private folder: "000001.djvu"
    bool identified; // readable, and a part of some book
    PartIdentity identity;
    std::string otherMetadata; // of the first page: kept in the book
    size_t pages;              // the pages the document holds
};

struct Join {
    const PartsJoin *given;
    const BookTools *tools;
    std::string privateFolder;
    std::vector<PartFile> parts;
    std::vector<std::string> problems; // one line each, without the newline
    // Why the private folder takes no more (its disk is full): the one
    // thing reported then, as every part and step would fail alike.
    std::string noRoom;
    bool stopped;
    int cleanupProcess; // removes the private folder should this process be
                        // killed; -1 for none
};

static bool stopRequested(Join *join)
{
    const bool stop = pendingStopSignal() != 0;
    join->stopped = join->stopped || stop;
    return join->stopped;
}

// The problem, a format of the book's contract with its values put in.
static void addProblem(Join *join, const char *format, ...)
{
    va_list values;
    va_start(values, format);
    join->problems.push_back(wordedWith(format, values));
    va_end(values);
}

// The errors of a write that mean no file of the private folder can grow.
static bool isNoRoomError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// The same error in a DjVuLibre tool's line, or 0.
static int noRoomErrorIn(const char *line)
{
    for (const int error : {ENOSPC, EDQUOT, EFBIG})
        if (strstr(line, strerror(error)) != nullptr)
            return error;
    return 0;
}

static void noteNoRoom(Join *join, const std::string &why)
{
    if (join->noRoom.empty())
        join->noRoom = why;
}

static bool endsWithDjvu(const std::string &name)
{
    static const char extension[] = ".djvu";
    const size_t length = sizeof extension - 1;
    return name.size() > length &&
           name.compare(name.size() - length, length, extension) == 0;
}

// A folder stands for its .djvu files, the book being written among them
// left out: a join run again beside its parts does not take its own book
// for one.
static void addFolder(Join *join, const std::string &folder)
{
    std::vector<std::string> names;
    if (!listRegularFiles(folder, &names)) {
        addProblem(join, pathProblem, folder.c_str(), strerror(errno));
        return;
    }
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) {
                  return naturalCompare(a.c_str(), b.c_str()) < 0;
              });
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    size_t taken = 0;
    for (const std::string &name : names)
        if (endsWithDjvu(name) &&
            !sameFile(prefix + name, join->given->output)) {
            join->parts.push_back({prefix + name, "", false, {}, "", 0});
            ++taken;
        }
    if (taken == 0)
        addProblem(join, noPartsInFolder, folder.c_str());
}

// A file given twice, by one name or two, or as a file and in its
// folder, is one part: reported once and taken once.
static void dropRepeatedParts(Join *join)
{
    std::vector<PartFile> kept;
    for (const PartFile &part : join->parts) {
        const PartFile *first = nullptr;
        for (const PartFile &earlier : kept)
            if (earlier.path == part.path || sameFile(earlier.path, part.path))
                first = &earlier;
        if (first == nullptr)
            kept.push_back(part);
        else if (first->path == part.path)
            addProblem(join, partGivenTwice, part.path.c_str());
        else
            addProblem(join, partGivenTwiceAs, part.path.c_str(),
                       first->path.c_str());
    }
    join->parts.swap(kept);
}

static void gatherParts(Join *join)
{
    for (int i = 0; i < join->given->partCount; ++i) {
        const std::string operand = join->given->parts[i];
        if (isFolder(operand))
            addFolder(join, operand);
        else
            join->parts.push_back({operand, "", false, {}, "", 0});
    }
    dropRepeatedParts(join);
}

// ---- reading a part ---------------------------------------------------------

enum DocumentState { documentWhole, documentDamaged, documentForeign };

// Whether the first bytes (got of them, up to 16) start a DjVu document,
// or what is there of a start cut short.
static bool startsLikeDjvu(const unsigned char *head, size_t got)
{
    static const char start[] = "AT&TFORM";
    if (memcmp(head, start, std::min(got, sizeof start - 1)) != 0)
        return false;
    return got < 16 || memcmp(head + 12, "DJVM", 4) == 0 ||
           memcmp(head + 12, "DJVU", 4) == 0;
}

// The chunks of the outer form tile it exactly, up to the file's end: a
// document cut short (a copy that stopped, a disk that filled) fails here
// even where the DjVu tools would read the pages it still has.  A file
// that does not start as one is another kind of file.
static DocumentState documentState(const std::string &path)
{
    unsigned char head[16];
    FILE *file = fopen(path.c_str(), "rb");
    const size_t got = file != nullptr ? fread(head, 1, sizeof head, file) : 0;
    if (file != nullptr)
        fclose(file);
    if (file != nullptr && !startsLikeDjvu(head, got))
        return documentForeign;
    size_t pages = 0;
    return file != nullptr && isWholeDocument(path, &pages) ? documentWhole
                                                            : documentDamaged;
}

static bool checkWhole(Join *join, const PartFile &part)
{
    const DocumentState state =
        documentState(join->privateFolder + "/" + part.copy);
    if (state == documentForeign)
        addProblem(join, partNotDjvu, part.path.c_str());
    else if (state == documentDamaged)
        addProblem(join, partNotWhole, part.path.c_str());
    return state == documentWhole;
}

// Runs djvused on a document in the private folder with script, its output into
// outputFile in the private folder when one is named; false with the problem
// added.
static bool runEditor(Join *join, const PartFile &part, const char *script,
                      const char *outputFile, bool save)
{
    int output = -1;
    if (outputFile != nullptr) {
        const std::string path = join->privateFolder + "/" + outputFile;
        output = openPrivateFile(path);
        if (output < 0 && isNoRoomError(errno)) {
            noteNoRoom(join, strerror(errno));
            return false;
        }
        if (output < 0) {
            addProblem(join, pathProblem, join->privateFolder.c_str(),
                       strerror(errno));
            return false;
        }
    }
    char name[] = "djvused";
    char option[] = "-e";
    char saveOption[] = "-s";
    char *argv[] = {name,
                    const_cast<char *>(part.copy.c_str()),
                    option,
                    const_cast<char *>(script),
                    save ? saveOption : nullptr,
                    nullptr};
    LineTail tail;
    ChildEnd end;
    bool timedOut = false;
    const double seconds =
        joinToolSeconds(join->given->pageTimeout,
                        fileSize(join->privateFolder + "/" + part.copy));
    const bool finished = runProgramWithin(
        join->tools->editor.c_str(), argv, join->privateFolder.c_str(), true,
        output, &tail, &end, seconds, &timedOut);
    if (output >= 0)
        closeFile(output);
    if (!finished) {
        join->stopped = true;
        return false;
    }
    if (timedOut) {
        addProblem(join, editorStoppedOnPart, part.path.c_str(), seconds);
        return false;
    }
    // djvused's own lines name the copy in the private folder, gone once
    // the join ends, and the function that failed: of no use here.
    const int noRoom = noRoomErrorIn(failureLine(&tail));
    if ((end.signaled || end.code != 0) && noRoom != 0) {
        noteNoRoom(join, strerror(noRoom));
        return false;
    }
    if (end.signaled || end.code != 0) {
        char how[64];
        describeChildEnd(end, how, sizeof how);
        addProblem(join, editorCannotReadPart, part.path.c_str(), how);
        return false;
    }
    return true;
}

// The page count, then the first page's metadata.
static void readIdentity(Join *join, PartFile *part)
{
    const std::string listing = part->copy + ".meta";
    if (!runEditor(join, *part, "n; select 1; print-meta", listing.c_str(),
                   false))
        return;
    std::string text;
    if (!readWholeFile(join->privateFolder + "/" + listing, &text)) {
        addProblem(join, pathProblem, join->privateFolder.c_str(),
                   strerror(errno));
        return;
    }
    const size_t newline = text.find('\n');
    const std::string count = text.substr(0, newline);
    part->pages = strtoul(count.c_str(), nullptr, 10);
    const std::string metadata =
        newline == std::string::npos ? std::string() : text.substr(newline + 1);
    part->identified =
        readPartMetadata(metadata, &part->identity, &part->otherMetadata);
    if (!part->identified)
        addProblem(join, partNotOfTwoply, part->path.c_str());
}

static void readPart(Join *join, PartFile *part, size_t number)
{
    char copy[32];
    snprintf(copy, sizeof copy, "%06zu.djvu", number + 1);
    part->copy = copy;
    if (!copyFile(part->path, join->privateFolder + "/" + part->copy)) {
        if (isNoRoomError(errno)) {
            noteNoRoom(join, strerror(errno));
            return;
        }
        addProblem(join, pathProblem, part->path.c_str(),
                   errno == EINVAL ? notARegularFileReason : strerror(errno));
        return;
    }
    if (checkWhole(join, *part))
        readIdentity(join, part);
}

// ---- the parts together -----------------------------------------------------

// What parts of one book made the same way share.
static std::string bookKey(const PartIdentity &id)
{
    return id.fingerprint + "/" + std::to_string(id.bookPages) + "/" +
           std::to_string(id.count) + "/" + id.settings;
}

// The book most of the parts belong to, the first of them as its witness:
// the others are named as of another book, another split or other
// options.
static const PartFile *bookWitness(const Join &join)
{
    std::map<std::string, size_t> votes;
    std::string winner;
    size_t most = 0;
    for (const PartFile &part : join.parts) {
        if (!part.identified)
            continue;
        const std::string key = bookKey(part.identity);
        const size_t count = ++votes[key];
        if (count > most) {
            most = count;
            winner = key;
        }
    }
    // The witness is the first part of the winning book, not the last.
    for (const PartFile &part : join.parts)
        if (part.identified && bookKey(part.identity) == winner)
            return &part;
    return nullptr;
}

static std::string partName(const PartIdentity &id)
{
    return worded(partWords, id.index, id.count);
}

static std::string pagesText(const PartIdentity &id)
{
    return worded(partPagesWords, id.firstPage, id.lastPage);
}

// Whether part belongs with the witness; a problem added when not.
static bool isOfTheBook(Join *join, const PartFile &part,
                        const PartFile &witness)
{
    const PartIdentity &id = part.identity;
    const PartIdentity &book = witness.identity;
    if (id.fingerprint != book.fingerprint || id.bookPages != book.bookPages) {
        addProblem(join, partOfAnotherBook, part.path.c_str(),
                   partName(id).c_str(), witness.path.c_str());
        return false;
    }
    if (id.count != book.count) {
        addProblem(join, partOfAnotherSplit, part.path.c_str(),
                   partName(id).c_str(), witness.path.c_str(),
                   partName(book).c_str());
        return false;
    }
    std::string partSetting;
    std::string bookSetting;
    if (settingDiffers(id.settings, book.settings, &partSetting,
                       &bookSetting)) {
        addProblem(join, partMadeOtherwise, part.path.c_str(),
                   partName(id).c_str(), partSetting.c_str(),
                   witness.path.c_str(), bookSetting.c_str());
        return false;
    }
    // Fewer pages: made with --keep-going, or cut; a book made of it would
    // lack them in silence.
    const size_t expected = id.lastPage - id.firstPage + 1;
    if (part.pages != expected) {
        addProblem(join, partPagesShort, part.path.c_str(), part.pages,
                   expected, partName(id).c_str(), pagesText(id).c_str());
        return false;
    }
    return true;
}

// The parts in the order of the book, one for each number from 1 to N;
// the problems added when that is not what was given.
static std::vector<const PartFile *> orderParts(Join *join)
{
    const PartFile *witness = bookWitness(*join);
    if (witness == nullptr)
        return {};
    const int count = witness->identity.count;
    std::vector<const PartFile *> order(static_cast<size_t>(count), nullptr);
    for (const PartFile &part : join->parts) {
        if (!part.identified || !isOfTheBook(join, part, *witness))
            continue;
        const PartFile *&slot =
            order[static_cast<size_t>(part.identity.index - 1)];
        if (slot != nullptr) {
            addProblem(join, partGivenAgain, part.path.c_str(),
                       partName(part.identity).c_str(), slot->path.c_str());
            continue;
        }
        slot = &part;
    }
    for (int index = 1; index <= count; ++index)
        if (order[static_cast<size_t>(index - 1)] == nullptr) {
            PartIdentity missing = {
                index, count, 0, 0, witness->identity.bookPages, "", "", {}};
            missing.shapeBlock = witness->identity.shapeBlock;
            PartIdentity shown = missing;
            const PartRange range = pagesOfPart(missing, index);
            shown.firstPage = range.first + 1;
            shown.lastPage = range.end;
            addProblem(join, partMissing, partName(shown).c_str(),
                       pagesText(shown).c_str(), shown.bookPages);
        }
    return order;
}

// The first page of owner's that another part saw with other bytes, at
// the same time or later; 0 when none.  The owner then holds the page as
// it was before it changed, or another book's page of that name.  A part
// that saw a page earlier than its owner did does not hold it: a task run
// again once its page was mended is taken.
static size_t stalePage(const std::vector<const PartFile *> &order,
                        const PartFile &owner, const PartFile **witness)
{
    const PartIdentity &id = owner.identity;
    for (size_t page = id.firstPage; page <= id.lastPage; ++page) {
        const PageSeen &held = id.seen[page - 1];
        for (const PartFile *other : order) {
            const PageSeen &seen = other->identity.seen[page - 1];
            if (other != &owner && seen.hash != held.hash &&
                seen.changed >= held.changed) {
                *witness = other;
                return page;
            }
        }
    }
    return 0;
}

// Whether every part holds its pages as the latest of the tasks saw them;
// a line for each part that does not.
static bool arePagesCurrent(Join *join,
                            const std::vector<const PartFile *> &order)
{
    bool current = true;
    for (const PartFile *part : order) {
        const PartFile *witness = nullptr;
        const size_t page = stalePage(order, *part, &witness);
        if (page == 0)
            continue;
        addProblem(join, partPageStale, part->path.c_str(),
                   partName(part->identity).c_str(), page,
                   witness->path.c_str());
        current = false;
    }
    return current;
}

// ---- writing the book -------------------------------------------------------

// The identity comes off each part's first page, whatever other metadata
// the page has staying on.
static bool removeIdentity(Join *join, const PartFile &part)
{
    const std::string kept = part.copy + ".kept";
    if (!writeWholeFile(join->privateFolder + "/" + kept, part.otherMetadata)) {
        addProblem(join, pathProblem, join->privateFolder.c_str(),
                   strerror(errno));
        return false;
    }
    const std::string script = "select 1; set-meta " + kept;
    return runEditor(join, part, script.c_str(), nullptr, true);
}

static bool runJoiner(Join *join, const std::vector<const PartFile *> &order,
                      const std::string &joined)
{
    std::vector<std::string> copies;
    size_t bytes = argumentBytes("djvm") + argumentBytes("-c") +
                   argumentBytes(joined) + sizeof(char *);
    for (const PartFile *part : order) {
        copies.push_back(part->copy);
        bytes += argumentBytes(part->copy);
    }
    if (bytes > argumentRoom()) {
        addProblem(join, "%s", partNamesTooLong);
        return false;
    }
    std::string why;
    const StepEnd end = runJoinCommandWithin(join->tools->joiner, joined,
                                             copies, join->privateFolder,
                                             join->given->pageTimeout, &why);
    join->stopped = end == stepStopped;
    if (end == stepDone)
        return true;
    const int noRoom = noRoomErrorIn(why.c_str());
    if (!join->stopped && noRoom != 0)
        noteNoRoom(join, strerror(noRoom));
    else if (!join->stopped)
        addProblem(join, "%s", why.c_str());
    return false;
}

// djvm and djvused end well with their file cut short on a full disk, so
// the joined book is read through, and its pages counted against the
// parts', before it replaces the output.
static bool isJoinedBookWhole(Join *join,
                              const std::vector<const PartFile *> &order,
                              const std::string &joined)
{
    size_t expected = 0;
    for (const PartFile *part : order)
        expected += part->pages;
    size_t pages = 0;
    if (isWholeDocument(joined, &pages) && pages == expected)
        return true;
    addProblem(join, joinedBookNotWhole, std::max(0LL, fileSize(joined)), pages,
               expected);
    return false;
}

static bool writeJoinedBook(Join *join,
                            const std::vector<const PartFile *> &order)
{
    for (const PartFile *part : order)
        if (!removeIdentity(join, *part))
            return false;
    const std::string joined = joinedBookName;
    if (!runJoiner(join, order, joined) || stopRequested(join) ||
        !isJoinedBookWhole(join, order, join->privateFolder + "/" + joined))
        return false;
    keepBookPermissions(join->given->output,
                        join->privateFolder + "/" + joined);
    if (!renameFile(join->privateFolder + "/" + joined, join->given->output)) {
        addProblem(join, pathProblem, join->given->output, strerror(errno));
        return false;
    }
    return true;
}

// ---- the join ---------------------------------------------------------------

// The private folder beside the book, where the parts are copied and
// edited and the book is joined: the tools run in it and take its files by
// their names alone, and the book is renamed into place on one file
// system.
static bool preparePrivateFolder(Join *join)
{
    const std::string folder = bookFolder(join->given->output);
    if (!makePrivateFolder(folder, privateFolderPrefix, &join->privateFolder)) {
        say(folderNotWritable, folder.c_str(), strerror(errno));
        return false;
    }
    join->cleanupProcess = startFolderCleanup(join->privateFolder);
    return true;
}

static int finishJoin(Join *join, bool written)
{
    reapAllChildren();
    removePrivateFolder(join->privateFolder, join->cleanupProcess);
    const char *book = join->given->output;
    if (join->stopped) {
        const int signal = stopSignal();
        say(bookStopped, signalName(signal), book);
        return stoppedStatus(signal);
    }
    if (!join->noRoom.empty()) {
        say(joinNoRoom, book, bookFolder(book).c_str(), join->noRoom.c_str());
        return joinNoRoom.status;
    }
    for (const std::string &line : join->problems)
        say(bookProblem, line.c_str());
    if (!written) {
        say(joinNotWritten, book);
        return joinNotWritten.status;
    }
    if (join->given->verbose)
        say(partsJoined, book, join->parts.size(), fileSize(book));
    return 0;
}

// A part named as the book would be replaced by it: refused before any
// work.
static bool isOutputAPart(const PartsJoin &given)
{
    for (int i = 0; i < given.partCount; ++i)
        if (sameFile(given.parts[i], given.output)) {
            say(bookIsAPart, given.output);
            return true;
        }
    return false;
}

int joinBook(const PartsJoin &given, const BookTools &tools)
{
    if (isOutputAPart(given))
        return bookIsAPart.status;
    prepareBookSignals();
    Join join;
    join.given = &given;
    join.tools = &tools;
    join.stopped = false;
    join.cleanupProcess = -1;
    if (!preparePrivateFolder(&join))
        return bookFailed;
    gatherParts(&join);
    for (size_t i = 0;
         i < join.parts.size() && join.noRoom.empty() && !stopRequested(&join);
         ++i)
        readPart(&join, &join.parts[i], i);
    if (join.stopped || !join.noRoom.empty())
        return finishJoin(&join, false);
    const std::vector<const PartFile *> order = orderParts(&join);
    if (!join.problems.empty() || order.empty() ||
        !arePagesCurrent(&join, order))
        return finishJoin(&join, false);
    return finishJoin(&join, writeJoinedBook(&join, order));
}
