// Loading the two input images through FreeImage, and the hook that shows
// what the library has to say about them.
#ifndef TWOPLY_APP_IMAGE_LOADING_H
#define TWOPLY_APP_IMAGE_LOADING_H

#include <FreeImage.h>

// 1 when both images are loaded (the caller owns them), 0 otherwise.  The
// foreground is loaded first; when it fails the background is not touched.
int loadImages(const char *foregroundName, const char *backgroundName,
               int flags, FIBITMAP **foregroundOut, FIBITMAP **backgroundOut);

// FreeImage's output-message callback: a block on standard output.
void DLL_CALLCONV showLibraryMessage(FREE_IMAGE_FORMAT format,
                                     const char *message);

// Sends the TIFF library's own warnings and errors through
// showLibraryMessage instead of its default printing on standard error,
// leaving out the notes on tags it does not know, which valid files carry.
void installTiffMessages();

#endif
