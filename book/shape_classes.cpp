#include "book/shape_classes.h"

#include <minidjvu/minidjvu.h>

#include <cstdio>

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

bool shareShapes(const std::vector<StoredMask> &masks, int aggression,
                 const std::string &dictionaryName,
                 std::vector<std::string> *encoded, std::string *dictionary,
                 char *why, size_t whySize)
{
    std::vector<mdjvu_image_t> images;
    for (const StoredMask &mask : masks) {
        images.push_back(splitMask(mask, why, whySize));
        if (images.back() == nullptr) {
            destroyAll(&images, nullptr);
            return false;
        }
    }
    const int pages = static_cast<int>(images.size());
    mdjvu_compression_options_t options = compressionOptions(aggression, pages);
    mdjvu_image_t shared = nullptr;
    if (pages > 1)
        shared = mdjvu_compress_multipage(pages, images.data(), options);
    else
        mdjvu_compress_image(images[0], options);
    mdjvu_compression_options_destroy(options);

    dictionary->clear();
    bool written = shared == nullptr ||
                   savedBytes(
                       [&](mdjvu_file_t file, mdjvu_error_t *error) {
                           return mdjvu_file_save_djvu_dictionary(shared, file,
                                                                  0, error, 0);
                       },
                       dictionary, why, whySize);
    encoded->assign(masks.size(), std::string());
    for (size_t i = 0; written && i < images.size(); ++i)
        written = savedBytes(
            [&](mdjvu_file_t file, mdjvu_error_t *error) {
                return mdjvu_file_save_djvu_page(
                    images[i], file,
                    shared != nullptr ? dictionaryName.c_str() : nullptr, 0,
                    error, 0);
            },
            &(*encoded)[i], why, whySize);
    destroyAll(&images, shared);
    return written;
}
