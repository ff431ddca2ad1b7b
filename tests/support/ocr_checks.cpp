/*
 * Finds the English data Tesseract uses and judges how well drawn words were read back.
 */
#include "support/ocr_checks.h"

#include "support/tool_run.h"

#include <tesseract/baseapi.h>

#include <gtest/gtest.h>

#include <cstdio>

std::string installedEnglishData()
{
    tesseract::TessBaseAPI engine;
    engine.SetVariable("debug_file", "/dev/null");
    // The data folder is asked for after Init, which is what settles it.
    engine.Init(nullptr, "eng");
    const std::string path =
        std::string(engine.GetDatapath()) + "eng.traineddata";
    return pathExists(path) ? path : std::string();
}

void expectReadBack(const ReadingScore &score, const std::string &name)
{
    // Printed before the checks, so the figures show in passing runs too.
    printf("%s: %zu of %zu words back (%.1f%%), %zu read, smallest box IoU "
           "%.2f\n",
           name.c_str(), score.matched, score.drawn, 100 * score.accuracy(),
           score.read, score.smallestOverlap);
    EXPECT_GE(score.accuracy(), 0.95) << name;
    EXPECT_EQ(score.overlapsBelowHalf, 0u) << name;
}
