// What the fuzz harnesses check once a path has written output.sep: the
// file as the encoder would read it, and the command text it would get.
// Any difference aborts, which libFuzzer reports as a finding.
#ifndef TWOPLY_FUZZ_OUTPUT_CHECK_H
#define TWOPLY_FUZZ_OUTPUT_CHECK_H

#include <FreeImage.h>

struct ExpectedSeparated {
    FIBITMAP *foreground; // a copy of the foreground as the path got it
    unsigned backgroundWidth;
    unsigned backgroundHeight;
};

// output.sep in the working directory against what was expected.
void checkSeparatedFile(const ExpectedSeparated &expected);

// The command text buildCommandText makes of chunksString: refused exactly
// when the string is too long, otherwise split into the string's own words
// (blanks and tabs apart), then output.sep and demo.djvu.
void checkCommandText(const char *chunksString);

#endif
