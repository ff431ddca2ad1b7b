// twoply_encoders_bench: Google Benchmark microbenchmarks of the three
// encoders (writeBitonalRows, writeColorRuns, writeGrayRuns) on the
// benchmark pages drawn in memory, each beside the one-pixel-at-a-time
// reference loop (tests/support/reference_encoders) as the yardstick.
//
// Names: <encoder>/<page>, with encoder one of bitonal, colour, gray and
// the reference twins ref-bitonal, ref-colour, ref-gray; the counter
// per_MP is the wall time per million pixels.  The runs go to /dev/null
// through a stdio stream, as they go to the scratch file or output.sep.
#include "bench/pages.h"
#include "separated/encoders.h"
#include "support/reference_encoders.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

// A page of the benchmark set, drawn when a benchmark first needs it, so
// that a filtered run draws only its own.
struct Page {
    const char *name;
    FIBITMAP *image;
};

Page pages[] = {
    {"text-quarter", nullptr},
    {"text-a4", nullptr},
    {"text-a4-miniswhite", nullptr},
    {"text-4x", nullptr},
    {"gray-a4", nullptr},
    {"colour-quarter", nullptr},
    {"colour-a4", nullptr},
    {"colour-4x", nullptr},
    {"runs4079-a4", nullptr},
    {"runs2-a4", nullptr},
};

FIBITMAP *pageImage(Page &page)
{
    if (page.image == nullptr)
        page.image = drawNamedPage(page.name);
    return page.image;
}

FILE *sink()
{
    static FILE *stream = fopen("/dev/null", "wb");
    if (stream == nullptr) {
        perror("/dev/null");
        exit(1);
    }
    return stream;
}

using Encode = WriteOutcome (*)(FIBITMAP *, FILE *);

// The palettes the measured encodings reset and fill, as a writer's are
// page after page.
ColorPalette benchColorPalette;
GrayPalette benchGrayPalette;

WriteOutcome fastColor(FIBITMAP *image, FILE *output)
{
    resetColorPalette(&benchColorPalette);
    return writeColorRuns(&benchColorPalette, image, output);
}

WriteOutcome fastGray(FIBITMAP *image, FILE *output)
{
    resetGrayPalette(&benchGrayPalette);
    return writeGrayRuns(&benchGrayPalette, image, output);
}

void runEncoder(benchmark::State &state, Page *page, Encode encode)
{
    FIBITMAP *image = pageImage(*page);
    FILE *output = sink();
    for (auto _ : state) {
        if (failed(encode(image, output))) {
            state.SkipWithError("the encoder stopped on the page");
            break;
        }
        fflush(output);
    }
    const double megapixels = static_cast<double>(FreeImage_GetWidth(image)) *
                              FreeImage_GetHeight(image) / 1e6;
    state.counters["per_MP"] = benchmark::Counter(
        megapixels, benchmark::Counter::kIsIterationInvariantRate |
                        benchmark::Counter::kInvert);
}

void add(const char *encoder, const char *pageName, Encode encode,
         bool slow = false)
{
    for (Page &page : pages) {
        if (std::string(page.name) != pageName)
            continue;
        const std::string name = std::string(encoder) + "/" + pageName;
        benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(
            name.c_str(), runEncoder, &page, encode);
        b->Unit(benchmark::kMillisecond)->UseRealTime();
        if (slow)
            b->Iterations(1); // seconds a pass: one is enough to compare
        return;
    }
    fprintf(stderr, "no page %s\n", pageName);
    exit(1);
}

void registerAll()
{
    for (const char *page :
         {"text-quarter", "text-a4", "text-a4-miniswhite", "text-4x"}) {
        add("bitonal", page, writeBitonalRows);
        add("ref-bitonal", page, referenceBitonalRows);
    }
    add("gray", "gray-a4", fastGray);
    add("ref-gray", "gray-a4", referenceGrayRuns);
    for (const char *page : {"colour-quarter", "colour-a4", "colour-4x"}) {
        add("colour", page, fastColor);
        add("ref-colour", page, referenceColorRuns);
    }
    add("colour", "runs2-a4", fastColor);
    add("colour", "runs4079-a4", fastColor);
    add("ref-colour", "runs2-a4", referenceColorRuns);
    add("ref-colour", "runs4079-a4", referenceColorRuns, true);
}

} // namespace

int main(int argc, char **argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (Page &page : pages)
        if (page.image != nullptr)
            FreeImage_Unload(page.image);
    return 0;
}
