// The element writers of output.sep; the byte layout is drawn in
// separated_file.h.
#include "separated/separated_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

void abortWithMessage(const char *text)
{
    fputs(text, stderr);
    exit(1);
}

// Room for what (a sentence naming output.sep or the scratch file) and the
// longest strerror text; a longer message would only be cut short.
constexpr size_t systemErrorCapacity = 255;

void abortWithSystemError(const char *what)
{
    const int error = errno;
    char text[systemErrorCapacity];
    snprintf(text, sizeof text, "%s: %s\n", what, strerror(error));
    abortWithMessage(text);
}

void writeBitonalHeader(int width, int height, FILE *output)
{
    if (fprintf(output, "R4\n%d %d\n", width, height) < 0)
        abortWithSystemError("failed to write the header of output.sep");
}

// The bitonal form has no error code of its own: the first byte that does
// not reach the file ends the run, since the rest could only be a file the
// encoder would misread.
static void putBitonalByte(unsigned byte, FILE *output)
{
    if (fputc(static_cast<int>(byte), output) != EOF)
        return;
    const int error = errno;
    printf("failed to write to the RLE file.  Errno=%d (%s)", error,
           strerror(error));
    exit(1);
}

void writeBitonalRun(uint32_t length, FILE *output)
{
    while (length > maxBitonalPiece) {
        putBitonalByte(0xFF, output);
        putBitonalByte(0xFF, output);
        putBitonalByte(0x00, output);
        length -= maxBitonalPiece;
    }
    if (length >= 192) {
        putBitonalByte(0xC0 + (length >> 8), output);
        putBitonalByte(length & 0xFF, output);
    } else {
        putBitonalByte(length, output);
    }
}

void writePaletteHeader(int width, int height, uint32_t entryCount,
                        FILE *output)
{
    if (fprintf(output, "R6\r%d %d\r%u\r", width, height, entryCount) < 0)
        abortWithSystemError("failed to write the header of output.sep");
}

void writePalette(const RgbTriple *entries, uint32_t entryCount, FILE *output)
{
    if (entryCount == 0)
        return;
    if (fwrite(entries, sizeof(RgbTriple), entryCount, output) != entryCount)
        abortWithSystemError("failed to write the palette of output.sep");
}
