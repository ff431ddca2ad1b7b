#include "app/jpeg_end.h"

namespace
{

constexpr int markerStart = 0xFF;
constexpr int startOfImage = 0xD8;
constexpr int endOfImage = 0xD9;
constexpr int startOfScan = 0xDA;

bool isRestart(int marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

bool standsAlone(int marker)
{
    return isRestart(marker) || marker == 0x01 || marker == endOfImage;
}

// The marker after the FF at hand, past fill bytes; EOF at the end.
int markerAfterStart(FILE *file)
{
    int byte;
    while ((byte = getc(file)) == markerStart) {
    }
    return byte;
}

// The next marker, past stray bytes before it (which the decoder warns
// about and skips); EOF at the end.
int nextMarker(FILE *file)
{
    int byte;
    while ((byte = getc(file)) != markerStart)
        if (byte == EOF)
            return EOF;
    return markerAfterStart(file);
}

// Skips a marker's segment; false when the file ends within it.
bool skipSegment(FILE *file)
{
    const int high = getc(file);
    const int low = getc(file);
    if (high == EOF || low == EOF)
        return false;
    const long length = high << 8 | low;
    if (length < 2 || fseek(file, length - 2, SEEK_CUR) != 0)
        return false;
    // A seek past the end succeeds; the next read tells.
    return true;
}

// Reads a scan's coded bytes up to the marker that ends them.
int markerAfterCodedData(FILE *file)
{
    for (;;) {
        int byte = getc(file);
        if (byte == EOF)
            return EOF;
        if (byte != markerStart)
            continue;
        byte = markerAfterStart(file);
        if (byte != 0x00 && !isRestart(byte))
            return byte;
    }
}

} // namespace

bool jpegReachesItsEnd(FILE *file)
{
    if (getc(file) != markerStart || getc(file) != startOfImage)
        return false;
    int marker = nextMarker(file);
    while (marker != EOF) {
        if (marker == endOfImage)
            return true;
        if (!standsAlone(marker) && !skipSegment(file))
            return false;
        if (marker == startOfScan) {
            marker = markerAfterCodedData(file);
            continue;
        }
        marker = nextMarker(file);
    }
    return false;
}
