// The hand-off as the fuzz harnesses see it: instead of starting the encoder
// it reads output.sep back and checks it against what the harness expects,
// then returns as a hand-off that failed, so that the harness goes on.
#ifndef TWOPLY_FUZZ_LAUNCH_CHECK_H
#define TWOPLY_FUZZ_LAUNCH_CHECK_H

#include <FreeImage.h>

struct HandOverCheck {
    FIBITMAP *foreground; // a copy of the foreground as the path got it
    unsigned backgroundWidth;
    unsigned backgroundHeight;
    int handOvers; // hand-overs seen since the harness set this up
};

extern HandOverCheck handOverCheck;

#endif
