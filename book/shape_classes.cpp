#include "book/shape_classes.h"

#include <minidjvu/minidjvu.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <utility>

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

// A mask's shapes, as the library splits the rendered mask: the JB2 coder
// of the page may have cut them otherwise.
static mdjvu_image_t splitMask(const StoredMask &mask, char *why,
                               size_t whySize)
{
    FILE *stream =
        fmemopen(const_cast<char *>(mask.jb2.data()), mask.jb2.size(), "rb");
    if (stream == nullptr) {
        snprintf(why, whySize, "cannot read a mask in memory");
        return nullptr;
    }
    mdjvu_error_t error = nullptr;
    mdjvu_image_t stored = mdjvu_file_load_jb2(
        libraryFile(stream), static_cast<int32>(mask.jb2.size()), &error);
    fclose(stream);
    if (stored == nullptr) {
        snprintf(why, whySize, "a mask cannot be decoded: %s",
                 error != nullptr ? mdjvu_get_error_message(error) : "");
        return nullptr;
    }
    mdjvu_bitmap_t bitmap = mdjvu_render(stored);
    mdjvu_image_destroy(stored);
    if (bitmap == nullptr) {
        snprintf(why, whySize, "a mask cannot be drawn");
        return nullptr;
    }
    mdjvu_image_t shapes = mdjvu_split(bitmap, mask.dpi, nullptr);
    mdjvu_bitmap_destroy(bitmap);
    if (shapes == nullptr) {
        snprintf(why, whySize, "a mask cannot be split into shapes");
        return nullptr;
    }
    mdjvu_image_set_resolution(shapes, mask.dpi);
    return shapes;
}

// ---- shapes alike to the pixel --------------------------------------------

// Rendered text repeats each letter's bitmap exactly, a thousand times a
// page, and the library's classification compares every shape with every
// class: it is given one blit of each distinct bitmap of a page, and the
// copies are put back afterwards at their places, shifted as their original
// was.  That takes the classification from seconds to milliseconds a page
// and changes nothing the library decides.
using Place = std::pair<int32, int32>; // a blit's x and y

struct ShapeCopies {
    std::vector<int32> keptOf; // for every blit of the page: the kept blit
    std::vector<Place> places; // every blit's place, in the page's order
    std::vector<Place> kept;   // the kept blits' places, in their order
};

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

// A new image of the split one's distinct bitmaps, one blit each; the split
// image is released.  The splitter's flag of large shapes goes along (the
// classification reads it).
static mdjvu_image_t keepOneOfEachShape(mdjvu_image_t split,
                                        ShapeCopies *copies)
{
    mdjvu_image_t kept = mdjvu_image_create(mdjvu_image_get_width(split),
                                            mdjvu_image_get_height(split));
    mdjvu_image_set_resolution(kept, mdjvu_image_get_resolution(split));
    const bool big = mdjvu_image_has_suspiciously_big_flags(split) != 0;
    if (big)
        mdjvu_image_enable_suspiciously_big_flags(kept);
    std::unordered_map<std::string, int32> seen;
    for (int32 i = 0; i < mdjvu_image_get_blit_count(split); ++i) {
        mdjvu_bitmap_t bitmap = mdjvu_image_get_blit_bitmap(split, i);
        const Place place = {mdjvu_image_get_blit_x(split, i),
                             mdjvu_image_get_blit_y(split, i)};
        copies->places.push_back(place);
        const auto found = seen.emplace(bitmapKey(bitmap), 0);
        if (found.second) {
            mdjvu_bitmap_t copy = mdjvu_bitmap_clone(bitmap);
            mdjvu_image_add_bitmap(kept, copy);
            if (big)
                mdjvu_image_set_suspiciously_big_flag(
                    kept, copy,
                    mdjvu_image_get_suspiciously_big_flag(split, bitmap));
            found.first->second =
                mdjvu_image_add_blit(kept, place.first, place.second, copy);
            copies->kept.push_back(place);
        }
        copies->keptOf.push_back(found.first->second);
    }
    mdjvu_image_destroy(split);
    return kept;
}

// How far the library may move a blit it draws with another shape.
constexpr int32 maxShift = 16;

// Which blit of the encoded image each kept blit became: the one at its
// place, else the nearest one left within maxShift; false when one is
// missing.
static bool findKeptBlits(mdjvu_image_t image, const ShapeCopies &copies,
                          std::vector<int32> *now)
{
    const int32 count = mdjvu_image_get_blit_count(image);
    if (count != static_cast<int32>(copies.kept.size()))
        return false;
    std::map<Place, int32> byPlace;
    for (size_t j = 0; j < copies.kept.size(); ++j)
        byPlace.emplace(copies.kept[j], static_cast<int32>(j));
    now->assign(copies.kept.size(), -1);
    std::vector<int32> left;
    for (int32 k = 0; k < count; ++k) {
        const auto found = byPlace.find({mdjvu_image_get_blit_x(image, k),
                                         mdjvu_image_get_blit_y(image, k)});
        if (found != byPlace.end() && (*now)[found->second] < 0)
            (*now)[found->second] = k;
        else
            left.push_back(k);
    }
    for (size_t j = 0; j < copies.kept.size(); ++j) {
        if ((*now)[j] >= 0)
            continue;
        int32 best = -1;
        int32 bestDistance = maxShift + 1;
        for (int32 &k : left) {
            if (k < 0)
                continue;
            const int32 distance =
                std::max(std::abs(mdjvu_image_get_blit_x(image, k) -
                                  copies.kept[j].first),
                         std::abs(mdjvu_image_get_blit_y(image, k) -
                                  copies.kept[j].second));
            if (distance < bestDistance) {
                bestDistance = distance;
                best = k;
            }
        }
        if (best < 0)
            return false;
        (*now)[j] = best;
        *std::find(left.begin(), left.end(), best) = -1;
    }
    return true;
}

// Moves the blits so that blit i is order[i].
static void reorderBlits(mdjvu_image_t image, const std::vector<int32> &order)
{
    const size_t count = order.size();
    std::vector<int32> slotOf(count), blitAt(count);
    for (size_t i = 0; i < count; ++i)
        slotOf[i] = blitAt[i] = static_cast<int32>(i);
    for (size_t i = 0; i < count; ++i) {
        const int32 blit = order[i];
        const int32 slot = slotOf[static_cast<size_t>(blit)];
        if (slot == static_cast<int32>(i))
            continue;
        const int32 displaced = blitAt[i];
        mdjvu_image_exchange_blits(image, static_cast<int32>(i), slot);
        blitAt[i] = blit;
        slotOf[static_cast<size_t>(blit)] = static_cast<int32>(i);
        blitAt[static_cast<size_t>(slot)] = displaced;
        slotOf[static_cast<size_t>(displaced)] = slot;
    }
}

// The blits in reading order, as the library orders them itself: lines of
// blits whose boxes overlap from top to bottom, each from left to right.
// The coder places each blit from the one before, so the order is bytes.
static void putInReadingOrder(mdjvu_image_t image)
{
    struct Box {
        int32 x, y, bottom, blit;
    };
    std::vector<Box> boxes;
    for (int32 k = 0; k < mdjvu_image_get_blit_count(image); ++k) {
        const int32 y = mdjvu_image_get_blit_y(image, k);
        boxes.push_back(
            {mdjvu_image_get_blit_x(image, k), y,
             y + mdjvu_bitmap_get_height(mdjvu_image_get_blit_bitmap(image, k)),
             k});
    }
    std::sort(boxes.begin(), boxes.end(), [](const Box &a, const Box &b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    for (size_t start = 0; start < boxes.size();) {
        int32 bottom = boxes[start].bottom;
        size_t end = start + 1;
        for (; end < boxes.size() && boxes[end].y < bottom; ++end)
            bottom = std::max(bottom, boxes[end].bottom);
        std::sort(boxes.begin() + static_cast<long>(start),
                  boxes.begin() + static_cast<long>(end),
                  [](const Box &a, const Box &b) { return a.x < b.x; });
        start = end;
    }
    std::vector<int32> order;
    for (const Box &box : boxes)
        order.push_back(box.blit);
    reorderBlits(image, order);
}

// Puts every copy back beside its kept blit, shifted as that one was, and
// the blits in reading order; false when a kept blit cannot be found.
static bool restoreCopies(mdjvu_image_t image, const ShapeCopies &copies)
{
    std::vector<int32> now;
    if (!findKeptBlits(image, copies, &now))
        return false;
    for (size_t i = 0; i < copies.places.size(); ++i) {
        const size_t j = static_cast<size_t>(copies.keptOf[i]);
        if (copies.places[i] == copies.kept[j])
            continue;
        const int32 k = now[j];
        const int32 dx =
            mdjvu_image_get_blit_x(image, k) - copies.kept[j].first;
        const int32 dy =
            mdjvu_image_get_blit_y(image, k) - copies.kept[j].second;
        mdjvu_image_add_blit(image, copies.places[i].first + dx,
                             copies.places[i].second + dy,
                             mdjvu_image_get_blit_bitmap(image, k));
    }
    putInReadingOrder(image);
    return true;
}

// Faithful settings: no cleaning of specks, no smoothing, no averaging of a
// class into a shape none of its members has; the classes' closeness alone
// decides what changes.
static mdjvu_compression_options_t compressionOptions(int aggression, int pages)
{
    mdjvu_matcher_options_t matcher = mdjvu_matcher_options_create();
    // The library's default matcher faults on some masks; this one, which
    // its own encoder uses, does not.
    mdjvu_use_matcher_method(matcher, MDJVU_MATCHER_PITH_2);
    mdjvu_set_aggression(matcher, aggression);
    mdjvu_compression_options_t options = mdjvu_compression_options_create();
    mdjvu_set_matcher_options(options, matcher); // taken over
    mdjvu_set_clean(options, 0);
    mdjvu_set_verbose(options, 0);
    mdjvu_set_no_prototypes(options, 0);
    mdjvu_set_report(options, 0);
    mdjvu_set_averaging(options, 0);
    mdjvu_set_report_total_pages(options, pages);
    mdjvu_set_report_start_page(options, 1);
    return options;
}

static void destroyAll(std::vector<mdjvu_image_t> *images,
                       mdjvu_image_t dictionary)
{
    for (mdjvu_image_t image : *images)
        if (image != nullptr)
            mdjvu_image_destroy(image);
    images->clear();
    if (dictionary != nullptr)
        mdjvu_image_destroy(dictionary);
}

// Writes through the library into a temporary file and reads it back.
template <typename Save>
static bool savedBytes(Save save, std::string *bytes, char *why, size_t whySize)
{
    FILE *file = tmpfile();
    if (file == nullptr) {
        snprintf(why, whySize, "cannot create a temporary file");
        return false;
    }
    mdjvu_error_t error = nullptr;
    const bool saved = save(libraryFile(file), &error) != 0;
    const bool read = saved && readBack(file, bytes);
    fclose(file);
    if (!read)
        snprintf(why, whySize, "cannot encode the shapes: %s",
                 error != nullptr ? mdjvu_get_error_message(error)
                                  : "a temporary file failed");
    return read;
}

// Splits the masks, each reduced to one blit of each distinct shape when
// copies is given.  A mask without shapes is left out (the library's
// dictionary of a block comes out empty with one in it); members says
// which masks the images are.  False with why set when one cannot be read.
static bool splitMasks(const std::vector<StoredMask> &masks,
                       std::vector<ShapeCopies> *copies,
                       std::vector<mdjvu_image_t> *images,
                       std::vector<size_t> *members, char *why, size_t whySize)
{
    for (size_t i = 0; i < masks.size(); ++i) {
        mdjvu_image_t image = splitMask(masks[i], why, whySize);
        if (image == nullptr)
            return false;
        if (mdjvu_image_get_blit_count(image) == 0) {
            mdjvu_image_destroy(image);
            continue;
        }
        members->push_back(i);
        images->push_back(copies != nullptr
                              ? keepOneOfEachShape(image, &(*copies)[i])
                              : image);
    }
    return true;
}

// Classifies and shares the shapes of the images (at least one): the
// block's dictionary, or null for a block of one page.
static mdjvu_image_t compressShapes(std::vector<mdjvu_image_t> *images,
                                    int aggression)
{
    const int pages = static_cast<int>(images->size());
    mdjvu_compression_options_t options = compressionOptions(aggression, pages);
    mdjvu_image_t shared = nullptr;
    if (pages > 1)
        shared = mdjvu_compress_multipage(pages, images->data(), options);
    else
        mdjvu_compress_image((*images)[0], options);
    mdjvu_compression_options_destroy(options);
    return shared;
}

enum SharingOutcome { sharingDone, sharingUnread, sharingCopiesLost };

// The block's shapes shared, with the copies of each shape taken out of
// the classification when copies is given and put back afterwards.
static SharingOutcome shareBlockShapes(const std::vector<StoredMask> &masks,
                                       int aggression, bool takeCopiesOut,
                                       std::vector<mdjvu_image_t> *images,
                                       std::vector<size_t> *members,
                                       mdjvu_image_t *shared, char *why,
                                       size_t whySize)
{
    std::vector<ShapeCopies> copies(masks.size());
    if (!splitMasks(masks, takeCopiesOut ? &copies : nullptr, images, members,
                    why, whySize))
        return sharingUnread;
    *shared = images->empty() ? nullptr : compressShapes(images, aggression);
    for (size_t k = 0; takeCopiesOut && k < images->size(); ++k)
        if (!restoreCopies((*images)[k], copies[(*members)[k]]))
            return sharingCopiesLost;
    return sharingDone;
}

bool shareShapes(const std::vector<StoredMask> &masks, int aggression,
                 const std::string &dictionaryName,
                 std::vector<std::string> *encoded, std::string *dictionary,
                 char *why, size_t whySize)
{
    std::vector<mdjvu_image_t> images;
    std::vector<size_t> members;
    mdjvu_image_t shared = nullptr;
    SharingOutcome outcome = shareBlockShapes(masks, aggression, true, &images,
                                              &members, &shared, why, whySize);
    if (outcome == sharingCopiesLost) {
        // Classified whole instead, every copy with the rest.
        destroyAll(&images, shared);
        members.clear();
        shared = nullptr;
        outcome = shareBlockShapes(masks, aggression, false, &images, &members,
                                   &shared, why, whySize);
    }
    if (outcome != sharingDone) {
        destroyAll(&images, shared);
        return false;
    }

    dictionary->clear();
    bool written = shared == nullptr ||
                   savedBytes(
                       [&](mdjvu_file_t file, mdjvu_error_t *error) {
                           return mdjvu_file_save_djvu_dictionary(shared, file,
                                                                  0, error, 0);
                       },
                       dictionary, why, whySize);
    encoded->assign(masks.size(), std::string());
    for (size_t k = 0; written && k < images.size(); ++k)
        written = savedBytes(
            [&](mdjvu_file_t file, mdjvu_error_t *error) {
                return mdjvu_file_save_djvu_page(
                    images[k], file,
                    shared != nullptr ? dictionaryName.c_str() : nullptr, 0,
                    error, 0);
            },
            &(*encoded)[members[k]], why, whySize);
    destroyAll(&images, shared);
    return written;
}
