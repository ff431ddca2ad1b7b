// Chooses the foreground path from the foreground's pixel format and sends
// both images down it.
#ifndef TWOPLY_APP_FOREGROUND_PATHS_H
#define TWOPLY_APP_FOREGROUND_PATHS_H

#include <FreeImage.h>

// True when every palette entry of an 8-bit image is a gray: only then is
// it encoded as gray levels, otherwise as 24-bit colour.
bool hasGrayPalette(FIBITMAP *image);

// Takes over both images.  Returns the exit status when the run ends here:
// 0 after "Unsupported color mode.", 1 when a conversion or the hand-over
// failed (said on standard error).  A successful hand-over does not return.
int encodeForeground(FIBITMAP *foreground, FIBITMAP *background,
                     int downsampleFactor, const char *chunksString);

#endif
