// The three foreground paths: each writes output.sep section by section and
// closes it.
#include "separated/paths.h"
#include "separated/background.h"
#include "separated/encoders.h"

// Large stream buffers: a page of many short runs stages tens of megabytes
// through the scratch file and copies them again into output.sep, and the
// standard 4 KiB buffers would make that a system call per 1024 runs.
constexpr size_t streamBufferSize = 256 * 1024;
static char outputBuffer[streamBufferSize];
static char scratchBuffer[streamBufferSize];
static unsigned char mergeBlock[mergeBlockSize];

// A stream just opened (null when that failed, errno saying why) given
// its buffer; null with the fault and the system's reason in *outcome when
// there is none.
static FILE *bufferedStream(FILE *stream, char *buffer, size_t size,
                            WriteFault fault, WriteOutcome *outcome)
{
    if (stream == nullptr) {
        *outcome = WriteOutcome{fault, errno};
        return nullptr;
    }
    setvbuf(stream, buffer, _IOFBF, size);
    return stream;
}

static FILE *openSeparatedFile(const PathFiles &files, WriteOutcome *outcome)
{
    return bufferedStream(files.createOutput(), outputBuffer,
                          sizeof outputBuffer, outputNotCreated, outcome);
}

// A write error can surface only when the last buffer goes out, so the
// flush and the close are the final checks before the hand-over.  The
// stream is closed either way.
static WriteOutcome closeSeparatedFile(FILE *output)
{
    if (fflush(output) != 0) {
        const WriteOutcome notFlushed = {outputNotFlushed, errno};
        fclose(output);
        return notFlushed;
    }
    if (fclose(output) != 0)
        return WriteOutcome{outputNotClosed, errno};
    return writeDone;
}

// Closes output.sep as far as a path got when a fault stopped it, keeping
// the fault: the file is left with what reached it.
static WriteOutcome abandonSeparatedFile(FILE *output, WriteOutcome fault)
{
    fclose(output);
    return fault;
}

// The palette precedes the runs in the file but is complete only after the
// last run, so the runs are staged in a scratch file and merged afterwards.
struct PaletteForm {
    void (*resetPalette)();
    WriteOutcome (*writeRuns)(FIBITMAP *image, FILE *scratch);
    const RgbTriple *entries;
    const uint32_t *entryCount;
};

static FILE *openScratchFile(const PathFiles &files, WriteOutcome *outcome)
{
    return bufferedStream(files.openScratch(), scratchBuffer,
                          sizeof scratchBuffer, scratchNotCreated, outcome);
}

// Copies the staged runs behind the palette.
static WriteOutcome mergeScratch(FILE *scratch, FILE *output)
{
    if (fflush(scratch) != 0)
        return WriteOutcome{scratchNotWritten, errno};
    if (fseek(scratch, 0, SEEK_SET) != 0)
        return WriteOutcome{scratchNotRewound, errno};
    size_t count;
    while ((count = fread(mergeBlock, 1, sizeof mergeBlock, scratch)) != 0)
        if (fwrite(mergeBlock, 1, count, output) != count)
            return WriteOutcome{scratchNotMerged, 0};
    if (ferror(scratch))
        return WriteOutcome{scratchNotReadBack, errno};
    return writeDone;
}

// The foreground section: the runs staged in scratch while the palette is
// built, then the header, the palette and the runs.
static WriteOutcome writePaletteSection(const PaletteForm *palette,
                                        FIBITMAP *foreground,
                                        const PathFiles &files, FILE *output)
{
    const PaletteForm &form = *palette;
    form.resetPalette();
    WriteOutcome outcome = writeDone;
    FILE *scratch = openScratchFile(files, &outcome);
    if (scratch == nullptr)
        return outcome;
    outcome = form.writeRuns(foreground, scratch);
    // The encoder refuses a palette of no colors ("bad number of colors"),
    // so a page with nothing painted gets one entry that no run uses.
    static const RgbTriple unusedEntry = {0, 0, 0};
    const bool nothingPainted = *form.entryCount == 0;
    const uint32_t entryCount = nothingPainted ? 1 : *form.entryCount;
    if (!failed(outcome))
        outcome = writePaletteHeader(
            static_cast<int>(FreeImage_GetWidth(foreground)),
            static_cast<int>(FreeImage_GetHeight(foreground)), entryCount,
            output);
    if (!failed(outcome))
        outcome = writePalette(nothingPainted ? &unusedEntry : form.entries,
                               entryCount, output);
    if (!failed(outcome))
        outcome = mergeScratch(scratch, output);
    fclose(scratch);
    return outcome;
}

static WriteOutcome writeBitonalSection(const PaletteForm *,
                                        FIBITMAP *foreground, const PathFiles &,
                                        FILE *output)
{
    const WriteOutcome header = writeBitonalHeader(
        static_cast<int>(FreeImage_GetWidth(foreground)),
        static_cast<int>(FreeImage_GetHeight(foreground)), output);
    return failed(header) ? header : writeBitonalRows(foreground, output);
}

using SectionWriter = WriteOutcome (*)(const PaletteForm *form,
                                       FIBITMAP *foreground,
                                       const PathFiles &files, FILE *output);

// output.sep: the foreground section, then the background's.
static WriteOutcome
writeSeparatedFile(SectionWriter writeSection, const PaletteForm *form,
                   FIBITMAP *foreground, FIBITMAP *background,
                   int downsampleFactor, const PathFiles &files)
{
    WriteOutcome outcome = writeDone;
    FILE *output = openSeparatedFile(files, &outcome);
    if (output == nullptr) {
        FreeImage_Unload(background);
        return outcome;
    }
    outcome = writeSection(form, foreground, files, output);
    if (failed(outcome)) {
        FreeImage_Unload(background);
        return abandonSeparatedFile(output, outcome);
    }
    outcome = appendBackground(background, downsampleFactor,
                               FreeImage_GetWidth(foreground),
                               FreeImage_GetHeight(foreground), output);
    if (failed(outcome))
        return abandonSeparatedFile(output, outcome);
    return closeSeparatedFile(output);
}

WriteOutcome encodeBitonal(FIBITMAP *foreground, FIBITMAP *background,
                           int downsampleFactor, const PathFiles &files)
{
    return writeSeparatedFile(writeBitonalSection, nullptr, foreground,
                              background, downsampleFactor, files);
}

WriteOutcome encodeGray(FIBITMAP *foreground, FIBITMAP *background,
                        int downsampleFactor, const PathFiles &files)
{
    static const PaletteForm gray = {resetGrayPalette, writeGrayRuns,
                                     grayPalette.entries,
                                     &grayPalette.entryCount};
    return writeSeparatedFile(writePaletteSection, &gray, foreground,
                              background, downsampleFactor, files);
}

WriteOutcome encodeColor(FIBITMAP *foreground, FIBITMAP *background,
                         int downsampleFactor, const PathFiles &files)
{
    static const PaletteForm color = {resetColorPalette, writeColorRuns,
                                      colorPalette.entries,
                                      &colorPalette.entryCount};
    return writeSeparatedFile(writePaletteSection, &color, foreground,
                              background, downsampleFactor, files);
}
