// Whether a JPEG file holds its whole image: the image library shows only
// the first warning its JPEG reader gives, so a file with a harmless
// oddity near its start gets no message when it is later cut short.
#ifndef TWOPLY_APP_JPEG_END_H
#define TWOPLY_APP_JPEG_END_H

#include <cstdio>

// True when the markers from the start of file lead, through every scan's
// coded data, to the end-of-image marker; false when the file ends first
// or is not laid out as markers.
//
// Layout: FF D8 (start of image), then markers FF xx (any number of FF
// before xx); all but D0..D7 (restarts), 01 and D9 carry a 2-byte
// big-endian length that counts itself; stray bytes before a marker are
// skipped, as the decoder skips them.  After a scan's header (FF DA)
// come its coded bytes, where FF 00 stands for FF and FF D0..D7 are
// restarts; any other FF xx there is the next marker.
bool jpegReachesItsEnd(FILE *file);

#endif
