// The three foreground paths: each writes output.sep section by section and
// closes it.
#include "separated/paths.h"
#include "separated/background.h"
#include "separated/encoders.h"

#include <new>

std::unique_ptr<SeparatedWriter> makeSeparatedWriter(const PathFiles &files)
{
    // Left uninitialized but for the files: the paths reset the palettes
    // they use, and the buffers are the streams'.
    std::unique_ptr<SeparatedWriter> writer(new (std::nothrow) SeparatedWriter);
    if (writer != nullptr)
        writer->files = files;
    return writer;
}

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

static FILE *openSeparatedFile(SeparatedWriter *writer, WriteOutcome *outcome)
{
    return bufferedStream(writer->files.createOutput(writer->files.folder),
                          writer->outputBuffer, sizeof writer->outputBuffer,
                          outputNotCreated, outcome);
}

// A write error can surface only when the last buffer goes out, so the
// flush and the close are the final checks before the encoder starts.  The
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
// last run, so the runs are staged in a scratch file and merged afterwards:
// what staging them gave, and the palette they built in the writer.
struct StagedRuns {
    WriteOutcome outcome;
    const RgbTriple *entries;
    uint32_t entryCount;
};
using RunStager = StagedRuns (*)(SeparatedWriter *writer, FIBITMAP *image,
                                 FILE *scratch);

static StagedRuns stageColorRuns(SeparatedWriter *writer, FIBITMAP *image,
                                 FILE *scratch)
{
    ColorPalette &palette = writer->colorPalette;
    resetColorPalette(&palette);
    const WriteOutcome outcome = writeColorRuns(&palette, image, scratch);
    return StagedRuns{outcome, palette.entries, palette.entryCount};
}

static StagedRuns stageGrayRuns(SeparatedWriter *writer, FIBITMAP *image,
                                FILE *scratch)
{
    GrayPalette &palette = writer->grayPalette;
    resetGrayPalette(&palette);
    const WriteOutcome outcome = writeGrayRuns(&palette, image, scratch);
    return StagedRuns{outcome, palette.entries, palette.entryCount};
}

static FILE *openScratchFile(SeparatedWriter *writer, WriteOutcome *outcome)
{
    return bufferedStream(writer->files.openScratch(writer->files.folder),
                          writer->scratchBuffer, sizeof writer->scratchBuffer,
                          scratchNotCreated, outcome);
}

// Copies the staged runs behind the palette.
static WriteOutcome mergeScratch(SeparatedWriter *writer, FILE *scratch,
                                 FILE *output)
{
    unsigned char *mergeBlock = writer->mergeBlock;
    const size_t blockSize = sizeof writer->mergeBlock;
    if (fflush(scratch) != 0)
        return WriteOutcome{scratchNotWritten, errno};
    if (fseek(scratch, 0, SEEK_SET) != 0)
        return WriteOutcome{scratchNotRewound, errno};
    size_t count;
    while ((count = fread(mergeBlock, 1, blockSize, scratch)) != 0)
        if (fwrite(mergeBlock, 1, count, output) != count)
            return WriteOutcome{scratchNotMerged, 0};
    if (ferror(scratch))
        return WriteOutcome{scratchNotReadBack, errno};
    return writeDone;
}

// The foreground section: the runs staged in scratch while the palette is
// built, then the header, the palette and the runs.
static WriteOutcome writePaletteSection(RunStager stageRuns,
                                        SeparatedWriter *writer,
                                        FIBITMAP *foreground, FILE *output)
{
    WriteOutcome outcome = writeDone;
    FILE *scratch = openScratchFile(writer, &outcome);
    if (scratch == nullptr)
        return outcome;
    const StagedRuns staged = stageRuns(writer, foreground, scratch);
    outcome = staged.outcome;
    // The encoder refuses a palette of no colors ("bad number of colors"),
    // so a page with nothing painted gets one entry that no run uses.
    static const RgbTriple unusedEntry = {0, 0, 0};
    const bool nothingPainted = staged.entryCount == 0;
    const uint32_t entryCount = nothingPainted ? 1 : staged.entryCount;
    if (!failed(outcome))
        outcome = writePaletteHeader(
            static_cast<int>(FreeImage_GetWidth(foreground)),
            static_cast<int>(FreeImage_GetHeight(foreground)), entryCount,
            output);
    if (!failed(outcome))
        outcome = writePalette(nothingPainted ? &unusedEntry : staged.entries,
                               entryCount, output);
    if (!failed(outcome))
        outcome = mergeScratch(writer, scratch, output);
    fclose(scratch);
    return outcome;
}

static WriteOutcome writeBitonalSection(RunStager, SeparatedWriter *,
                                        FIBITMAP *foreground, FILE *output)
{
    const WriteOutcome header = writeBitonalHeader(
        static_cast<int>(FreeImage_GetWidth(foreground)),
        static_cast<int>(FreeImage_GetHeight(foreground)), output);
    return failed(header) ? header : writeBitonalRows(foreground, output);
}

using SectionWriter = WriteOutcome (*)(RunStager stageRuns,
                                       SeparatedWriter *writer,
                                       FIBITMAP *foreground, FILE *output);

// output.sep: the foreground section, then the background's.
static WriteOutcome
writeSeparatedFile(SectionWriter writeSection, RunStager stageRuns,
                   FIBITMAP *foreground, FIBITMAP *background,
                   int downsampleFactor, SeparatedWriter *writer)
{
    WriteOutcome outcome = writeDone;
    FILE *output = openSeparatedFile(writer, &outcome);
    if (output == nullptr) {
        FreeImage_Unload(background);
        return outcome;
    }
    outcome = writeSection(stageRuns, writer, foreground, output);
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
                           int downsampleFactor, SeparatedWriter *writer)
{
    return writeSeparatedFile(writeBitonalSection, nullptr, foreground,
                              background, downsampleFactor, writer);
}

WriteOutcome encodeGray(FIBITMAP *foreground, FIBITMAP *background,
                        int downsampleFactor, SeparatedWriter *writer)
{
    return writeSeparatedFile(writePaletteSection, stageGrayRuns, foreground,
                              background, downsampleFactor, writer);
}

WriteOutcome encodeColor(FIBITMAP *foreground, FIBITMAP *background,
                         int downsampleFactor, SeparatedWriter *writer)
{
    return writeSeparatedFile(writePaletteSection, stageColorRuns, foreground,
                              background, downsampleFactor, writer);
}
