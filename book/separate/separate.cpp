// The separation of a scan, step by step on Leptonica's images:
//
//   luminance -> Sauvola's local threshold -> the ink mask
//   dark areas too wide for strokes, and halftone screens -> pictures, whose
//     ink is left in the background
//   blobs touching the page's edge and wider than a letter -> scan borders,
//     left in the background; specks -> dropped
//   each blob's mean colour -> black, or one of a few ink colours
//   the page, its ink painted over with the paper around it -> background
//
// Every window is a size on paper (a fraction of an inch) turned into
// pixels at the scan's resolution.
// Leptonica's enum of file formats comes before FreeImage's macros, one of
// which spells one of its names.
#include <leptonica/allheaders.h>

#include "book/separate/separate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// ---- the rules, each a size on paper or a level -----------------------------

// Sauvola's window: a square of about a sixth of an inch, wider than the
// strokes and the letters of body text, narrow enough to follow stains.
constexpr double sauvolaHalfWindowInches = 25.0 / 300;
// Sauvola's factor k: a mark is ink where it is darker than about
// (1 - k) of the paper around it, so a line of pencil drawn at 85% of the
// paper's brightness is dropped, and one at 55% is kept.
constexpr float sauvolaFactor = 0.34f;
// The tiles Sauvola's sums are taken over, so that its tables of sums stay
// a tile's size however large the page.
constexpr int sauvolaTileSide = 1024;
// Specks no wider and no taller than this are dust, not ink.
constexpr double speckInches = 2.0 / 300;
// A blob touching the page's edge and wider or taller than this is the
// dark margin of a scan, not a letter cut by the edge.
constexpr double borderBlobInches = 1.0 / 3;
// A page darker than this on average is a scan of nothing (a closed lid,
// a black sheet): there is no paper to tell ink from.
constexpr float darkPageMean = 48;
// The paper's level: the brightness that 90% of the page is darker than.
constexpr float paperRank = 0.9f;
// Pictures: areas darker than this share of the paper's level...
constexpr double pictureToneShare = 0.78;
// ...that stay after strokes narrower than this are opened away...
constexpr double strokeInches = 1.0 / 12;
// ...and are larger than this either way.  Leptonica's normalization
// brings the paper to this level.
constexpr int normalizedPaper = 200;
constexpr double pictureInches = 0.4;
// A dark area away from the edge whose mean is below this share of the
// paper is a large letter (an initial, a headline), which is ink.
constexpr double solidInkShare = 0.35;
// Pieces of a picture closer than this are one picture; and the picture is
// grown by the second size so that its ink's edges stay with it.
constexpr double pictureGapInches = 1.0 / 8;
constexpr double pictureMarginInches = 1.0 / 30;
// Leptonica's halftone mask is tuned for pages at this resolution.
constexpr int halftoneDpi = 150;
constexpr int halftoneMinSide = 100;
// More of the page than this as ink, or more marks a square inch than this
// before specks are dropped (a dense page of small print has a few
// hundred letters a square inch), is noise.
constexpr double noiseInkShare = 0.4;
constexpr double noiseBlobsPerSquareInch = 2000;
// A blob is black ink when its colour is this close to gray and not
// lighter than this: gray print and the thin strokes of a gray scan, whose
// mean takes in some paper, are black ink too.
constexpr float blackChroma = 48;
constexpr float blackLuminance = 190;
// The ink is painted out a little wider than its mask, so that the scan's
// soft edges of the letters go with it.
constexpr double paintMarginInches = 2.0 / 300;
// The paper behind the ink is estimated on the page reduced to about this
// resolution, with a closing wide enough to take the letters away.
constexpr int paperMapDpi = 75;
constexpr int paperClosingSide = 5;
// FreeImage gives a file that states no resolution 72 dpi (2835 dots a
// metre); such a scan is taken to be a page this many inches long (A4 and
// US letter are 11 to 11.7).
constexpr unsigned unstatedDotsPerMeter = 2835;
constexpr double usualPageInches = 11;
// Median cut's colour precision: 5 bits a channel is its default.
constexpr int quantizerBits = 5;
// Leptonica's median cut can loop for ever on a handful of colours not
// many more than its room; up to this many inks are merged here instead,
// the two nearest at a time (at most this cubed steps of arithmetic).
constexpr size_t mergedInkLimit = 128;

// ---- Leptonica's images, owned ---------------------------------------------

struct PixRelease {
    void operator()(PIX *pix) const
    {
        pixDestroy(&pix);
    }
};
using Pix = std::unique_ptr<PIX, PixRelease>;

struct PixaRelease {
    void operator()(PIXA *pixa) const
    {
        pixaDestroy(&pixa);
    }
};
using Pixa = std::unique_ptr<PIXA, PixaRelease>;

struct BoxaRelease {
    void operator()(BOXA *boxa) const
    {
        boxaDestroy(&boxa);
    }
};
using Boxa = std::unique_ptr<BOXA, BoxaRelease>;

int inchesToPixels(double inches, int dpi, int smallest)
{
    return std::max(smallest, static_cast<int>(std::lround(inches * dpi)));
}

int oddPixels(double inches, int dpi)
{
    return inchesToPixels(inches, dpi, 0) | 1;
}

// ---- between FreeImage and Leptonica ----------------------------------------

// FreeImage keeps rows bottom up in blue-green-red order, Leptonica top
// down in 32-bit words.
Pix pixFromImage24(FIBITMAP *image)
{
    const int width = static_cast<int>(FreeImage_GetWidth(image));
    const int height = static_cast<int>(FreeImage_GetHeight(image));
    Pix pix(pixCreate(width, height, 32));
    if (!pix)
        return pix;
    for (int y = 0; y < height; ++y) {
        const BYTE *row = FreeImage_GetScanLine(image, height - 1 - y);
        l_uint32 *line = pixGetData(pix.get()) + y * pixGetWpl(pix.get());
        for (int x = 0; x < width; ++x) {
            const BYTE *p = row + 3 * x;
            composeRGBPixel(p[FI_RGBA_RED], p[FI_RGBA_GREEN], p[FI_RGBA_BLUE],
                            line + x);
        }
    }
    return pix;
}

void copyResolution(FIBITMAP *from, FIBITMAP *to)
{
    FreeImage_SetDotsPerMeterX(to, FreeImage_GetDotsPerMeterX(from));
    FreeImage_SetDotsPerMeterY(to, FreeImage_GetDotsPerMeterY(from));
}

FIBITMAP *image24FromPix(PIX *pix)
{
    const int width = pixGetWidth(pix);
    const int height = pixGetHeight(pix);
    FIBITMAP *image = FreeImage_Allocate(width, height, 24);
    if (image == nullptr)
        return nullptr;
    for (int y = 0; y < height; ++y) {
        BYTE *row = FreeImage_GetScanLine(image, height - 1 - y);
        const l_uint32 *line = pixGetData(pix) + y * pixGetWpl(pix);
        for (int x = 0; x < width; ++x) {
            l_int32 red, green, blue;
            extractRGBValues(line[x], &red, &green, &blue);
            BYTE *p = row + 3 * x;
            p[FI_RGBA_RED] = static_cast<BYTE>(red);
            p[FI_RGBA_GREEN] = static_cast<BYTE>(green);
            p[FI_RGBA_BLUE] = static_cast<BYTE>(blue);
        }
    }
    return image;
}

// A 1-bit mask, 1 for ink, as a black-on-white 1-bit image: Leptonica's
// rows are FreeImage's bits in the same order, index 1 black.
FIBITMAP *bitonalFromMask(PIX *mask)
{
    const int width = pixGetWidth(mask);
    const int height = pixGetHeight(mask);
    FIBITMAP *image = FreeImage_Allocate(width, height, 1);
    if (image == nullptr)
        return nullptr;
    RGBQUAD *palette = FreeImage_GetPalette(image);
    palette[0] = RGBQUAD{255, 255, 255, 0};
    palette[1] = RGBQUAD{0, 0, 0, 0};
    const size_t bytes = (static_cast<size_t>(width) + 7) / 8;
    for (int y = 0; y < height; ++y) {
        BYTE *row = FreeImage_GetScanLine(image, height - 1 - y);
        const l_uint32 *line = pixGetData(mask) + y * pixGetWpl(mask);
        for (size_t i = 0; i < bytes; ++i)
            row[i] = static_cast<BYTE>(line[i / 4] >> (24 - 8 * (i % 4)));
        if (width % 8 != 0)
            row[bytes - 1] &= static_cast<BYTE>(0xff << (8 - width % 8));
    }
    return image;
}

struct InkColor {
    BYTE red, green, blue;
};

// An 8-bit image of palette indices as a FreeImage palette image.
FIBITMAP *paletteFromIndices(PIX *indices, const std::vector<InkColor> &colors)
{
    const int width = pixGetWidth(indices);
    const int height = pixGetHeight(indices);
    FIBITMAP *image = FreeImage_Allocate(width, height, 8);
    if (image == nullptr)
        return nullptr;
    RGBQUAD *palette = FreeImage_GetPalette(image);
    for (int i = 0; i < 256; ++i)
        palette[i] = RGBQUAD{255, 255, 255, 0};
    for (size_t i = 0; i < colors.size(); ++i)
        palette[i] = RGBQUAD{colors[i].blue, colors[i].green, colors[i].red, 0};
    for (int y = 0; y < height; ++y) {
        BYTE *row = FreeImage_GetScanLine(image, height - 1 - y);
        const l_uint32 *line = pixGetData(indices) + y * pixGetWpl(indices);
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<BYTE>(GET_DATA_BYTE(line, x));
    }
    return image;
}

FIBITMAP *blankMask(unsigned width, unsigned height)
{
    Pix empty(pixCreate(static_cast<int>(width), static_cast<int>(height), 1));
    return empty ? bitonalFromMask(empty.get()) : nullptr;
}

FIBITMAP *whiteImage24(unsigned width, unsigned height)
{
    FIBITMAP *image = FreeImage_Allocate(static_cast<int>(width),
                                         static_cast<int>(height), 24);
    if (image == nullptr)
        return nullptr;
    for (unsigned y = 0; y < height; ++y)
        memset(FreeImage_GetScanLine(image, y), 255, FreeImage_GetPitch(image));
    return image;
}

// ---- the page's outcome -----------------------------------------------------

SeparationFault finishPage(FIBITMAP *scan, FIBITMAP *foreground,
                           FIBITMAP *background, int inkColors,
                           KeptWhole keptWhole, SeparatedPage *page)
{
    if (foreground == nullptr || background == nullptr) {
        FreeImage_Unload(foreground);
        FreeImage_Unload(background);
        return SeparationFault::outOfMemory;
    }
    copyResolution(scan, foreground);
    copyResolution(scan, background);
    page->foreground = foreground;
    page->background = background;
    page->inkColors = inkColors;
    page->keptWhole = keptWhole;
    return SeparationFault::none;
}

// The whole scan as the background, behind no ink.
SeparationFault keepWhole(FIBITMAP *scan, FIBITMAP *scan24, KeptWhole why,
                          SeparatedPage *page)
{
    return finishPage(
        scan,
        blankMask(FreeImage_GetWidth(scan24), FreeImage_GetHeight(scan24)),
        FreeImage_Clone(scan24), 0, why, page);
}

// ---- the steps --------------------------------------------------------------

struct PageRules {
    int dpi;
    int width, height;
    float paper;
};

Pix sauvolaInk(PIX *luminance, const PageRules &rules)
{
    const int smallest = std::min(rules.width, rules.height);
    // Leptonica's window must fit the page and each tile.
    const int nx = std::max(1, rules.width / sauvolaTileSide);
    const int ny = std::max(1, rules.height / sauvolaTileSide);
    const int fit = std::min(
        {(smallest - 3) / 2 - 1, rules.width / nx - 4, rules.height / ny - 4});
    const int half =
        std::min(inchesToPixels(sauvolaHalfWindowInches, rules.dpi, 2), fit);
    PIX *ink = nullptr;
    if (half < 2 || pixSauvolaBinarizeTiled(luminance, half, sauvolaFactor, nx,
                                            ny, nullptr, &ink) != 0)
        return Pix();
    return Pix(ink);
}

// Removes from the mask each blob for which drop(box, blob) holds.
template <typename Rule> bool removeBlobs(PIX *mask, Rule drop)
{
    PIXA *blobsRaw = nullptr;
    Boxa boxes(pixConnComp(mask, &blobsRaw, 8));
    Pixa blobs(blobsRaw);
    if (!boxes || !blobs)
        return false;
    const int count = pixaGetCount(blobs.get());
    for (int i = 0; i < count; ++i) {
        l_int32 x, y, w, h;
        pixaGetBoxGeometry(blobs.get(), i, &x, &y, &w, &h);
        Pix blob(pixaGetPix(blobs.get(), i, L_CLONE));
        if (drop(x, y, w, h, blob.get()))
            pixRasterop(mask, x, y, w, h, PIX_NOT(PIX_SRC) & PIX_DST,
                        blob.get(), 0, 0);
    }
    return true;
}

bool touchesEdge(const PageRules &rules, int x, int y, int w, int h)
{
    return x == 0 || y == 0 || x + w == rules.width || y + h == rules.height;
}

// Areas too dark for paper and too wide for strokes, which are not large
// letters: photos, paintings, maps' fills, shaded boxes, dark margins.  A
// shadow over the paper (a book's gutter, a curled page) is as dark, but
// Leptonica's background normalization takes it away while the darker
// parts of a picture remain: only dark areas holding such a part are
// pictures.
Pix tonalPictures(PIX *luminance, const PageRules &rules)
{
    const int stroke = oddPixels(strokeInches, rules.dpi);
    const int level = static_cast<int>(rules.paper * pictureToneShare);
    Pix dark(pixThresholdToBinary(luminance, std::max(1, level)));
    Pix wide(dark ? pixOpenBrick(nullptr, dark.get(), stroke, stroke)
                  : nullptr);
    Pix flat(pixBackgroundNormSimple(luminance, nullptr, nullptr));
    if (!wide || !flat)
        return Pix();
    Pix darkOnFlat(pixThresholdToBinary(
        flat.get(), static_cast<int>(normalizedPaper * pictureToneShare)));
    Pix seeds(darkOnFlat
                  ? pixOpenBrick(nullptr, darkOnFlat.get(), stroke, stroke)
                  : nullptr);
    if (!seeds)
        return Pix();
    // A dark margin of the scan stays dark too, and would flood a shadow
    // that runs into it: no picture grows from the page's edge.
    Pix inner(pixRemoveBorderConnComps(seeds.get(), 8));
    if (!inner)
        return Pix();
    pixAnd(seeds.get(), inner.get(), wide.get());
    Pix seeded(pixSeedfillBinary(nullptr, seeds.get(), wide.get(), 8));
    if (!seeded)
        return seeded;
    const int side = inchesToPixels(pictureInches, rules.dpi, 1);
    Pix large(pixSelectBySize(seeded.get(), side, side, 8, L_SELECT_IF_BOTH,
                              L_SELECT_IF_GT, nullptr));
    if (!large)
        return large;
    const float solid = static_cast<float>(rules.paper * solidInkShare);
    const bool kept =
        removeBlobs(large.get(), [&](int x, int y, int w, int h, PIX *blob) {
            if (touchesEdge(rules, x, y, w, h))
                return false;
            l_float32 mean = 0;
            pixGetAverageMasked(luminance, blob, x, y, 1, L_MEAN_ABSVAL, &mean);
            return mean < solid;
        });
    return kept ? std::move(large) : Pix();
}

// Leptonica's halftone mask, on the ink brought to the resolution it is
// tuned for; none when the page is too small for it.
Pix halftonePictures(PIX *ink, const PageRules &rules)
{
    const float scale = static_cast<float>(halftoneDpi) / rules.dpi;
    Pix reduced(pixScale(ink, scale, scale));
    if (!reduced || pixGetWidth(reduced.get()) < halftoneMinSide ||
        pixGetHeight(reduced.get()) < halftoneMinSide)
        return Pix();
    l_int32 found = 0;
    Pix mask(pixGenerateHalftoneMask(reduced.get(), nullptr, &found, nullptr));
    if (!mask || !found)
        return Pix();
    return Pix(pixScaleToSize(mask.get(), rules.width, rules.height));
}

// The pictures' mask, whole: pieces joined, holes filled, grown a little.
Pix pictureMask(PIX *luminance, PIX *ink, const PageRules &rules)
{
    Pix tonal = tonalPictures(luminance, rules);
    if (!tonal)
        return tonal;
    Pix halftone = halftonePictures(ink, rules);
    if (halftone)
        pixOr(tonal.get(), tonal.get(), halftone.get());
    const int gap = oddPixels(pictureGapInches, rules.dpi);
    Pix joined(pixCloseSafeBrick(nullptr, tonal.get(), gap, gap));
    if (!joined)
        return joined;
    Pix holes(pixHolesByFilling(joined.get(), 4));
    if (holes)
        pixOr(joined.get(), joined.get(), holes.get());
    const int margin = oddPixels(pictureMarginInches, rules.dpi);
    return Pix(pixDilateBrick(nullptr, joined.get(), margin, margin));
}

// The ink of the page less what lies in or across pictures, scan borders
// and specks.
Pix pageInk(PIX *ink, PIX *pictures, const PageRules &rules)
{
    Pix touching(pixAnd(nullptr, ink, pictures));
    if (!touching)
        return touching;
    Pix inPictures(pixSeedfillBinary(nullptr, touching.get(), ink, 8));
    if (!inPictures)
        return inPictures;
    Pix text(pixSubtract(nullptr, ink, inPictures.get()));
    if (!text)
        return text;
    const int speck = inchesToPixels(speckInches, rules.dpi, 1);
    Pix clean(pixSelectBySize(text.get(), speck, speck, 8, L_SELECT_IF_EITHER,
                              L_SELECT_IF_GT, nullptr));
    if (!clean)
        return clean;
    const int border = inchesToPixels(borderBlobInches, rules.dpi, 1);
    const bool kept =
        removeBlobs(clean.get(), [&](int x, int y, int w, int h, PIX *) {
            return touchesEdge(rules, x, y, w, h) && (w > border || h > border);
        });
    return kept ? std::move(clean) : Pix();
}

// ---- the ink's colours ------------------------------------------------------

struct Blobs {
    Pixa masks;
    std::vector<InkColor> colors; // each blob's mean colour
    std::vector<int> entry;       // each blob's palette entry
};

// Each blob's colour is the mean of the scan under its core (the mask worn
// down by a pixel, where the stroke is not blended with the paper), or
// under the whole blob when it is too thin to have one.  The channels are
// taken apart once: Leptonica's colour mean takes them apart on each call.
bool measureBlobs(PIX *scan, PIX *ink, Blobs *blobs)
{
    PIXA *masksRaw = nullptr;
    Boxa boxes(pixConnComp(ink, &masksRaw, 8));
    blobs->masks.reset(masksRaw);
    Pix core(pixErodeBrick(nullptr, ink, 3, 3));
    Pix channels[3] = {Pix(pixGetRGBComponent(scan, COLOR_RED)),
                       Pix(pixGetRGBComponent(scan, COLOR_GREEN)),
                       Pix(pixGetRGBComponent(scan, COLOR_BLUE))};
    if (!boxes || !blobs->masks || !core || !channels[0] || !channels[1] ||
        !channels[2])
        return false;
    const int count = pixaGetCount(blobs->masks.get());
    blobs->colors.resize(count);
    for (int i = 0; i < count; ++i) {
        BOX *box = pixaGetBox(blobs->masks.get(), i, L_CLONE);
        l_int32 x, y, w, h;
        boxGetGeometry(box, &x, &y, &w, &h);
        Pix mask(pixaGetPix(blobs->masks.get(), i, L_CLONE));
        Pix inner(pixClipRectangle(core.get(), box, nullptr));
        boxDestroy(&box);
        l_int32 empty = 1;
        if (inner) {
            pixAnd(inner.get(), inner.get(), mask.get());
            pixZero(inner.get(), &empty);
        }
        PIX *under = empty ? mask.get() : inner.get();
        BYTE mean[3];
        for (int c = 0; c < 3; ++c) {
            l_float32 value = 0;
            pixGetAverageMasked(channels[c].get(), under, x, y, 1,
                                L_MEAN_ABSVAL, &value);
            mean[c] = static_cast<BYTE>(std::lround(value));
        }
        blobs->colors[i] = InkColor{mean[0], mean[1], mean[2]};
    }
    return true;
}

bool nearBlack(const InkColor &color)
{
    const int high = std::max({color.red, color.green, color.blue});
    const int low = std::min({color.red, color.green, color.blue});
    const float luminance =
        0.299f * color.red + 0.587f * color.green + 0.114f * color.blue;
    return high - low < blackChroma && luminance < blackLuminance;
}

// Pure white is the palette form's "no ink": an ink that light is kept a
// step off it.
InkColor offWhite(InkColor color)
{
    if (color.red == 255 && color.green == 255 && color.blue == 255)
        color.blue = 254;
    return color;
}

// The palette: white (no ink), black when a blob is, then the coloured
// blobs' colours brought to at most `room` by Leptonica's median cut over
// one pixel a blob.  Sets each blob's entry.
// The entries of the quantizer's map the blobs take most, at most room of
// them, in the map's order; ties go to the earlier entry.
std::vector<int> mostUsedEntries(PIXCMAP *map,
                                 const std::vector<l_uint32> &indexOf, int room)
{
    const int entries = pixcmapGetCount(map);
    std::vector<size_t> uses(static_cast<size_t>(entries), 0);
    for (const l_uint32 index : indexOf)
        if (static_cast<int>(index) < entries)
            ++uses[index];
    std::vector<int> order;
    for (int k = 0; k < entries; ++k)
        if (uses[static_cast<size_t>(k)] > 0)
            order.push_back(k);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return uses[static_cast<size_t>(a)] > uses[static_cast<size_t>(b)];
    });
    if (static_cast<int>(order.size()) > room)
        order.resize(static_cast<size_t>(room));
    std::sort(order.begin(), order.end());
    return order;
}

// Which of the kept entries lies nearest entry in colour.
int nearestKept(PIXCMAP *map, const std::vector<int> &kept, int entry)
{
    l_int32 red, green, blue;
    pixcmapGetColor(map, entry, &red, &green, &blue);
    int best = 0;
    long bestDistance = -1;
    for (size_t k = 0; k < kept.size(); ++k) {
        l_int32 r, g, b;
        pixcmapGetColor(map, kept[k], &r, &g, &b);
        const long distance = static_cast<long>(r - red) * (r - red) +
                              static_cast<long>(g - green) * (g - green) +
                              static_cast<long>(b - blue) * (b - blue);
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(k);
        }
    }
    return best;
}

// The inks of colored merged, the nearest two at a time, into at most
// room colours, each the mean of its inks: palette entries after those
// there, and each ink's entry.
void mergeInks(Blobs *blobs, const std::vector<int> &colored, int room,
               std::vector<InkColor> *palette)
{
    struct Cluster {
        long red, green, blue, inks;
        std::vector<int> members;
    };
    // Inks alike to the quantizer's precision are one colour to begin
    // with, as median cut would have them.
    std::vector<Cluster> clusters;
    std::vector<int> cellOf;
    const int shift = 8 - quantizerBits;
    for (const int i : colored) {
        const InkColor &c = blobs->colors[static_cast<size_t>(i)];
        const int cell = (c.red >> shift) << (2 * quantizerBits) |
                         (c.green >> shift) << quantizerBits | c.blue >> shift;
        const auto found = std::find(cellOf.begin(), cellOf.end(), cell);
        if (found == cellOf.end()) {
            cellOf.push_back(cell);
            clusters.push_back({c.red, c.green, c.blue, 1, {i}});
            continue;
        }
        Cluster &same = clusters[static_cast<size_t>(found - cellOf.begin())];
        same.red += c.red;
        same.green += c.green;
        same.blue += c.blue;
        ++same.inks;
        same.members.push_back(i);
    }
    const auto distance = [](const Cluster &a, const Cluster &b) {
        const double dr = static_cast<double>(a.red) / a.inks -
                          static_cast<double>(b.red) / b.inks;
        const double dg = static_cast<double>(a.green) / a.inks -
                          static_cast<double>(b.green) / b.inks;
        const double db = static_cast<double>(a.blue) / a.inks -
                          static_cast<double>(b.blue) / b.inks;
        return dr * dr + dg * dg + db * db;
    };
    while (clusters.size() > static_cast<size_t>(room)) {
        size_t keep = 0, merged = 1;
        double nearest = -1;
        for (size_t a = 0; a < clusters.size(); ++a)
            for (size_t b = a + 1; b < clusters.size(); ++b) {
                const double d = distance(clusters[a], clusters[b]);
                if (nearest < 0 || d < nearest) {
                    nearest = d;
                    keep = a;
                    merged = b;
                }
            }
        Cluster &into = clusters[keep];
        const Cluster &from = clusters[merged];
        into.red += from.red;
        into.green += from.green;
        into.blue += from.blue;
        into.inks += from.inks;
        into.members.insert(into.members.end(), from.members.begin(),
                            from.members.end());
        clusters.erase(clusters.begin() + static_cast<long>(merged));
    }
    for (const Cluster &cluster : clusters) {
        const int entry = static_cast<int>(palette->size());
        palette->push_back(offWhite(InkColor{
            static_cast<BYTE>((cluster.red + cluster.inks / 2) / cluster.inks),
            static_cast<BYTE>((cluster.green + cluster.inks / 2) /
                              cluster.inks),
            static_cast<BYTE>((cluster.blue + cluster.inks / 2) /
                              cluster.inks)}));
        for (const int i : cluster.members)
            blobs->entry[static_cast<size_t>(i)] = entry;
    }
}

bool choosePalette(Blobs *blobs, int room, std::vector<InkColor> *palette)
{
    const int count = static_cast<int>(blobs->colors.size());
    std::vector<int> colored;
    bool black = false;
    for (int i = 0; i < count; ++i) {
        if (room == 0 || nearBlack(blobs->colors[i]))
            black = true;
        else
            colored.push_back(i);
    }
    palette->assign(1, InkColor{255, 255, 255});
    const int blackEntry = black ? 1 : 0;
    if (black)
        palette->push_back(InkColor{0, 0, 0});
    blobs->entry.assign(count, blackEntry);
    if (colored.empty())
        return true;
    if (colored.size() <= mergedInkLimit && room > 1) {
        mergeInks(blobs, colored, room, palette);
        return true;
    }
    const int first = static_cast<int>(palette->size());
    Pix strip(pixCreate(static_cast<int>(colored.size()), 1, 32));
    if (!strip)
        return false;
    for (size_t j = 0; j < colored.size(); ++j) {
        const InkColor &c = blobs->colors[colored[j]];
        pixSetRGBPixel(strip.get(), static_cast<int>(j), 0, c.red, c.green,
                       c.blue);
    }
    if (room == 1) {
        l_float32 red, green, blue;
        pixGetAverageMaskedRGB(strip.get(), nullptr, 0, 0, 1, L_MEAN_ABSVAL,
                               &red, &green, &blue);
        palette->push_back(
            offWhite(InkColor{static_cast<BYTE>(std::lround(red)),
                              static_cast<BYTE>(std::lround(green)),
                              static_cast<BYTE>(std::lround(blue))}));
        for (int i : colored)
            blobs->entry[i] = first;
        return true;
    }
    Pix quantized(
        pixMedianCutQuantGeneral(strip.get(), 0, 8, room, quantizerBits, 1, 0));
    PIXCMAP *map = quantized ? pixGetColormap(quantized.get()) : nullptr;
    if (map == nullptr)
        return false;
    std::vector<l_uint32> indexOf(colored.size(), 0);
    for (size_t j = 0; j < colored.size(); ++j)
        pixGetPixel(quantized.get(), static_cast<int>(j), 0, &indexOf[j]);
    // The quantizer may give more entries than asked for, and entries no
    // blob takes: the ink keeps the room's most used, the others' blobs
    // going to the nearest kept.
    const std::vector<int> kept = mostUsedEntries(map, indexOf, room);
    std::vector<int> entryOf(static_cast<size_t>(pixcmapGetCount(map)), -1);
    for (size_t k = 0; k < kept.size(); ++k) {
        l_int32 red, green, blue;
        pixcmapGetColor(map, kept[k], &red, &green, &blue);
        palette->push_back(
            offWhite(InkColor{static_cast<BYTE>(red), static_cast<BYTE>(green),
                              static_cast<BYTE>(blue)}));
        entryOf[static_cast<size_t>(kept[k])] = first + static_cast<int>(k);
    }
    for (size_t j = 0; j < colored.size(); ++j) {
        const int index = static_cast<int>(indexOf[j]);
        blobs->entry[colored[j]] = entryOf[static_cast<size_t>(index)] >= 0
                                       ? entryOf[static_cast<size_t>(index)]
                                       : first + nearestKept(map, kept, index);
    }
    return true;
}

Pix paintIndices(const Blobs &blobs, const PageRules &rules)
{
    Pix indices(pixCreate(rules.width, rules.height, 8));
    if (!indices)
        return indices;
    for (size_t i = 0; i < blobs.entry.size(); ++i) {
        l_int32 x, y, w, h;
        pixaGetBoxGeometry(blobs.masks.get(), static_cast<int>(i), &x, &y, &w,
                           &h);
        Pix mask(pixaGetPix(blobs.masks.get(), static_cast<int>(i), L_CLONE));
        pixPaintThroughMask(indices.get(), mask.get(), x, y,
                            static_cast<l_uint32>(blobs.entry[i]));
    }
    return indices;
}

// ---- the background ---------------------------------------------------------

// The scan with the ink (a little wider than its mask) painted over with
// the paper around it: Leptonica's background map of the page, made with
// the ink masked out, filled from the paper beside it and smoothed over
// each inked region.
Pix paintedOut(PIX *scan, PIX *ink, const PageRules &rules)
{
    const int margin = 2 * inchesToPixels(paintMarginInches, rules.dpi, 1) + 1;
    Pix wide(pixDilateBrick(nullptr, ink, margin, margin));
    if (!wide)
        return wide;
    const int reduction =
        std::max(1, std::min(8, (rules.dpi + paperMapDpi / 2) / paperMapDpi));
    PIX *red = nullptr, *green = nullptr, *blue = nullptr;
    if (pixGetBackgroundRGBMapMorph(scan, wide.get(), reduction,
                                    paperClosingSide, &red, &green,
                                    &blue) != 0) {
        pixDestroy(&red);
        pixDestroy(&green);
        pixDestroy(&blue);
        return Pix();
    }
    Pix maps[3] = {Pix(red), Pix(green), Pix(blue)};
    BOX *page = boxCreate(0, 0, rules.width, rules.height);
    Pix full[3];
    for (int c = 0; c < 3; ++c) {
        Pix grown(pixScale(maps[c].get(), static_cast<float>(reduction),
                           static_cast<float>(reduction)));
        // The map is the page's size divided by the reduction and rounded,
        // so grown again it may fall a few pixels short of the page: it is
        // then stretched to the page's size.
        if (grown && (pixGetWidth(grown.get()) < rules.width ||
                      pixGetHeight(grown.get()) < rules.height))
            grown.reset(
                pixScaleToSize(maps[c].get(), rules.width, rules.height));
        if (grown)
            full[c].reset(pixClipRectangle(grown.get(), page, nullptr));
    }
    boxDestroy(&page);
    if (!full[0] || !full[1] || !full[2] ||
        pixGetWidth(full[0].get()) != rules.width ||
        pixGetHeight(full[0].get()) != rules.height)
        return Pix();
    Pix paper(pixCreateRGBImage(full[0].get(), full[1].get(), full[2].get()));
    Pix background(pixCopy(nullptr, scan));
    if (!paper || !background)
        return Pix();
    pixCombineMasked(background.get(), paper.get(), wide.get());
    return background;
}

// ---- the page ---------------------------------------------------------------

// A step of Leptonica's that refuses the page (a window or a map it cannot
// make of a page this narrow at this resolution) leaves the scan whole: a
// page that cannot be separated is still a page.
SeparationFault separateColorScan(FIBITMAP *scan, FIBITMAP *scan24,
                                  const SeparationSettings &settings,
                                  SeparatedPage *page)
{
    PageRules rules{};
    rules.dpi =
        std::min(maxSeparationDpi, std::max(minSeparationDpi, settings.dpi));
    rules.width = static_cast<int>(FreeImage_GetWidth(scan24));
    rules.height = static_cast<int>(FreeImage_GetHeight(scan24));
    Pix color = pixFromImage24(scan24);
    Pix luminance(color ? pixConvertRGBToLuminance(color.get()) : nullptr);
    if (!luminance)
        return SeparationFault::outOfMemory;
    l_float32 mean = 0;
    pixGetAverageMasked(luminance.get(), nullptr, 0, 0, 1, L_MEAN_ABSVAL,
                        &mean);
    if (mean < darkPageMean)
        return keepWhole(scan, scan24, KeptWhole::nearlyAllDark, page);
    l_uint32 paper = 255;
    pixGetRankValue(luminance.get(), 1, paperRank, &paper);
    rules.paper = static_cast<float>(paper);

    Pix raw = sauvolaInk(luminance.get(), rules);
    l_int32 marks = 0, rawPixels = 0;
    if (raw) {
        pixCountConnComp(raw.get(), 8, &marks);
        pixCountPixels(raw.get(), &rawPixels, nullptr);
    }
    const double squareInches = static_cast<double>(rules.width) *
                                rules.height / (rules.dpi * rules.dpi);
    if (marks > noiseBlobsPerSquareInch * squareInches ||
        rawPixels > noiseInkShare * rules.width * rules.height)
        return keepWhole(scan, scan24, KeptWhole::noise, page);
    Pix pictures(raw ? pictureMask(luminance.get(), raw.get(), rules)
                     : nullptr);
    Pix ink(pictures ? pageInk(raw.get(), pictures.get(), rules) : nullptr);
    if (!ink)
        return keepWhole(scan, scan24, KeptWhole::libraryRefused, page);
    l_int32 inkPixels = 0;
    pixCountPixels(ink.get(), &inkPixels, nullptr);
    const double area = static_cast<double>(rules.width) * rules.height;
    if (inkPixels == 0)
        return keepWhole(scan, scan24, KeptWhole::noInk, page);
    if (inkPixels > noiseInkShare * area)
        return keepWhole(scan, scan24, KeptWhole::inkLikePaper, page);

    Blobs blobs;
    if (!measureBlobs(color.get(), ink.get(), &blobs))
        return keepWhole(scan, scan24, KeptWhole::libraryRefused, page);
    std::vector<InkColor> palette;
    if (!choosePalette(&blobs, settings.inkColors - 1, &palette))
        return keepWhole(scan, scan24, KeptWhole::libraryRefused, page);

    Pix background = paintedOut(color.get(), ink.get(), rules);
    if (!background)
        return keepWhole(scan, scan24, KeptWhole::libraryRefused, page);
    // The bitonal form paints black: a page whose one ink is a colour (a
    // brown text, a red stamp alone) takes the palette form to keep it.
    const bool bitonal =
        palette.size() == 1 || (palette.size() == 2 && palette[1].red == 0 &&
                                palette[1].green == 0 && palette[1].blue == 0);
    FIBITMAP *foreground = nullptr;
    if (bitonal) {
        foreground = bitonalFromMask(ink.get());
    } else {
        Pix indices = paintIndices(blobs, rules);
        foreground =
            indices ? paletteFromIndices(indices.get(), palette) : nullptr;
    }
    return finishPage(scan, foreground, image24FromPix(background.get()),
                      static_cast<int>(palette.size()) - 1, KeptWhole::no,
                      page);
}

bool isBitonal(FIBITMAP *scan)
{
    return FreeImage_GetImageType(scan) == FIT_BITMAP &&
           FreeImage_GetBPP(scan) == 1;
}

// The scan as a plain 24-bit image, whatever its samples.
FIBITMAP *scanTo24(FIBITMAP *scan)
{
    if (FreeImage_GetImageType(scan) == FIT_BITMAP)
        return FreeImage_ConvertTo24Bits(scan);
    FIBITMAP *standard = FreeImage_ConvertToStandardType(scan, TRUE);
    if (standard == nullptr)
        return nullptr;
    FIBITMAP *converted = FreeImage_ConvertTo24Bits(standard);
    FreeImage_Unload(standard);
    return converted;
}

} // namespace

void quietSeparationLibrary()
{
    setMsgSeverity(L_SEVERITY_NONE);
}

int scanDpi(FIBITMAP *scan)
{
    const unsigned perMeter = FreeImage_GetDotsPerMeterX(scan);
    if (perMeter != unstatedDotsPerMeter && perMeter > 0) {
        const long dpi = std::lround(perMeter * 0.0254);
        return static_cast<int>(
            std::min<long>(maxSeparationDpi, std::max<long>(1, dpi)));
    }
    // No resolution stated: the scan is taken to be a page of the usual
    // height.
    const unsigned side =
        std::max(FreeImage_GetWidth(scan), FreeImage_GetHeight(scan));
    const long dpi = std::lround(side / usualPageInches);
    return static_cast<int>(std::min<long>(
        maxSeparationDpi, std::max<long>(minSeparationDpi, dpi)));
}

SeparationFault separationSettingsFault(const SeparationSettings &settings)
{
    if (settings.inkColors < minInkColors || settings.inkColors > maxInkColors)
        return SeparationFault::inkColorsOutOfRange;
    if (settings.dpi < 1)
        return SeparationFault::resolutionNotPositive;
    return SeparationFault::none;
}

SeparationFault separatePage(FIBITMAP *scan, const SeparationSettings &settings,
                             SeparatedPage *page)
{
    *page = SeparatedPage{};
    if (scan == nullptr || !FreeImage_HasPixels(scan))
        return SeparationFault::noPixels;
    const SeparationFault settingsFault = separationSettingsFault(settings);
    if (settingsFault != SeparationFault::none)
        return settingsFault;
    const unsigned width = FreeImage_GetWidth(scan);
    const unsigned height = FreeImage_GetHeight(scan);
    if (isBitonal(scan))
        return finishPage(scan, FreeImage_Clone(scan),
                          whiteImage24(width, height), 1, KeptWhole::no, page);
    FIBITMAP *scan24 = scanTo24(scan);
    if (scan24 == nullptr)
        return SeparationFault::pixelsUnreadable;
    SeparationFault fault;
    if (std::min(width, height) < static_cast<unsigned>(minSeparableSide))
        fault = keepWhole(scan, scan24, KeptWhole::tooSmall, page);
    else if (static_cast<long long>(width) * height > maxSeparablePixels)
        fault = keepWhole(scan, scan24, KeptWhole::tooLarge, page);
    else
        fault = separateColorScan(scan, scan24, settings, page);
    FreeImage_Unload(scan24);
    return fault;
}

void releaseSeparatedPage(SeparatedPage *page)
{
    FreeImage_Unload(page->foreground);
    FreeImage_Unload(page->background);
    page->foreground = nullptr;
    page->background = nullptr;
}
