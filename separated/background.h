// The background section of output.sep: the background image brought to
// 24 bits and to the size the encoder takes, saved as a binary PPM.
#ifndef TWOPLY_SEPARATED_BACKGROUND_H
#define TWOPLY_SEPARATED_BACKGROUND_H

#include "separated/format.h"

#include <FreeImage.h>

// The encoder takes a background of the foreground's size divided by some
// r from 1 to 12, each side rounded up, and no other.
constexpr unsigned maxBackgroundReduction = 12;

// A foreground side divided by a background reduction factor, rounded up:
// the only background sides the encoder accepts.
unsigned reducedSide(unsigned side, unsigned factor);

// Appends the background as a binary PPM, reduced to the foreground's size
// divided by the factor (rounded up) when the factor is above 1.  Takes over
// the background image and releases it.  A null background appends nothing.
WriteOutcome appendBackground(FIBITMAP *background, int downsampleFactor,
                              unsigned foregroundWidth,
                              unsigned foregroundHeight, FILE *output);

// True when every pixel of the background is white once brought to 24 bits
// as appendBackground brings it: such a page needs no background section.
// False when it cannot be converted (the path then reports why).
bool isUniformlyWhite(FIBITMAP *background);

#endif
