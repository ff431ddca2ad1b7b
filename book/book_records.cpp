/*
 * Copies the parsed command line into the small records that the stages take, one function for
 * each record. Except for the quality text, strings and lists are passed on as pointers, so what
 * they point to must outlive the records.
 */
#include "book/book_records.h"
#include "book/book_options.h"

#include <cstring>

PageSource pageSourceOf(const BookOptions &options)
{
    // Values go in by position: these four share a type, so a changed order would still compile.
    return {options.foregroundFolder, options.backgroundFolder,
            options.listFile, options.output};
}

PageChoice pageChoiceOf(const BookOptions &options)
{
    return {options.firstPage, options.lastPage};
}

PageEncoding pageEncodingOf(const BookOptions &options)
{
    PageEncoding encoding{};
    encoding.dpi = options.dpi;
    encoding.factor = options.factor;
    static_assert(sizeof encoding.quality == sizeof options.quality,
                  "the quality text is copied whole");
    // An array cannot be assigned, so its bytes are copied; the assertion above keeps the copy
    // within both arrays.
    memcpy(encoding.quality, options.quality, sizeof encoding.quality);
    encoding.stretchBackground = options.stretchBackground;
    encoding.ocrLanguages = options.ocrLanguages;
    encoding.ocrSegmentation = options.ocrSegmentation;
    encoding.separate = options.separate;
    encoding.inkColors = options.inkColors;
    encoding.keepLayers = options.keepLayers;
    encoding.verbose = options.verbose;
    return encoding;
}

ShapeSharing shapeSharingOf(const BookOptions &options)
{
    return {options.lossy, options.shapeBlock, options.aggression};
}

Schedule scheduleOf(const BookOptions &options, int jobs)
{
    // The count comes from the argument, not from options.jobs.
    return {jobs, options.pageTimeout, options.keepGoing, options.verbose};
}

BookData bookDataOf(const BookOptions &options,
                    const std::vector<OutlineEntry> *outline)
{
    // Zeroed first, so entries from metaCount on stay null: with metaCount 2, meta[2] is null.
    BookData data{};
    for (int i = 0; i < options.metaCount; ++i)
        data.meta[i] = options.meta[i];
    data.metaCount = options.metaCount;
    data.outlineFile = options.outlineFile;
    data.outline = outline;
    return data;
}

PartsJoin partsJoinOf(const BookOptions &options)
{
    return {options.output, options.parts, options.partOperands,
            options.pageTimeout, options.verbose};
}
