#include "book/shapes/shared_shapes.h"
#include "book/book_records.h"
#include "book/contract.h"
#include "book/djvu_chunks.h"
#include "book/pages/page_list.h"
#include "book/run/job_pool.h"
#include "book/run/page_worker.h"
#include "book/shapes/mask_check.h"
#include "book/shapes/shape_classes.h"
#include "launch/files.h"
#include "launch/process_set.h"
#include "launch/processes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

bool sharedShapesBuilt()
{
#ifdef TWOPLY_LOSSY
    return true;
#else
    return false;
#endif
}

#ifndef TWOPLY_LOSSY
bool shareShapes(const std::vector<StoredMask> &, int, const std::string &,
                 std::vector<SharedMask> *, std::string *, std::string *why)
{
    *why = shapesLibraryNotBuilt;
    return false;
}

bool decodeMask(const std::string &, DecodedMask *, std::string *why)
{
    *why = decodingLibraryNotBuilt;
    return false;
}

uint64_t inkPixels(const DecodedMask &)
{
    return 0;
}

uint64_t changedPixels(const DecodedMask &, const DecodedMask &)
{
    return 0;
}
#endif

// The dictionary of a block beside each of its pages (so that the join
// finds it from any of them): named after the block's first page, which
// keeps it apart from every page and from the other blocks, in parts of
// the book made with --pages too, since pages' names are apart.
// The bytes of a long page name that a dictionary's name keeps.
constexpr size_t shortenedNameBytes = 200;

static std::string dictionaryFileName(const ShapePage &first)
{
    // A name too long for a file gives way to a part of it and the page's
    // place in the book, which keeps it apart from other blocks' in the
    // same way: the join puts every block's dictionary in one bundle, by
    // name.
    // Cut where no UTF-8 character is split.
    size_t kept = std::min(first.name.size(), shortenedNameBytes);
    while (kept > 0 && kept < first.name.size() &&
           (static_cast<unsigned char>(first.name[kept]) & 0xC0) == 0x80)
        --kept;
    const std::string shortened = first.name.substr(0, kept) + "-" +
                                  std::to_string(first.bookIndex + 1) + ".djbz";
    return withExtensionIfItFits(first.name, ".djbz", shortened);
}

// ---- one page's chunks -----------------------------------------------------

// The INFO chunk: width and height (2 bytes each, big-endian), minor and
// major version, resolution (2 bytes, little-endian), gamma, flags.
constexpr size_t infoBytes = 10;

// Writes the file beside its place and renames it there, so that a page is
// always whole, the one before or the new one.
static bool replaceFile(const std::string &folder, const std::string &name,
                        const std::string &bytes)
{
    const std::string temporary = folder + "/.shapes.tmp";
    const std::string path = folder + "/" + name;
    if (!writeWholeFile(temporary, bytes) || !renameFile(temporary, path)) {
        removeIfPresent(temporary.c_str());
        return false;
    }
    return true;
}

// The foreground colour chunk of a page from a 1-bit foreground: a flag
// byte (0x80: the shapes' colour numbers follow), the colour count (2 bytes)
// and one colour, black.
constexpr size_t oneColorBytes = 6;

// Whether a colour chunk paints every shape black, as the page would be
// without it: one colour, black, whatever the shapes' numbers (all 0).
static bool paintsAllBlack(const std::string &bytes, const DjvuChunk &colors)
{
    if (colors.size < oneColorBytes)
        return false;
    const char *data = bytes.data() + colors.offset;
    return data[1] == 0 && data[2] == 1 && data[3] == 0 && data[4] == 0 &&
           data[5] == 0;
}

// A page the encoder wrote from a 1-bit foreground: one mask of its own,
// all of it black.  Colour chunks that number the shapes one by one (gray
// and colour foregrounds) would be scrambled by a new cut of the shapes.
static bool takesSharedShapes(const std::string &bytes,
                              const std::vector<DjvuChunk> &chunks)
{
    const DjvuChunk *info = findChunk(chunks, "INFO");
    const DjvuChunk *colors = findChunk(chunks, "FGbz");
    size_t masks = 0;
    for (const DjvuChunk &chunk : chunks)
        masks += strcmp(chunk.id, "Sjbz") == 0;
    return info != nullptr && info->size >= infoBytes && masks == 1 &&
           findChunk(chunks, "INCL") == nullptr &&
           findChunk(chunks, "Djbz") == nullptr &&
           findChunk(chunks, "Smmr") == nullptr &&
           findChunk(chunks, "FG44") == nullptr &&
           (colors == nullptr || paintsAllBlack(bytes, *colors));
}

static StoredMask storedMaskOf(const std::string &bytes,
                               const std::vector<DjvuChunk> &chunks)
{
    const DjvuChunk &info = *findChunk(chunks, "INFO");
    const DjvuChunk &mask = *findChunk(chunks, "Sjbz");
    const auto byte = [&](size_t i) {
        return static_cast<unsigned char>(bytes[info.offset + i]);
    };
    return {bytes.substr(mask.offset, mask.size), byte(6) | byte(7) << 8};
}

// The page with its mask taken from encoded (a one-page file of INFO, INCL
// and Sjbz): its own INFO first, then the inclusion, then its chunks in
// their order with the new mask in the old one's place.  Its black colour
// chunk goes: it numbers the old shapes, and black is what a page without
// one shows.
static bool pageWithMask(const std::string &page,
                         const std::vector<DjvuChunk> &chunks,
                         const std::string &encoded, std::string *result)
{
    std::vector<DjvuChunk> encodedChunks;
    if (!readChunks(encoded, "DJVU", &encodedChunks))
        return false;
    const DjvuChunk *mask = findChunk(encodedChunks, "Sjbz");
    const DjvuChunk *include = findChunk(encodedChunks, "INCL");
    if (mask == nullptr)
        return false;
    std::string body;
    for (const DjvuChunk &chunk : chunks) {
        if (strcmp(chunk.id, "FGbz") == 0)
            continue;
        const bool isMask = strcmp(chunk.id, "Sjbz") == 0;
        const DjvuChunk &from = isMask ? *mask : chunk;
        appendChunk(&body, chunk.id,
                    (isMask ? encoded : page).data() + from.offset, from.size);
        if (strcmp(chunk.id, "INFO") == 0 && include != nullptr)
            appendChunk(&body, "INCL", encoded.data() + include->offset,
                        include->size);
    }
    *result = formFile("DJVU", body);
    return true;
}

// ---- a block, in its worker ------------------------------------------------

// The pages of a block: indices into the book's finished pages, in order.
using ShapeBlock = std::vector<size_t>;

static std::string pagePath(const ShapePage &page)
{
    return page.folder + "/" + page.file;
}

// The worker's account of its block, one line a page in the block's order,
// read by the book's process once the worker has ended.  It lies in the
// block's first page's folder, which the join never reads.
static const char blockReportName[] = ".shapes-report";
// A line of it starts with one of these: the page shares shapes (then its
// bytes with its share of the dictionary), is kept as the encoder wrote it
// (then why), or has no shapes to share.
constexpr char reportShared[] = "shared ";
constexpr char reportExact[] = "exact ";
constexpr char reportBlank[] = "blank";

static std::string blockReportPath(const std::vector<ShapePage> &pages,
                                   const ShapeBlock &block)
{
    return pages[block.front()].folder + "/" + blockReportName;
}

// One page of the block in its worker.
struct BlockPage {
    std::string file; // as the encoder wrote it
    std::vector<DjvuChunk> chunks;
    DecodedMask exact;     // as a reader draws it
    std::string shared;    // the page with its shared mask; empty: kept exact
    long long sharedBytes; // shared and its share of the dictionary
    std::string exactWhy;  // why it stays exact; "" with no shape at all
};

// Why the decoding library could not decode a page: its own words, and
// under the user's limit of address space what that most likely means.
static std::string undecodedWhy(const std::string &why)
{
    const unsigned long long limit = addressSpaceLimit();
    if (limit == 0)
        return why;
    return worded(decodedUnderLimit, why.c_str(), limit >> 10);
}

static bool readBlockPages(const std::vector<ShapePage> &pages,
                           const ShapeBlock &block,
                           std::vector<BlockPage> *read, std::string *why)
{
    read->assign(block.size(), BlockPage());
    for (size_t k = 0; k < block.size(); ++k) {
        const ShapePage &page = pages[block[k]];
        BlockPage &into = (*read)[k];
        std::string decoding;
        if (!readWholeFile(pagePath(page), &into.file) ||
            !readChunks(into.file, "DJVU", &into.chunks) ||
            !takesSharedShapes(into.file, into.chunks)) {
            *why = worded(pageNotReadBack, page.label.c_str());
            return false;
        }
        if (!decodeMask(into.file, &into.exact, &decoding)) {
            *why = worded(pageNotDecoded, page.label.c_str(),
                          undecodedWhy(decoding).c_str());
            return false;
        }
    }
    return true;
}

// The page with the dictionary's shapes in its own FORM in place of the
// inclusion: what the check decodes, with the same JB2 data a reader gets
// through the bundle.
static std::string pageForCheck(const std::string &page,
                                const std::string &dictionary)
{
    std::vector<DjvuChunk> chunks, shapes;
    if (!readChunks(page, "DJVU", &chunks))
        return std::string();
    const DjvuChunk *djbz = nullptr;
    if (!dictionary.empty()) {
        if (!readChunks(dictionary, "DJVI", &shapes) ||
            (djbz = findChunk(shapes, "Djbz")) == nullptr)
            return std::string();
    }
    std::string body;
    for (const DjvuChunk &chunk : chunks) {
        if (strcmp(chunk.id, "INCL") == 0) {
            if (djbz == nullptr)
                return std::string();
            appendChunk(&body, "Djbz", dictionary.data() + djbz->offset,
                        djbz->size);
            continue;
        }
        appendChunk(&body, chunk.id, page.data() + chunk.offset, chunk.size);
    }
    return formFile("DJVU", body);
}

// Why the page's shared form may not replace its exact one, or "" when it
// may: it must decode, at its size, within the promise of ink change, and
// be smaller with its share of the dictionary.
static std::string judgeSharedPage(const BlockPage &page,
                                   const std::string &dictionary,
                                   long long share)
{
    DecodedMask decoded;
    std::string why;
    const std::string checked = pageForCheck(page.shared, dictionary);
    if (checked.empty())
        return sharedFormUnreadable;
    if (!decodeMask(checked, &decoded, &why))
        return sharedFormUndecoded + undecodedWhy(why);
    if (decoded.width != page.exact.width ||
        decoded.height != page.exact.height)
        return worded(sharedFormResized, decoded.width, decoded.height,
                      page.exact.width, page.exact.height);
    const uint64_t ink = inkPixels(page.exact);
    const uint64_t changed = changedPixels(page.exact, decoded);
    if (static_cast<double>(changed) > maxInkChange * static_cast<double>(ink))
        return worded(sharedFormChangesInk,
                      ink > 0 ? 100.0 * static_cast<double>(changed) /
                                    static_cast<double>(ink)
                              : 100.0,
                      100.0 * maxInkChange);
    const long long bytes = static_cast<long long>(page.shared.size()) + share;
    if (bytes >= static_cast<long long>(page.file.size()))
        return worded(sharedFormNotSmaller, bytes, page.file.size());
    return std::string();
}

// Shares the shapes of the block's pages given as members, and judges
// every page that got a shared form; a page that fails keeps its exact
// form.  False with why set when the shapes cannot be shared at all.
static bool shareAndJudge(const ShapeSharing &settings,
                          const std::string &dictionaryName,
                          const std::vector<size_t> &members,
                          std::vector<BlockPage> *block,
                          std::string *dictionary, std::string *why)
{
    std::vector<StoredMask> masks;
    masks.reserve(members.size());
    for (const size_t k : members)
        masks.push_back(storedMaskOf((*block)[k].file, (*block)[k].chunks));
    std::vector<SharedMask> shared;
    if (!shareShapes(masks, settings.aggression, dictionaryName, &shared,
                     dictionary, why))
        return false;
    if (!dictionary->empty()) {
        std::vector<DjvuChunk> chunks;
        if (!readChunks(*dictionary, "DJVI", &chunks)) {
            *why = dictionaryUnreadable;
            return false;
        }
        // A file of its own starts as DjVu files do.
        *dictionary =
            "AT&T" +
            dictionary->substr(dictionary->compare(0, 4, "AT&T") == 0 ? 4 : 0);
    }
    long long sharing = 0;
    for (size_t m = 0; m < members.size(); ++m)
        sharing += !shared[m].file.empty();
    const long long share =
        sharing > 0
            ? (static_cast<long long>(dictionary->size()) + sharing - 1) /
                  sharing
            : 0;
    for (size_t m = 0; m < members.size(); ++m) {
        BlockPage &page = (*block)[members[m]];
        page.shared.clear();
        page.exactWhy = shared[m].leftAlone;
        if (shared[m].file.empty())
            continue;
        if (!pageWithMask(page.file, page.chunks, shared[m].file,
                          &page.shared)) {
            page.shared.clear();
            page.exactWhy = sharedMaskUnreadable;
            continue;
        }
        page.sharedBytes = static_cast<long long>(page.shared.size()) + share;
        page.exactWhy = judgeSharedPage(page, *dictionary, share);
        if (!page.exactWhy.empty())
            page.shared.clear();
    }
    return true;
}

static std::vector<size_t> pagesSharing(const std::vector<BlockPage> &block)
{
    std::vector<size_t> members;
    for (size_t k = 0; k < block.size(); ++k)
        if (!block[k].shared.empty())
            members.push_back(k);
    return members;
}

// The block's report, one line a page (see blockReportName).
static std::string blockReport(const std::vector<BlockPage> &block)
{
    std::string report;
    for (const BlockPage &page : block) {
        if (!page.shared.empty())
            report += reportShared + std::to_string(page.sharedBytes);
        else if (!page.exactWhy.empty())
            report += reportExact + page.exactWhy;
        else
            report += reportBlank;
        report += '\n';
    }
    return report;
}

// Encodes the block's masks together and checks each page's new form
// against its exact one; when a page fails, the others share again without
// it, so that the dictionary holds only the shapes of pages that keep it.
// The dictionary comes out empty when no page keeps its shared form.
static bool shareInBlock(const ShapeSharing &settings,
                         const std::string &dictionaryName,
                         std::vector<BlockPage> *read, std::string *dictionary,
                         std::string *why)
{
    std::vector<size_t> members(read->size());
    for (size_t k = 0; k < read->size(); ++k)
        members[k] = k;
    if (!shareAndJudge(settings, dictionaryName, members, read, dictionary,
                       why))
        return false;
    std::vector<size_t> sharing = pagesSharing(*read);
    bool failed = false;
    for (const BlockPage &page : *read)
        failed = failed || (page.shared.empty() && !page.exactWhy.empty());
    if (failed && !dictionary->empty() && !sharing.empty()) {
        // The pages that failed keep their reasons.
        std::vector<BlockPage> again = *read;
        if (!shareAndJudge(settings, dictionaryName, sharing, &again,
                           dictionary, why))
            return false;
        for (const size_t k : sharing)
            (*read)[k] = again[k];
        sharing = pagesSharing(*read);
    }
    if (sharing.empty())
        dictionary->clear();
    return true;
}

// Writes the dictionary beside every page that keeps its shared form, then
// those pages, then the block's report.
static bool writeBlock(const std::vector<ShapePage> &pages,
                       const ShapeBlock &block,
                       const std::vector<BlockPage> &read,
                       const std::string &dictionaryName,
                       const std::string &dictionary, std::string *why)
{
    // Every page finds the dictionary beside it before any page names it,
    // however the join groups the pages.
    for (size_t k = 0; k < block.size() && !dictionary.empty(); ++k)
        if (!read[k].shared.empty() &&
            !replaceFile(pages[block[k]].folder, dictionaryName, dictionary)) {
            *why = worded(blockFileNotWritten, dictionaryName.c_str(),
                          strerror(errno));
            return false;
        }
    for (size_t k = 0; k < block.size(); ++k) {
        const ShapePage &page = pages[block[k]];
        if (!read[k].shared.empty() &&
            !replaceFile(page.folder, page.file, read[k].shared)) {
            *why = worded(blockPageNotWritten, page.label.c_str(),
                          strerror(errno));
            return false;
        }
    }
    if (!writeWholeFile(blockReportPath(pages, block), blockReport(read))) {
        *why = worded(blockReportNotWritten, strerror(errno));
        return false;
    }
    return true;
}

static bool encodeBlock(const ShapeSharing &settings,
                        const std::vector<ShapePage> &pages,
                        const ShapeBlock &block, std::string *why)
{
    std::vector<BlockPage> read;
    const std::string dictionaryName = dictionaryFileName(pages[block[0]]);
    std::string dictionary;
    return readBlockPages(pages, block, &read, why) &&
           shareInBlock(settings, dictionaryName, &read, &dictionary, why) &&
           writeBlock(pages, block, read, dictionaryName, dictionary, why);
}

// Encodes the block, in its worker, and closes the worker's output with
// the record the book reads its ending from, as a page's worker does;
// returns the status the worker ends with.
static int runBlockWorker(const ShapeSharing &settings,
                          const std::vector<ShapePage> &pages,
                          const ShapeBlock &block)
{
    // The record must come after everything the libraries write.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string why;
    const PageEnding ending = encodeBlock(settings, pages, block, &why)
                                  ? PageEnding{pageWritten, ""}
                                  : PageEnding{pageNotWritten, why};
    fputs(pageRecord(ending).c_str(), stdout);
    fflush(stdout);
    return ending.status;
}

// ---- the blocks, from the book's process -----------------------------------

// The pages that take shared shapes, in book order, in blocks counted from
// the book's first page: block k holds those of the book's pages k x
// blockSize to (k + 1) x blockSize - 1, so that a part of the book cuts
// its blocks as the whole book does.  The others stay as they are.
static std::vector<ShapeBlock>
cutIntoBlocks(const std::vector<ShapePage> &pages, size_t blockSize)
{
    std::vector<ShapeBlock> blocks;
    size_t current = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string bytes;
        std::vector<DjvuChunk> chunks;
        if (!readWholeFile(pagePath(pages[i]), &bytes) ||
            !readChunks(bytes, "DJVU", &chunks) ||
            !takesSharedShapes(bytes, chunks))
            continue;
        const size_t block = pages[i].bookIndex / blockSize;
        if (blocks.empty() || block != current)
            blocks.emplace_back();
        current = block;
        blocks.back().push_back(i);
    }
    return blocks;
}

// The blocks of one book, from the book's process.
struct BlockRun {
    ShapeSharing sharing;
    Schedule schedule;
    const std::vector<ShapePage> *pages;
    Progress *progress;
    std::vector<ShapeBlock> blocks;
    std::vector<long long> bytesBefore; // by page
    size_t ended;                       // blocks judged
    ShapesReport *report;
};

// A block may take maxBlockCost times what its pages took to convert, and
// at least minBlockSeconds; and no more than --page-timeout for each of its
// pages (0: no limit).  A block stopped leaves its pages exact.
static double blockSeconds(const BlockRun &run, size_t block)
{
    double converted = 0;
    for (const size_t page : run.blocks[block])
        converted += (*run.pages)[page].seconds;
    const double bound = std::max(minBlockSeconds, maxBlockCost * converted);
    if (run.schedule.pageTimeout == 0)
        return bound;
    return std::min(bound, static_cast<double>(run.schedule.pageTimeout) *
                               static_cast<double>(run.blocks[block].size()));
}

static bool startsWith(const std::string &line, const char *head)
{
    return line.compare(0, strlen(head), head) == 0;
}

// Counts one page from its line of the block's report; true when it
// shares shapes.  With -v, a line for the page.
static bool countPage(BlockRun *run, size_t page, const std::string &line)
{
    const ShapePage &shapePage = (*run->pages)[page];
    if (startsWith(line, reportShared)) {
        const long long before = run->bytesBefore[page];
        run->report->pages += 1;
        run->report->bytesBefore += before;
        run->report->bytesAfter += fileSize(pagePath(shapePage));
        if (run->schedule.verbose)
            sayAbove(run->progress, pageSharesShapes, shapePage.label.c_str(),
                     before, line.c_str() + strlen(reportShared));
        return true;
    }
    if (startsWith(line, reportExact)) {
        run->report->keptExact += 1;
        if (run->schedule.verbose)
            sayAbove(run->progress, pageKeptExact, shapePage.label.c_str(),
                     line.c_str() + strlen(reportExact));
    }
    return false;
}

// Counts the pages of a block that ended well from its worker's report,
// and the block's dictionary where any of them shares it.
static void countBlock(BlockRun *run, const ShapeBlock &block)
{
    const std::vector<ShapePage> &pages = *run->pages;
    std::string report;
    const std::string reportPath = blockReportPath(pages, block);
    if (!readWholeFile(reportPath, &report)) {
        sayAbove(run->progress, blockReportUnreadable,
                 pages[block.front()].label.c_str(),
                 pages[block.back()].label.c_str());
        return;
    }
    removeIfPresent(reportPath.c_str());
    // The dictionary lies beside the pages that share it, which the
    // block's first page need not be.
    const std::string dictionary = dictionaryFileName(pages[block[0]]);
    long long dictionaryBytes = 0;
    size_t at = 0;
    for (const size_t page : block) {
        const size_t end = report.find('\n', at);
        if (end == std::string::npos)
            break;
        if (countPage(run, page, report.substr(at, end - at)) &&
            dictionaryBytes == 0)
            dictionaryBytes =
                std::max(0LL, fileSize(pages[page].folder + "/" + dictionary));
        at = end + 1;
    }
    run->report->bytesAfter += dictionaryBytes;
}

// Why a block's worker that ended by itself, and not well, failed: its own
// reason where its record agrees with how it ended; otherwise what it
// wrote last (a crash report), or how it ended.
static std::string workerFailure(const JobEnding &ending)
{
    const ChildEnd &end = ending.end;
    char how[64];
    describeChildEnd(end, how, sizeof how);
    std::string line = ending.lastLine;
    PageEnding told = {end.code, ""};
    if (!end.signaled && readPageRecord(ending.record, &told) &&
        told.status == end.code && !told.line.empty())
        line = told.line;
    if (end.signaled && addressSpaceLimit() != 0)
        // The library does not check what it allocates: memory refused
        // under the user's limit ends the block by a fault.
        return worded(blockEndedUnderLimit, how, addressSpaceLimit() >> 10);
    if (end.signaled)
        return worded(blockProcessEndedBy, how,
                      line.empty() ? "" : lastWordsHead, line.c_str());
    return line.empty() ? std::string(how) : line;
}

// Counts a finished block in the report, or prints why it failed.
static JobVerdict judgeBlock(BlockRun *run, size_t blockIndex,
                             const JobEnding &ending)
{
    const ShapeBlock &block = run->blocks[blockIndex];
    const std::vector<ShapePage> &pages = *run->pages;
    std::string reason;
    if (ending.kind == jobNotStarted) {
        reason = worded(workerNotStarted, strerror(ending.error));
    } else if (ending.kind == jobLate) {
        ++run->ended;
        reason = worded(blockStoppedAfter, ending.limit);
    } else {
        ++run->ended;
        if (!ending.end.signaled && ending.end.code == 0) {
            countBlock(run, block);
            return jobsGoOn;
        }
        reason = workerFailure(ending);
    }
    sayAbove(run->progress, shapesNotShared, pages[block.front()].label.c_str(),
             pages[block.back()].label.c_str(), reason.c_str());
    return jobsGoOn;
}

// Encodes the blocks, a block a job; false when a stop signal came.  The
// blocks still running then are stopped, and the book's end reaps them.
static bool encodeBlocks(BlockRun *run, size_t slots)
{
    ProcessSet *processes = makeProcessSet(slots);
    JobList jobs;
    jobs.count = run->blocks.size();
    jobs.work = [run](size_t block) {
        return runBlockWorker(run->sharing, *run->pages, run->blocks[block]);
    };
    jobs.seconds = [run](size_t block) { return blockSeconds(*run, block); };
    jobs.judge = [run](size_t block, const JobEnding &ending) {
        return judgeBlock(run, block, ending);
    };
    jobs.recheckSeconds = 0;
    if (run->progress->terminal)
        jobs.redraw = [run] {
            drawStageProgress(run->progress, lossyStageWords, run->ended,
                              run->blocks.size(), blocksWord, false);
        };
    const bool encoded = runJobs(processSetRunner(processes, slots), jobs);
    freeProcessSet(processes);
    return encoded;
}

bool shareShapesAcrossPages(const ShapeSharing &sharing,
                            const Schedule &schedule,
                            const std::vector<ShapePage> &pages,
                            Progress *progress, ShapesReport *report)
{
    *report = {0, 0, 0, 0};
    BlockRun run;
    run.sharing = sharing;
    run.schedule = schedule;
    run.pages = &pages;
    run.progress = progress;
    run.blocks = cutIntoBlocks(pages, static_cast<size_t>(sharing.shapeBlock));
    for (const ShapePage &page : pages)
        run.bytesBefore.push_back(fileSize(pagePath(page)));
    const size_t slots = std::min(static_cast<size_t>(schedule.jobs),
                                  std::max<size_t>(run.blocks.size(), 1));
    run.ended = 0;
    run.report = report;
    drawStageProgress(progress, lossyStageWords, 0, run.blocks.size(),
                      blocksWord, true);
    return encodeBlocks(&run, slots);
}

void printShapesSummary(Progress *progress, const ShapesReport &report)
{
    if (!progress->terminal && !progress->verbose)
        return;
    const long long pages = static_cast<long long>(report.pages);
    const std::string exact =
        report.keptExact > 0 ? worded(keptExactWords, report.keptExact) : "";
    sayAbove(progress, shapesSummary, report.pages,
             pages > 0 ? report.bytesBefore / pages : 0,
             pages > 0 ? report.bytesAfter / pages : 0, exact.c_str());
}
