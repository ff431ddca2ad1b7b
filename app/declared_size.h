// The width and height a file declares, read from its first bytes for the
// formats whose library plugin cannot read a header without the pixels.
// The readers see only what the library itself will use to size the image,
// with the library's own arithmetic, so a file refused here is one whose
// full load would have allocated that size.
//
// GIF   "GIF87a" | "GIF89a", logical screen width and height (16 bits
//       each, little-endian), flags (a global colour table of 3 << (1 +
//       (flags & 7)) bytes follows when flags & 0x80), then extension
//       blocks (0x21, label, sub-blocks ended by an empty one) up to the
//       first image descriptor (0x2C, left, top, width, height: 16 bits
//       each).  The screen is allocated when the animation is played back,
//       the image otherwise, so both count.
// WBMP  type (a multi-byte integer, 0), a fixed header byte (no extension
//       bytes: its high bit clear), width and height as multi-byte
//       integers: 7 bits a byte, high bit set on all but the last, taken
//       in 16 bits as the library takes them.
// DDS   "DDS ", then a header whose height and width are 32 bits each,
//       little-endian, at bytes 12 and 16 of the file.
// SGI   magic 474, then x and y sizes (16 bits each, big-endian) at bytes
//       6 and 8.
// IFF   "FORM", size, kind, then chunks (type, big-endian size, data padded
//       to an even size) up to BMHD: width and height, 16 bits each.
// MNG   signature, then chunks (big-endian size, type, data, check sum):
//       the frame in MHDR and the first image, which the library loads, in
//       IHDR or JHDR, 32 bits each.
// J2K   SOC, SIZ: length, capabilities, the grid's width and height, the
//       image's offset on it (32 bits each, big-endian); the image is the
//       grid less the offset.
// JP2   boxes (big-endian size, type) up to the codestream box, read as J2K.
//
// Not read: XBM (text) and PICT (drawing opcodes), nor KOALA, whose size is
// fixed.
#ifndef TWOPLY_APP_DECLARED_SIZE_H
#define TWOPLY_APP_DECLARED_SIZE_H

#include <FreeImage.h>

#include <cstdio>

// A GIF or an MNG declares two sizes; no format read here declares more.
constexpr unsigned maxDeclaredSizes = 2;

struct DeclaredSizes {
    unsigned count;
    unsigned width[maxDeclaredSizes];
    unsigned height[maxDeclaredSizes];
};

enum DeclaredSizeRead {
    sizesRead,     // sizes holds every size the file declares (maybe none)
    sizesNotKnown, // no reader for the format: the full load must tell
    fileUnreadable // the header is cut short or wrong: nothing to load
};

// Reads the sizes file declares in format, from its start.
DeclaredSizeRead readDeclaredSizes(FREE_IMAGE_FORMAT format, FILE *file,
                                   DeclaredSizes *sizes);

// Whether the file holds as much pixel data as its header declares, for
// the formats whose reader takes what is there and leaves the rest of the
// image as it was allocated, with no message: BMP without compression,
// binary PNM, TGA with or without its run-length coding, WBMP, ICO.  True
// for every other format and for headers these readers do not know (the
// library's load reports on those).
bool holdsDeclaredPixels(FREE_IMAGE_FORMAT format, FILE *file);

#endif
