#include "book/shared_shapes.h"
#include "book/djvu_chunks.h"
#include "book/page_worker.h"
#include "book/shape_classes.h"
#include "launch/files.h"
#include "launch/process_set.h"
#include "launch/processes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
                 std::vector<std::string> *, std::string *, char *why,
                 size_t whySize)
{
    snprintf(why, whySize, "built without libminidjvu (TWOPLY_LOSSY=OFF)");
    return false;
}
#endif

// The dictionary of a block beside each of its pages (so that the join
// finds it from any of them): named after the block's first page, which
// keeps it apart from every page and from the other blocks, in parts of
// the book made with --pages too ("shapes.djbz" when that name would be
// too long for a file).
static std::string dictionaryFileName(const std::string &firstPageName)
{
    // A page's name too long for a file gives way to a plain name: the
    // join keeps dictionaries of one name but other shapes apart (it
    // renames the later ones), and takes identical ones once.
    const std::string name = firstPageName + ".djbz";
    return name.size() <= maxFileNameBytes ? name : "shapes.djbz";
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

// Reads the block's pages, encodes their masks together, writes the
// dictionary beside every page of the block and then the pages; false with
// the reason on the last line of the output when a page is not written.
static bool encodeBlock(const BookOptions &options,
                        const std::vector<ShapePage> &pages,
                        const ShapeBlock &block)
{
    std::vector<std::string> files(block.size());
    std::vector<std::vector<DjvuChunk>> chunks(block.size());
    std::vector<StoredMask> masks;
    for (size_t k = 0; k < block.size(); ++k) {
        const ShapePage &page = pages[block[k]];
        if (!readWholeFile(pagePath(page), &files[k]) ||
            !readChunks(files[k], "DJVU", &chunks[k]) ||
            !takesSharedShapes(files[k], chunks[k]))
            return failPage("%s: cannot read the page back",
                            page.label.c_str());
        masks.push_back(storedMaskOf(files[k], chunks[k]));
    }
    const std::string dictionaryName = dictionaryFileName(pages[block[0]].name);
    std::vector<std::string> encoded;
    std::string dictionary;
    char why[256];
    if (!shareShapes(masks, options.aggression, dictionaryName, &encoded,
                     &dictionary, why, sizeof why))
        return failPage("%s", why);
    // Every page finds the dictionary beside it before any page names it,
    // however the join groups the pages.
    std::vector<DjvuChunk> dictionaryChunks;
    if (!dictionary.empty()) {
        if (!readChunks(dictionary, "DJVI", &dictionaryChunks))
            return failPage("the dictionary's encoding cannot be read");
        // A file of its own starts as DjVu files do.
        dictionary =
            "AT&T" +
            dictionary.substr(dictionary.compare(0, 4, "AT&T") == 0 ? 4 : 0);
    }
    for (size_t k = 0; k < block.size() && !dictionary.empty(); ++k)
        if (!replaceFile(pages[block[k]].folder, dictionaryName, dictionary))
            return failPage("cannot write %s: %s", dictionaryName.c_str(),
                            strerror(errno));
    for (size_t k = 0; k < block.size(); ++k) {
        const ShapePage &page = pages[block[k]];
        if (encoded[k].empty())
            continue; // a page without shapes, as it was
        std::string result;
        if (!pageWithMask(files[k], chunks[k], encoded[k], &result))
            return failPage("%s: the shapes' encoding cannot be read",
                            page.label.c_str());
        if (!replaceFile(page.folder, page.file, result))
            return failPage("%s: cannot write the page: %s", page.label.c_str(),
                            strerror(errno));
    }
    return true;
}

static bool includesDictionary(const std::string &path)
{
    std::string bytes;
    std::vector<DjvuChunk> chunks;
    return readWholeFile(path, &bytes) && readChunks(bytes, "DJVU", &chunks) &&
           findChunk(chunks, "INCL") != nullptr;
}

// ---- the blocks, from the book's process -----------------------------------

// The pages that take shared shapes, in book order, cut into blocks of
// blockSize; the others stay as they are.
static std::vector<ShapeBlock>
cutIntoBlocks(const std::vector<ShapePage> &pages, size_t blockSize)
{
    std::vector<ShapeBlock> blocks(1);
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string bytes;
        std::vector<DjvuChunk> chunks;
        if (!readWholeFile(pagePath(pages[i]), &bytes) ||
            !readChunks(bytes, "DJVU", &chunks) ||
            !takesSharedShapes(bytes, chunks))
            continue;
        if (blocks.back().size() == blockSize)
            blocks.emplace_back();
        blocks.back().push_back(i);
    }
    if (blocks.back().empty())
        blocks.pop_back();
    return blocks;
}

// The block a slot of the process set encodes, and since when.
struct BlockSlot {
    size_t block;
    double started; // monotonic seconds
    bool late;      // stopped after its time was up
};

struct ShapeSharing {
    const BookOptions *options;
    const std::vector<ShapePage> *pages;
    Progress *progress;
    std::vector<ShapeBlock> blocks;
    std::vector<long long> bytesBefore; // by page
    ProcessSet *processes;              // one process slot per block slot
    std::vector<BlockSlot> slots;
    size_t next;
    ShapesReport *report;
};

// Starts the next block; false when no worker could be started, when the
// block waits for a running one to end, or with none running is given up.
static bool startBlock(ShapeSharing *shapes, size_t slot)
{
    const size_t block = shapes->next;
    const auto work = [shapes, block] {
        return encodeBlock(*shapes->options, *shapes->pages,
                           shapes->blocks[block])
                   ? pageWritten
                   : pageNotWritten;
    };
    if (!startWorker(shapes->processes, slot, work)) {
        if (busySlots(shapes->processes) > 0)
            return false;
        ++shapes->next;
        const ShapeBlock &pages = shapes->blocks[block];
        printLine(shapes->progress,
                  "twoply-book: %s to %s: shapes not shared, the pages stay "
                  "exact: cannot start a worker: %s",
                  (*shapes->pages)[pages.front()].label.c_str(),
                  (*shapes->pages)[pages.back()].label.c_str(),
                  strerror(errno));
        return false;
    }
    ++shapes->next;
    shapes->slots[slot] = {block, monotonicSeconds(), false};
    return true;
}

static void fillBlockSlots(ShapeSharing *shapes)
{
    for (size_t slot = 0; slot < shapes->slots.size(); ++slot)
        while (!isSlotBusy(shapes->processes, slot) &&
               shapes->next < shapes->blocks.size())
            if (!startBlock(shapes, slot) && busySlots(shapes->processes) > 0)
                return;
}

// A block may take --page-timeout for each of its pages (0: no limit), as
// its pages did: a classification that never ends must not hold the book.
static double blockSeconds(const ShapeSharing &shapes, const BlockSlot &slot)
{
    return static_cast<double>(shapes.options->pageTimeout) *
           static_cast<double>(shapes.blocks[slot.block].size());
}

// The wait until the first running block's time is up; -1: none.
static int blockWaitMs(const ShapeSharing &shapes)
{
    int limit = -1;
    const double now = monotonicSeconds();
    for (size_t i = 0; i < shapes.slots.size(); ++i) {
        const BlockSlot &slot = shapes.slots[i];
        if (!isSlotBusy(shapes.processes, i) || slot.late ||
            shapes.options->pageTimeout == 0)
            continue;
        limit = earlierWaitMs(limit,
                              slot.started + blockSeconds(shapes, slot) - now,
                              longestWaitSeconds);
    }
    return limit;
}

// A block still running after its time is stopped with all it started;
// its end is reaped, and judged, as usual.
static void stopLateBlocks(ShapeSharing *shapes)
{
    if (shapes->options->pageTimeout == 0)
        return;
    const double now = monotonicSeconds();
    for (size_t i = 0; i < shapes->slots.size(); ++i) {
        BlockSlot &slot = shapes->slots[i];
        if (isSlotBusy(shapes->processes, i) && !slot.late &&
            now - slot.started >= blockSeconds(*shapes, slot)) {
            stopWorker(shapes->processes, i);
            slot.late = true;
        }
    }
}

// Counts a finished block in the report, or says why it failed.
static void judgeBlock(ShapeSharing *shapes, size_t slotIndex,
                       const ChildEnd &end)
{
    const BlockSlot *slot = &shapes->slots[slotIndex];
    const ShapeBlock &block = shapes->blocks[slot->block];
    const std::vector<ShapePage> &pages = *shapes->pages;
    if (end.signaled || end.code != 0) {
        char how[64];
        describeChildEnd(end, how, sizeof how);
        const char *line = lastLine(workerOutput(shapes->processes, slotIndex));
        char reason[lineTailSize + 128];
        if (slot->late)
            snprintf(reason, sizeof reason, "stopped after %.0f s",
                     blockSeconds(*shapes, *slot));
        else if (end.signaled)
            snprintf(reason, sizeof reason,
                     "the block's process ended by %s%s%s", how,
                     *line != '\0' ? "; its last words: " : "", line);
        else
            snprintf(reason, sizeof reason, "%s", *line != '\0' ? line : how);
        printLine(shapes->progress,
                  "twoply-book: %s to %s: shapes not shared, the pages stay "
                  "exact: %s",
                  pages[block.front()].label.c_str(),
                  pages[block.back()].label.c_str(), reason);
        return;
    }
    const long long dictionary =
        std::max(0LL, fileSize(pages[block[0]].folder + "/" +
                               dictionaryFileName(pages[block[0]].name)));
    // The pages that include the dictionary share it; a page without
    // shapes was left as it was.
    ShapeBlock sharing;
    for (const size_t page : block)
        if (dictionary == 0 || includesDictionary(pagePath(pages[page])))
            sharing.push_back(page);
    if (sharing.empty())
        return;
    shapes->report->bytesAfter += dictionary;
    for (const size_t page : sharing) {
        const long long before = shapes->bytesBefore[page];
        const long long after = fileSize(pagePath(pages[page]));
        shapes->report->pages += 1;
        shapes->report->bytesBefore += before;
        shapes->report->bytesAfter += after;
        if (shapes->options->verbose)
            printLine(
                shapes->progress, "%s: %lld -> %lld bytes with shared shapes",
                pages[page].label.c_str(), before,
                after + dictionary / static_cast<long long>(sharing.size()));
    }
}

static void reapBlocks(ShapeSharing *shapes)
{
    size_t slot;
    ChildEnd end;
    while (takeEndedWorker(shapes->processes, &slot, &end))
        judgeBlock(shapes, slot, end);
}

// Encodes the blocks; false when a stop signal came.  The blocks still
// running then are stopped, and the book's end reaps them.
static bool encodeBlocks(ShapeSharing *shapes)
{
    for (;;) {
        fillBlockSlots(shapes);
        if (busySlots(shapes->processes) == 0)
            return true;
        if (!waitForWorkers(shapes->processes, blockWaitMs(*shapes)))
            return false;
        reapBlocks(shapes);
        stopLateBlocks(shapes);
    }
}

bool shareShapesAcrossPages(const BookOptions &options,
                            const std::vector<ShapePage> &pages,
                            Progress *progress, ShapesReport *report)
{
    *report = {0, 0, 0};
    ShapeSharing shapes;
    shapes.options = &options;
    shapes.pages = &pages;
    shapes.progress = progress;
    shapes.blocks =
        cutIntoBlocks(pages, static_cast<size_t>(options.shapeBlock));
    for (const ShapePage &page : pages)
        shapes.bytesBefore.push_back(fileSize(pagePath(page)));
    const size_t slots = std::min(static_cast<size_t>(options.jobs),
                                  std::max<size_t>(shapes.blocks.size(), 1));
    shapes.processes = makeProcessSet(slots);
    shapes.slots.assign(slots, BlockSlot{0, 0, false});
    shapes.next = 0;
    shapes.report = report;
    const bool encoded = encodeBlocks(&shapes);
    freeProcessSet(shapes.processes);
    return encoded;
}

void printShapesSummary(Progress *progress, const ShapesReport &report)
{
    if (!progress->terminal && !progress->verbose)
        return;
    const long long pages = static_cast<long long>(report.pages);
    printLine(progress,
              "twoply-book: --lossy: %zu pages with shared shapes, %lld bytes "
              "a page before, %lld after",
              report.pages, pages > 0 ? report.bytesBefore / pages : 0,
              pages > 0 ? report.bytesAfter / pages : 0);
}
