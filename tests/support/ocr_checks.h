// What the OCR tests share: the English data the engine has installed, and
// the bar a reading of a drawn page must clear.
#ifndef TWOPLY_TESTS_SUPPORT_OCR_CHECKS_H
#define TWOPLY_TESTS_SUPPORT_OCR_CHECKS_H

#include "support/text_page.h"

#include <string>

// English's data file where the engine finds it, or an empty string when
// it is not installed: to be asked before a test sets a TESSDATA_PREFIX of
// its own.
std::string installedEnglishData();

// Prints the score under name and expects at least 95% of the drawn words
// back exactly and in order, each of them where it was drawn (box IoU of
// at least 0.5).
void expectReadBack(const ReadingScore &score, const std::string &name);

#endif
