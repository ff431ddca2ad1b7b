#include "book/shapes/shape_classes.h"
#include "book/contract.h"

#include <minidjvu/minidjvu.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

// The library reads and writes through its own file type, which is the C
// library's FILE on this system.
static mdjvu_file_t libraryFile(FILE *file)
{
    return reinterpret_cast<mdjvu_file_t>(file);
}

// The whole of a temporary file, from its start.
static bool readBack(FILE *file, std::string *bytes)
{
    if (fflush(file) != 0 || fseek(file, 0, SEEK_END) != 0)
        return false;
    const long size = ftell(file);
    if (size < 0 || fseek(file, 0, SEEK_SET) != 0)
        return false;
    bytes->resize(static_cast<size_t>(size));
    return fread(&(*bytes)[0], 1, bytes->size(), file) == bytes->size();
}

static std::string libraryError(mdjvu_error_t error)
{
    return error != nullptr ? mdjvu_get_error_message(error) : "";
}

// The mask as the page's encoder cut it: its shapes, and its blits in the
// encoder's order.  Drawing the mask and cutting it again would lose both:
// the library's own cut makes a shape of every speck, and its order costs
// the position coder more; a page of text grew by half that way.
static mdjvu_image_t loadMask(const StoredMask &mask, std::string *why)
{
    FILE *stream =
        fmemopen(const_cast<char *>(mask.jb2.data()), mask.jb2.size(), "rb");
    if (stream == nullptr) {
        *why = maskNotOpenedInMemory;
        return nullptr;
    }
    mdjvu_error_t error = nullptr;
    mdjvu_image_t image = mdjvu_file_load_jb2(
        libraryFile(stream), static_cast<int32>(mask.jb2.size()), &error);
    fclose(stream);
    if (image == nullptr) {
        *why = worded(maskNotDecoded, libraryError(error).c_str());
        return nullptr;
    }
    mdjvu_image_set_resolution(image, mask.dpi);
    return image;
}

// The bitmap a blit draws.
static mdjvu_bitmap_t blitBitmap(mdjvu_image_t image, int32 blit)
{
    mdjvu_bitmap_t bitmap = mdjvu_image_get_blit_bitmap(image, blit);
    return mdjvu_image_has_bitmap(image, bitmap)
               ? mdjvu_image_get_substitution(image, bitmap)
               : bitmap;
}

static std::string bitmapKey(mdjvu_bitmap_t bitmap)
{
    const int32 width = mdjvu_bitmap_get_width(bitmap);
    const int32 height = mdjvu_bitmap_get_height(bitmap);
    const int32 rowBytes = mdjvu_bitmap_get_packed_row_size(bitmap);
    std::string key(reinterpret_cast<const char *>(&width), sizeof width);
    key.append(reinterpret_cast<const char *>(&height), sizeof height);
    for (int32 y = 0; y < height; ++y)
        key.append(reinterpret_cast<const char *>(
                       mdjvu_bitmap_access_packed_row(bitmap, y)),
                   static_cast<size_t>(rowBytes));
    return key;
}

// ---- the block's shapes and their classes ---------------------------------

// A shape of the block alike to the pixel wherever it is drawn, with the
// first bitmap that has it.
struct Shape {
    mdjvu_bitmap_t bitmap;
    size_t uses; // its blits in the block
    size_t shapeClass;
    // Where its class's bitmap is drawn, from where the shape was.
    int32 dx, dy;
};

struct ShapeClass {
    // What every shape of the class is drawn with: the shape's own bitmap
    // for a class of one, else the class's average (owned).
    mdjvu_bitmap_t drawn;
    bool owned;
    size_t pages;          // how many pages draw it
    size_t lastPage;       // the last page counted in pages
    mdjvu_bitmap_t shared; // its bitmap in the dictionary, or null
};

struct BlockShapes {
    std::vector<mdjvu_image_t> stored; // by mask; null: left as it was
    std::vector<std::vector<size_t>> shapeOfBlit; // by mask, by blit
    std::vector<Shape> shapes;                    // in order of first use
    std::vector<ShapeClass> classes;              // in order of first use
};

static size_t distinctBitmaps(mdjvu_image_t image)
{
    std::unordered_map<mdjvu_bitmap_t, bool> seen;
    for (int32 i = 0; i < mdjvu_image_get_blit_count(image); ++i)
        seen.emplace(blitBitmap(image, i), true);
    return seen.size();
}

// Loads the masks; a mask without shapes, or with more than the classifier
// takes, stays out of the block.  False when one cannot be read.
static bool loadBlock(const std::vector<StoredMask> &masks, BlockShapes *block,
                      std::vector<SharedMask> *shared, std::string *why)
{
    block->stored.assign(masks.size(), nullptr);
    block->shapeOfBlit.assign(masks.size(), {});
    for (size_t i = 0; i < masks.size(); ++i) {
        mdjvu_image_t image = loadMask(masks[i], why);
        if (image == nullptr)
            return false;
        const size_t distinct = distinctBitmaps(image);
        if (distinct == 0 || distinct > maxShapesToClassify) {
            if (distinct > 0)
                (*shared)[i].leftAlone = worded(tooManyShapesToClassify,
                                                distinct, maxShapesToClassify);
            mdjvu_image_destroy(image);
            continue;
        }
        block->stored[i] = image;
    }
    return true;
}

// Every blit's shape, shapes alike to the pixel counted once.
static void findShapes(BlockShapes *block)
{
    std::unordered_map<std::string, size_t> shapeOfKey;
    for (size_t page = 0; page < block->stored.size(); ++page) {
        mdjvu_image_t image = block->stored[page];
        if (image == nullptr)
            continue;
        std::unordered_map<mdjvu_bitmap_t, size_t> known;
        for (int32 i = 0; i < mdjvu_image_get_blit_count(image); ++i) {
            mdjvu_bitmap_t bitmap = blitBitmap(image, i);
            auto found = known.find(bitmap);
            if (found == known.end()) {
                const auto added =
                    shapeOfKey.emplace(bitmapKey(bitmap), block->shapes.size());
                if (added.second)
                    block->shapes.push_back({bitmap, 0, 0, 0, 0});
                found = known.emplace(bitmap, added.first->second).first;
            }
            ++block->shapes[found->second].uses;
            block->shapeOfBlit[page].push_back(found->second);
        }
    }
}

// Faithful settings: the matcher its own encoder uses (the library's
// default faults on some masks), as close as aggression says.
static mdjvu_matcher_options_t matcherOptions(int aggression)
{
    mdjvu_matcher_options_t matcher = mdjvu_matcher_options_create();
    mdjvu_use_matcher_method(matcher, MDJVU_MATCHER_PITH_2);
    mdjvu_set_aggression(matcher, aggression);
    return matcher;
}

static bool classifiable(mdjvu_bitmap_t bitmap)
{
    return static_cast<long>(mdjvu_bitmap_get_width(bitmap)) *
               mdjvu_bitmap_get_height(bitmap) <=
           maxClassifiedShapePixels;
}

static int pixelOf(mdjvu_bitmap_t bitmap, int32 x, int32 y)
{
    if (x < 0 || y < 0 || x >= mdjvu_bitmap_get_width(bitmap) ||
        y >= mdjvu_bitmap_get_height(bitmap))
        return 0;
    const unsigned char *row = mdjvu_bitmap_access_packed_row(bitmap, y);
    return row[x >> 3] >> (7 - (x & 7)) & 1;
}

static void setPixel(mdjvu_bitmap_t bitmap, int32 x, int32 y)
{
    unsigned char *row = mdjvu_bitmap_access_packed_row(bitmap, y);
    row[x >> 3] = static_cast<unsigned char>(row[x >> 3] | 0x80 >> (x & 7));
}

static long inkOf(mdjvu_bitmap_t bitmap)
{
    long ink = 0;
    for (int32 y = 0; y < mdjvu_bitmap_get_height(bitmap); ++y)
        for (int32 x = 0; x < mdjvu_bitmap_get_width(bitmap); ++x)
            ink += pixelOf(bitmap, x, y);
    return ink;
}

// The pixels that change when shape is drawn with drawn, whose left and
// top edges fall at dx, dy of the shape's.
static long pixelsChanged(mdjvu_bitmap_t shape, mdjvu_bitmap_t drawn, int32 dx,
                          int32 dy)
{
    const int32 width = mdjvu_bitmap_get_width(shape);
    const int32 height = mdjvu_bitmap_get_height(shape);
    const int32 right = std::max(width, dx + mdjvu_bitmap_get_width(drawn));
    const int32 bottom = std::max(height, dy + mdjvu_bitmap_get_height(drawn));
    long changed = 0;
    for (int32 y = std::min(0, dy); y < bottom; ++y)
        for (int32 x = std::min(0, dx); x < right; ++x)
            changed += pixelOf(shape, x, y) != pixelOf(drawn, x - dx, y - dy);
    return changed;
}

// A class's shape may change a member by at most this many thousandths of
// its ink for each step of aggression: 20% at the default, where scanned
// letters differ from their class's average by their ragged edges.  The
// matcher judges shapes by their strokes and takes two letters whose bars
// lie a few rows apart for one; this keeps what a class changes within
// what the setting says.
constexpr long changePerAggression = 2;

static bool closeEnough(const Shape &shape, mdjvu_bitmap_t drawn,
                        int aggression)
{
    return pixelsChanged(shape.bitmap, drawn, shape.dx, shape.dy) * 1000 <=
           inkOf(shape.bitmap) * changePerAggression * aggression;
}

// The members' shape as most of their blits have it: the members centred
// on one another (as the coder centres a shape on the one it refines), a
// pixel set where more than half of the blits have it, cut to its ink.
// Each member's dx, dy say where the result lies from it.  Null when no
// pixel is set by most.
static mdjvu_bitmap_t averageShape(std::vector<Shape> *shapes,
                                   const std::vector<size_t> &members)
{
    int32 width = 0, height = 0;
    size_t weight = 0;
    for (const size_t m : members) {
        width = std::max(width, mdjvu_bitmap_get_width((*shapes)[m].bitmap));
        height = std::max(height, mdjvu_bitmap_get_height((*shapes)[m].bitmap));
        weight += (*shapes)[m].uses;
    }
    std::vector<size_t> votes(static_cast<size_t>(width) *
                              static_cast<size_t>(height));
    const auto offsetX = [&](mdjvu_bitmap_t bitmap) {
        const int32 w = mdjvu_bitmap_get_width(bitmap);
        return (width - width / 2) - (w - w / 2);
    };
    const auto offsetY = [&](mdjvu_bitmap_t bitmap) {
        return height / 2 - mdjvu_bitmap_get_height(bitmap) / 2;
    };
    for (const size_t m : members) {
        mdjvu_bitmap_t bitmap = (*shapes)[m].bitmap;
        const int32 ox = offsetX(bitmap), oy = offsetY(bitmap);
        for (int32 y = 0; y < mdjvu_bitmap_get_height(bitmap); ++y)
            for (int32 x = 0; x < mdjvu_bitmap_get_width(bitmap); ++x)
                if (pixelOf(bitmap, x, y))
                    votes[static_cast<size_t>(y + oy) *
                              static_cast<size_t>(width) +
                          static_cast<size_t>(x + ox)] += (*shapes)[m].uses;
    }
    int32 left = width, top = height, right = -1, bottom = -1;
    for (int32 y = 0; y < height; ++y)
        for (int32 x = 0; x < width; ++x)
            if (2 * votes[static_cast<size_t>(y) * static_cast<size_t>(width) +
                          static_cast<size_t>(x)] >
                weight) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return nullptr;
    mdjvu_bitmap_t average =
        mdjvu_bitmap_create(right - left + 1, bottom - top + 1);
    mdjvu_bitmap_clear(average);
    for (int32 y = top; y <= bottom; ++y)
        for (int32 x = left; x <= right; ++x)
            if (2 * votes[static_cast<size_t>(y) * static_cast<size_t>(width) +
                          static_cast<size_t>(x)] >
                weight)
                setPixel(average, x - left, y - top);
    for (const size_t m : members) {
        Shape &shape = (*shapes)[m];
        shape.dx = left - offsetX(shape.bitmap);
        shape.dy = top - offsetY(shape.bitmap);
    }
    return average;
}

static size_t addClass(BlockShapes *block, mdjvu_bitmap_t drawn, bool owned)
{
    block->classes.push_back({drawn, owned, 0, 0, nullptr});
    return block->classes.size() - 1;
}

// A group the matcher found: drawn with its members' average, less the
// members the average lies too far from, which keep classes of their own.
static void settleGroup(BlockShapes *block, std::vector<size_t> members,
                        int aggression)
{
    for (int round = 0; round < 2 && members.size() > 1; ++round) {
        mdjvu_bitmap_t average = averageShape(&block->shapes, members);
        std::vector<size_t> close;
        for (const size_t m : members)
            if (average != nullptr &&
                closeEnough(block->shapes[m], average, aggression))
                close.push_back(m);
        if (close.size() == members.size() || round == 1) {
            if (close.size() == members.size()) {
                const size_t drawn = addClass(block, average, true);
                for (const size_t m : members)
                    block->shapes[m].shapeClass = drawn;
                return;
            }
        }
        if (average != nullptr)
            mdjvu_bitmap_destroy(average);
        // The far ones go; the rest are averaged again without them.
        for (const size_t m : members)
            if (std::find(close.begin(), close.end(), m) == close.end()) {
                Shape &shape = block->shapes[m];
                shape.dx = shape.dy = 0;
                shape.shapeClass = addClass(block, shape.bitmap, false);
            }
        members = close;
    }
    for (const size_t m : members) {
        Shape &shape = block->shapes[m];
        shape.dx = shape.dy = 0;
        shape.shapeClass = addClass(block, shape.bitmap, false);
    }
}

// The matcher takes for one shape only shapes within a tenth of its width
// and height; a shape is compared with the groups whose first shape lies
// within this share of its size (and two pixels), not with every group.
constexpr int32 sizeReachPercent = 15;

static int32 reach(int32 size)
{
    return std::max<int32>(2, size * sizeReachPercent / 100);
}

static uint64_t sizeKey(int32 width, int32 height)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32 |
           static_cast<uint32_t>(height);
}

// The matcher's groups: each shape joins the first group, in the order
// they were found, whose first shape the matcher takes for it, else starts
// one.  A shape the matcher is not given is a group of its own.
static std::vector<std::vector<size_t>>
groupShapes(const std::vector<Shape> &shapes, int aggression, int dpi)
{
    mdjvu_matcher_options_t matcher = matcherOptions(aggression);
    std::vector<mdjvu_pattern_t> firsts; // by group, null when unmatched
    std::vector<std::vector<size_t>> groups;
    std::unordered_map<uint64_t, std::vector<size_t>> groupsOfSize;
    for (size_t i = 0; i < shapes.size(); ++i) {
        mdjvu_bitmap_t bitmap = shapes[i].bitmap;
        if (!classifiable(bitmap)) {
            groups.push_back({i});
            firsts.push_back(nullptr);
            continue;
        }
        mdjvu_pattern_t pattern = mdjvu_pattern_create(matcher, bitmap);
        const int32 width = mdjvu_bitmap_get_width(bitmap);
        const int32 height = mdjvu_bitmap_get_height(bitmap);
        size_t joined = groups.size();
        for (int32 w = width - reach(width);
             w <= width + reach(width) && joined == groups.size(); ++w)
            for (int32 h = height - reach(height);
                 h <= height + reach(height) && joined == groups.size(); ++h) {
                const auto found = groupsOfSize.find(sizeKey(w, h));
                if (found == groupsOfSize.end())
                    continue;
                for (const size_t group : found->second)
                    if (mdjvu_match_patterns(pattern, firsts[group], dpi,
                                             matcher) == 1) {
                        joined = group;
                        break;
                    }
            }
        if (joined < groups.size()) {
            groups[joined].push_back(i);
            mdjvu_pattern_destroy(pattern);
            continue;
        }
        groupsOfSize[sizeKey(width, height)].push_back(groups.size());
        groups.push_back({i});
        firsts.push_back(pattern);
    }
    for (mdjvu_pattern_t pattern : firsts)
        if (pattern != nullptr)
            mdjvu_pattern_destroy(pattern);
    mdjvu_matcher_options_destroy(matcher);
    return groups;
}

// Puts the shapes in classes: the matcher's groups, each drawn with its
// members' average, and a class of its own for every shape the matcher
// was not given or that lies too far from its group's average.  The
// classes come in the order of their first shape, which is the order they
// are coded in.
static void classifyShapes(BlockShapes *block, int aggression, int dpi)
{
    for (const std::vector<size_t> &group :
         groupShapes(block->shapes, aggression, dpi))
        settleGroup(block, group, aggression);
}

static void countPagesOfClasses(BlockShapes *block)
{
    for (size_t page = 0; page < block->shapeOfBlit.size(); ++page)
        for (const size_t shape : block->shapeOfBlit[page]) {
            ShapeClass &shapeClass =
                block->classes[block->shapes[shape].shapeClass];
            if (shapeClass.pages == 0 || shapeClass.lastPage != page) {
                ++shapeClass.pages;
                shapeClass.lastPage = page;
            }
        }
}

// ---- the images written ----------------------------------------------------

// The classes drawn on more than one page, in order of first use, which is
// the order the dictionary's shapes are coded and numbered in.
static mdjvu_image_t makeDictionary(BlockShapes *block)
{
    mdjvu_image_t dictionary = nullptr;
    for (ShapeClass &shapeClass : block->classes) {
        if (shapeClass.pages < 2)
            continue;
        if (dictionary == nullptr)
            dictionary = mdjvu_image_create(0, 0);
        shapeClass.shared = mdjvu_bitmap_clone(shapeClass.drawn);
        mdjvu_image_add_bitmap(dictionary, shapeClass.shared);
    }
    return dictionary;
}

// The page drawn again with every shape's class, each blit in the order
// it had, the class's shape where its average lies over the shape.  The page's
// own bitmaps come in the order of their first blit: the coder refines a
// shape only from one coded before it.
static mdjvu_image_t redrawPage(BlockShapes *block, size_t page,
                                mdjvu_image_t dictionary)
{
    mdjvu_image_t stored = block->stored[page];
    mdjvu_image_t image = mdjvu_image_create(mdjvu_image_get_width(stored),
                                             mdjvu_image_get_height(stored));
    mdjvu_image_set_resolution(image, mdjvu_image_get_resolution(stored));
    if (dictionary != nullptr)
        mdjvu_image_set_dictionary(image, dictionary);
    std::unordered_map<size_t, mdjvu_bitmap_t> own; // by class
    for (int32 i = 0; i < mdjvu_image_get_blit_count(stored); ++i) {
        const Shape &shape = block->shapes[block->shapeOfBlit[page][i]];
        const ShapeClass &shapeClass = block->classes[shape.shapeClass];
        mdjvu_bitmap_t drawn = shapeClass.shared;
        if (drawn == nullptr) {
            auto found = own.find(shape.shapeClass);
            if (found == own.end()) {
                mdjvu_bitmap_t copy = mdjvu_bitmap_clone(shapeClass.drawn);
                mdjvu_image_add_bitmap(image, copy);
                found = own.emplace(shape.shapeClass, copy).first;
            }
            drawn = found->second;
        }
        mdjvu_image_add_blit(
            image, mdjvu_image_get_blit_x(stored, i) + shape.dx,
            mdjvu_image_get_blit_y(stored, i) + shape.dy, drawn);
    }
    return image;
}

static void noReport(void *, int)
{
}

// The shapes each one is coded as a refinement of: one of the dictionary
// or one the page coded before it.
static void findPrototypes(mdjvu_image_t dictionary,
                           std::vector<mdjvu_image_t> *pages)
{
    if (pages->empty())
        return;
    if (dictionary != nullptr) {
        mdjvu_multipage_find_prototypes(dictionary,
                                        static_cast<int32>(pages->size()),
                                        pages->data(), noReport, nullptr);
        return;
    }
    for (mdjvu_image_t page : *pages)
        mdjvu_find_prototypes(page);
}

// Writes through the library into a temporary file and reads it back.
template <typename Save>
static bool savedBytes(Save save, std::string *bytes, std::string *why)
{
    FILE *file = tmpfile();
    if (file == nullptr) {
        *why = shapesTemporaryNotMade;
        return false;
    }
    mdjvu_error_t error = nullptr;
    const bool saved = save(libraryFile(file), &error) != 0;
    const bool read = saved && readBack(file, bytes);
    fclose(file);
    if (!read)
        *why = worded(shapesNotEncoded, error != nullptr
                                            ? libraryError(error).c_str()
                                            : shapesTemporaryFailed);
    return read;
}

// Drops the shapes an image's shapes would be refined from: each is then
// coded on its own.
static void dropPrototypes(mdjvu_image_t image)
{
    mdjvu_image_disable_prototypes(image);
    mdjvu_image_enable_prototypes(image);
}

// The image written twice, its shapes refined from the prototypes found and
// each coded on its own, and the smaller kept: refining a letter from a
// like one saves a third of its bytes, refining the specks of a dithered
// picture from one another costs more than it saves.  Coding a shape
// either way numbers it the same, so a dictionary of either form serves
// the pages.
template <typename Save>
static bool savedSmaller(mdjvu_image_t image, Save save, std::string *bytes,
                         std::string *why)
{
    std::string plain;
    if (!savedBytes(save, bytes, why))
        return false;
    dropPrototypes(image);
    if (!savedBytes(save, &plain, why))
        return false;
    if (plain.size() < bytes->size())
        bytes->swap(plain);
    return true;
}

// The dictionary first: writing it numbers its shapes, which the pages'
// data refers to.
static bool
saveBlock(mdjvu_image_t dictionary, const std::vector<mdjvu_image_t> &pages,
          const std::vector<size_t> &members, const std::string &dictionaryName,
          std::vector<SharedMask> *shared, std::string *bytes, std::string *why)
{
    bytes->clear();
    if (dictionary != nullptr) {
        mdjvu_find_prototypes(dictionary);
        if (!savedSmaller(
                dictionary,
                [&](mdjvu_file_t file, mdjvu_error_t *error) {
                    return mdjvu_file_save_djvu_dictionary(dictionary, file, 0,
                                                           error, 0);
                },
                bytes, why))
            return false;
    }
    for (size_t k = 0; k < pages.size(); ++k)
        if (!savedSmaller(
                pages[k],
                [&](mdjvu_file_t file, mdjvu_error_t *error) {
                    return mdjvu_file_save_djvu_page(
                        pages[k], file,
                        dictionary != nullptr ? dictionaryName.c_str()
                                              : nullptr,
                        0, error, 0);
                },
                &(*shared)[members[k]].file, why))
            return false;
    return true;
}

static void releaseBlock(BlockShapes *block, std::vector<mdjvu_image_t> *pages,
                         mdjvu_image_t dictionary)
{
    for (const ShapeClass &shapeClass : block->classes)
        if (shapeClass.owned)
            mdjvu_bitmap_destroy(shapeClass.drawn);
    for (mdjvu_image_t image : block->stored)
        if (image != nullptr)
            mdjvu_image_destroy(image);
    for (mdjvu_image_t image : *pages)
        mdjvu_image_destroy(image);
    if (dictionary != nullptr)
        mdjvu_image_destroy(dictionary);
}

bool shareShapes(const std::vector<StoredMask> &masks, int aggression,
                 const std::string &dictionaryName,
                 std::vector<SharedMask> *shared, std::string *dictionary,
                 std::string *why)
{
    shared->assign(masks.size(), SharedMask());
    dictionary->clear();
    BlockShapes block;
    std::vector<mdjvu_image_t> pages;
    std::vector<size_t> members; // which mask each of pages is
    if (!loadBlock(masks, &block, shared, why)) {
        releaseBlock(&block, &pages, nullptr);
        return false;
    }
    findShapes(&block);
    int dpi = 0;
    for (size_t i = 0; i < masks.size() && dpi == 0; ++i)
        if (block.stored[i] != nullptr)
            dpi = masks[i].dpi;
    classifyShapes(&block, aggression, dpi);
    countPagesOfClasses(&block);
    mdjvu_image_t shapes = makeDictionary(&block);
    for (size_t i = 0; i < masks.size(); ++i)
        if (block.stored[i] != nullptr) {
            pages.push_back(redrawPage(&block, i, shapes));
            members.push_back(i);
        }
    findPrototypes(shapes, &pages);
    const bool saved = saveBlock(shapes, pages, members, dictionaryName, shared,
                                 dictionary, why);
    releaseBlock(&block, &pages, shapes);
    return saved;
}
