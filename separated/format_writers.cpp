// The element writers of output.sep; the byte layout is drawn in
// format.h.
#include "separated/format.h"

WriteOutcome writeBitonalHeader(int width, int height, FILE *output)
{
    if (fprintf(output, "R4\n%d %d\n", width, height) < 0)
        return WriteOutcome{headerNotWritten, errno};
    return writeDone;
}

WriteOutcome runWordFault()
{
    return WriteOutcome{scratchNotWritten, errno};
}

static bool putBitonalByte(unsigned byte, FILE *output)
{
    return fputc(static_cast<int>(byte), output) != EOF;
}

// The first byte that does not reach the file ends the runs, since the
// rest could only make a file the encoder would misread.
WriteOutcome writeBitonalRun(uint32_t length, FILE *output)
{
    bool put = true;
    for (; put && length > maxBitonalPiece; length -= maxBitonalPiece)
        put = putBitonalByte(0xFF, output) && putBitonalByte(0xFF, output) &&
              putBitonalByte(0x00, output);
    if (put && length >= 192)
        put = putBitonalByte(0xC0 + (length >> 8), output) &&
              putBitonalByte(length & 0xFF, output);
    else if (put)
        put = putBitonalByte(length, output);
    return put ? writeDone : WriteOutcome{bitonalRunNotWritten, errno};
}

WriteOutcome writePaletteHeader(int width, int height, uint32_t entryCount,
                                FILE *output)
{
    if (fprintf(output, "R6\r%d %d\r%u\r", width, height, entryCount) < 0)
        return WriteOutcome{headerNotWritten, errno};
    return writeDone;
}

WriteOutcome writePalette(const RgbTriple *entries, uint32_t entryCount,
                          FILE *output)
{
    if (entryCount != 0 &&
        fwrite(entries, sizeof(RgbTriple), entryCount, output) != entryCount)
        return WriteOutcome{paletteNotWritten, errno};
    return writeDone;
}
