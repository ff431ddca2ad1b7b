#include "book/join_parts.h"
#include "book/book_output.h"
#include "book/djvu_tool.h"
#include "book/part_identity.h"
#include "book/part_range.h"
#include "launch/files.h"
#include "launch/processes.h"

#include <algorithm>
#include <cerrno>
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
    const BookOptions *options;
    const BookTools *tools;
    std::string privateFolder;
    std::vector<PartFile> parts;
    std::vector<std::string> problems; // one line each, without the newline
    bool stopped;
    int keeper; // removes the private folder should this process be killed
};

static bool stopRequested(Join *join)
{
    const bool stop = pendingStopSignal() != 0;
    join->stopped = join->stopped || stop;
    return join->stopped;
}

static void addProblem(Join *join, const std::string &line)
{
    join->problems.push_back(line);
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
        addProblem(join, folder + ": " + strerror(errno));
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
            !sameFile(prefix + name, join->options->output)) {
            join->parts.push_back({prefix + name, "", false, {}, "", 0});
            ++taken;
        }
    if (taken == 0)
        addProblem(join, folder + ": no parts (.djvu files) in the folder");
}

static void gatherParts(Join *join)
{
    for (int i = 0; i < join->options->partOperands; ++i) {
        const std::string operand = join->options->parts[i];
        if (isFolder(operand))
            addFolder(join, operand);
        else
            join->parts.push_back({operand, "", false, {}, "", 0});
    }
}

// ---- reading a part ---------------------------------------------------------

static unsigned long bigEndian32(const unsigned char *bytes)
{
    return static_cast<unsigned long>(bytes[0]) << 24 |
           static_cast<unsigned long>(bytes[1]) << 16 |
           static_cast<unsigned long>(bytes[2]) << 8 | bytes[3];
}

// The chunks of the outer form tile it exactly, up to the file's end: a
// document cut short (a copy that stopped, a disk that filled) fails here
// even where the DjVu tools would read the pages it still has.
static bool isWholeDocument(FILE *file, long long size)
{
    unsigned char head[16];
    if (fread(head, 1, sizeof head, file) != sizeof head ||
        memcmp(head, "AT&TFORM", 8) != 0 ||
        (memcmp(head + 12, "DJVM", 4) != 0 &&
         memcmp(head + 12, "DJVU", 4) != 0))
        return false;
    const long long end = 12 + static_cast<long long>(bigEndian32(head + 8));
    if (size != end && size != end + (end & 1))
        return false;
    for (long long at = 16; at < end;) {
        // IFF pads every chunk to an even length.
        at += at & 1;
        unsigned char chunk[8];
        if (at + 8 > end || fseek(file, at, SEEK_SET) != 0 ||
            fread(chunk, 1, sizeof chunk, file) != sizeof chunk)
            return false;
        at += 8 + static_cast<long long>(bigEndian32(chunk + 4));
        if (at > end)
            return false;
    }
    return true;
}

static bool checkWhole(Join *join, const PartFile &part)
{
    const std::string path = join->privateFolder + "/" + part.copy;
    FILE *file = fopen(path.c_str(), "rb");
    const bool whole = file != nullptr && isWholeDocument(file, fileSize(path));
    if (file != nullptr)
        fclose(file);
    if (!whole)
        addProblem(join, part.path + ": damaged: not a whole DjVu document");
    return whole;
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
        if (output < 0) {
            addProblem(join, join->privateFolder + ": " + strerror(errno));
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
    const bool finished =
        runProgram(join->tools->editor.c_str(), argv,
                   join->privateFolder.c_str(), true, output, &tail, &end);
    if (output >= 0)
        closeFile(output);
    if (!finished) {
        join->stopped = true;
        return false;
    }
    // djvused's own lines name the copy in the private folder, gone once
    // the join ends, and the function that failed: of no use here.
    if (end.signaled || end.code != 0) {
        char how[64];
        describeChildEnd(end, how, sizeof how);
        addProblem(join, part.path +
                             ": damaged: djvused cannot read it (it ended "
                             "with " +
                             how + ")");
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
        addProblem(join, join->privateFolder + ": " + strerror(errno));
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
        addProblem(join,
                   part->path + ": not a part made by twoply-book --part");
}

static void readPart(Join *join, PartFile *part, size_t number)
{
    char copy[32];
    snprintf(copy, sizeof copy, "%06zu.djvu", number + 1);
    part->copy = copy;
    if (!copyFile(part->path, join->privateFolder + "/" + part->copy)) {
        addProblem(join, part->path + ": " +
                             (errno == EINVAL ? "not a regular file"
                                              : strerror(errno)));
        return;
    }
    if (checkWhole(join, *part))
        readIdentity(join, part);
}

// ---- the parts together -----------------------------------------------------

// The book most of the parts belong to, the first of them as its witness:
// the others are named as of another book.
static const PartFile *bookWitness(const Join &join)
{
    std::map<std::string, size_t> votes;
    const PartFile *witness = nullptr;
    size_t most = 0;
    for (const PartFile &part : join.parts) {
        if (!part.identified)
            continue;
        const PartIdentity &id = part.identity;
        const std::string key = id.fingerprint + "/" +
                                std::to_string(id.bookPages) + "/" +
                                std::to_string(id.count);
        const size_t count = ++votes[key];
        if (count > most) {
            most = count;
            witness = &part;
        }
    }
    // The witness is the first part of the winning book, not the last.
    if (witness != nullptr)
        for (const PartFile &part : join.parts)
            if (part.identified &&
                part.identity.fingerprint == witness->identity.fingerprint &&
                part.identity.bookPages == witness->identity.bookPages &&
                part.identity.count == witness->identity.count)
                return &part;
    return witness;
}

static std::string partName(const PartIdentity &id)
{
    return "part " + std::to_string(id.index) + "/" + std::to_string(id.count);
}

static std::string pagesText(const PartIdentity &id)
{
    return "pages " + std::to_string(id.firstPage) + "-" +
           std::to_string(id.lastPage);
}

// Whether part belongs with the witness; a problem added when not.
static bool isOfTheBook(Join *join, const PartFile &part,
                        const PartFile &witness)
{
    const PartIdentity &id = part.identity;
    const PartIdentity &book = witness.identity;
    if (id.fingerprint != book.fingerprint || id.bookPages != book.bookPages) {
        addProblem(join, part.path + ": " + partName(id) +
                             " of another book, or of its pages since "
                             "changed (not of the book of " +
                             witness.path + ")");
        return false;
    }
    if (id.count != book.count || id.shapeBlock != book.shapeBlock) {
        addProblem(join, part.path + ": " + partName(id) +
                             ", of another split of the book than " +
                             witness.path + " (" + partName(book) + ")");
        return false;
    }
    // Fewer pages: made with --keep-going, or cut; a book made of it would
    // lack them in silence.
    const size_t expected = id.lastPage - id.firstPage + 1;
    if (part.pages != expected) {
        addProblem(join, part.path + ": holds " + std::to_string(part.pages) +
                             " of the " + std::to_string(expected) +
                             " pages of " + partName(id) + " (" +
                             pagesText(id) + ")");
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
            addProblem(join, part.path + ": " + partName(part.identity) +
                                 " again, as " + slot->path);
            continue;
        }
        slot = &part;
    }
    for (int index = 1; index <= count; ++index)
        if (order[static_cast<size_t>(index - 1)] == nullptr) {
            PartIdentity missing = {
                index, count, 0, 0, witness->identity.bookPages, ""};
            missing.shapeBlock = witness->identity.shapeBlock;
            PartIdentity shown = missing;
            const PartRange range = pagesOfPart(missing, index);
            shown.firstPage = range.first + 1;
            shown.lastPage = range.end;
            addProblem(join, partName(shown) + " (" + pagesText(shown) +
                                 " of " + std::to_string(shown.bookPages) +
                                 ") is missing");
        }
    return order;
}

// ---- writing the book -------------------------------------------------------

// The identity comes off each part's first page, whatever other metadata
// the page has staying on.
static bool removeIdentity(Join *join, const PartFile &part)
{
    const std::string kept = part.copy + ".kept";
    if (!writeWholeFile(join->privateFolder + "/" + kept, part.otherMetadata)) {
        addProblem(join, join->privateFolder + ": " + strerror(errno));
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
        addProblem(join, "the parts' names do not fit in the arguments the "
                         "system allows djvm");
        return false;
    }
    char why[lineTailSize + 128];
    if (runJoinCommand(join->tools->joiner, joined, copies, join->privateFolder,
                       &join->stopped, why, sizeof why))
        return true;
    if (!join->stopped)
        addProblem(join, why);
    return false;
}

static bool writeJoinedBook(Join *join,
                            const std::vector<const PartFile *> &order)
{
    for (const PartFile *part : order)
        if (!removeIdentity(join, *part))
            return false;
    const std::string joined = "book.djvu";
    if (!runJoiner(join, order, joined) || stopRequested(join))
        return false;
    keepBookPermissions(join->options->output,
                        join->privateFolder + "/" + joined);
    if (!renameFile(join->privateFolder + "/" + joined,
                    join->options->output)) {
        addProblem(join,
                   std::string(join->options->output) + ": " + strerror(errno));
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
    const std::string given = folderOfPath(join->options->output);
    const std::string folder = given.empty() ? std::string(".") : given;
    if (!makePrivateFolder(folder, "twoply-book-", &join->privateFolder)) {
        fprintf(stderr, "twoply-book: cannot write in %s: %s\n", folder.c_str(),
                strerror(errno));
        return false;
    }
    join->keeper = startFolderKeeper(join->privateFolder);
    return true;
}

static int finishJoin(Join *join, bool written)
{
    reapAllChildren();
    removePrivateFolder(join->privateFolder, join->keeper);
    const char *book = join->options->output;
    if (join->stopped) {
        const int signal = stopSignal();
        fprintf(stderr, bookStoppedLine, signalName(signal), book);
        fputc('\n', stderr);
        return stoppedStatus(signal);
    }
    for (const std::string &line : join->problems)
        fprintf(stderr, "twoply-book: %s\n", line.c_str());
    if (!written) {
        fprintf(stderr, "twoply-book: %s not written\n", book);
        return bookFailed;
    }
    if (join->options->verbose)
        fprintf(stderr, "twoply-book: %s: %zu parts joined, %lld bytes\n", book,
                join->parts.size(), fileSize(book));
    return 0;
}

// A part named as the book would be replaced by it: refused before any
// work.
static bool isOutputAPart(const BookOptions &options)
{
    for (int i = 0; i < options.partOperands; ++i)
        if (sameFile(options.parts[i], options.output)) {
            fprintf(stderr,
                    "twoply-book: %s: the book to write is one of the parts "
                    "to join\n",
                    options.output);
            return true;
        }
    return false;
}

int joinBook(const BookOptions &options, const BookTools &tools)
{
    if (isOutputAPart(options))
        return bookRefused;
    prepareBookSignals();
    Join join;
    join.options = &options;
    join.tools = &tools;
    join.stopped = false;
    join.keeper = -1;
    if (!preparePrivateFolder(&join))
        return bookFailed;
    gatherParts(&join);
    for (size_t i = 0; i < join.parts.size() && !stopRequested(&join); ++i)
        readPart(&join, &join.parts[i], i);
    if (join.stopped)
        return finishJoin(&join, false);
    const std::vector<const PartFile *> order = orderParts(&join);
    if (!join.problems.empty() || order.empty())
        return finishJoin(&join, false);
    return finishJoin(&join, writeJoinedBook(&join, order));
}
