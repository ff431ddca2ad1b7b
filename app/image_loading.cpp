#include "app/image_loading.h"
#include "app/declared_size.h"
#include "launch/crash_report.h"
#include "launch/launch.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <tiffio.h>

// While a file's declared size is read, the library's blocks are held
// back: the full load that follows says the same again, so they are shown
// only when the header cannot be read and no full load comes.  Blocks
// beyond the buffer are dropped.
constexpr size_t heldMessagesSize = 8192;
static struct {
    char text[heldMessagesSize];
    size_t length;
    bool holding;
} heldMessages;

static void holdText(const char *text)
{
    const size_t room = sizeof heldMessages.text - heldMessages.length;
    const size_t length = strnlen(text, room);
    memcpy(heldMessages.text + heldMessages.length, text, length);
    heldMessages.length += length;
}

static void showText(const char *text)
{
    if (heldMessages.holding)
        holdText(text);
    else
        fputs(text, stdout);
}

void DLL_CALLCONV showLibraryMessage(FREE_IMAGE_FORMAT format,
                                     const char *message)
{
    const char *formatName = FreeImage_GetFormatFromFIF(format);
    showText("\n*** ");
    showText(formatName != nullptr ? formatName : "(null)");
    showText(" Format\n");
    showText(message != nullptr ? message : "(null)");
    showText(" ***\n");
    // Out at once: a crash report written straight to the descriptor must
    // come after every block shown, never in place of one.  (Blocks held
    // during the header read are shown only if that read fails.)
    fflush(stdout);
}

static void holdLibraryMessages()
{
    heldMessages.length = 0;
    heldMessages.holding = true;
}

static void releaseLibraryMessages(bool show)
{
    heldMessages.holding = false;
    if (show)
        fwrite(heldMessages.text, 1, heldMessages.length, stdout);
    heldMessages.length = 0;
}

// The TIFF library reports every tag outside its own tables, and FreeImage
// asks it about many such tags while reading metadata of valid files.
static bool isUnknownTagNote(const char *text)
{
    return strstr(text, "unknown tag") != nullptr ||
           strstr(text, "Unknown field with tag") != nullptr;
}

static void showTiffMessage(const char *module, const char *format,
                            va_list arguments)
{
    char text[512];
    int length = 0;
    if (module != nullptr)
        length = snprintf(text, sizeof text, "%s: ", module);
    if (length < 0 || static_cast<size_t>(length) >= sizeof text)
        length = 0;
    vsnprintf(text + length, sizeof text - length, format, arguments);
    if (!isUnknownTagNote(text))
        showLibraryMessage(FIF_TIFF, text);
}

void installTiffMessages()
{
    TIFFSetWarningHandler(showTiffMessage);
    TIFFSetErrorHandler(showTiffMessage);
}

static void DLL_CALLCONV dropLibraryMessage(FREE_IMAGE_FORMAT, const char *)
{
}

static void dropTiffMessage(const char *, const char *, va_list)
{
}

void silenceLibraryMessages()
{
    FreeImage_SetOutputMessage(dropLibraryMessage);
    TIFFSetWarningHandler(dropTiffMessage);
    TIFFSetErrorHandler(dropTiffMessage);
}

enum ImageRole { foregroundRole, backgroundRole };

// True when the image's size is one the tool can hold and, for the
// foreground, one a DjVu page can carry; otherwise says so.
static bool sizeFits(const char *name, unsigned width, unsigned height,
                     ImageRole role)
{
    if (static_cast<unsigned long long>(width) * height > maxImagePixels) {
        printf("File \"%s\" is %u x %u pixels: more than the %llu pixels an "
               "image may have.\n",
               name, width, height, maxImagePixels);
        return false;
    }
    if (role == foregroundRole &&
        (width > maxPageSide || height > maxPageSide)) {
        printf("File \"%s\" is %u x %u pixels: a DjVu page is at most %u "
               "pixels wide and %u pixels tall.\n",
               name, width, height, maxPageSide, maxPageSide);
        return false;
    }
    return true;
}

static void sayUnreadable(const char *name)
{
    printf("File \"%s\" could not be read: it is damaged, or of a kind the "
           "image library cannot read.\n",
           name);
}

static bool imageSizeFits(const char *name, FIBITMAP *image, ImageRole role)
{
    return sizeFits(name, FreeImage_GetWidth(image), FreeImage_GetHeight(image),
                    role);
}

// The sizes a file of a format without a header-only load declares, read by
// our own reader where there is one; true when the full load may go ahead.
static bool sizesReadFit(const char *name, FREE_IMAGE_FORMAT format,
                         ImageRole role)
{
    FILE *file = fopen(name, "rb");
    if (file == nullptr) {
        sayUnreadable(name);
        return false;
    }
    DeclaredSizes sizes;
    const DeclaredSizeRead read = readDeclaredSizes(format, file, &sizes);
    fclose(file);
    if (read == fileUnreadable) {
        sayUnreadable(name);
        return false;
    }
    for (unsigned i = 0; i < sizes.count; ++i)
        if (!sizeFits(name, sizes.width[i], sizes.height[i], role))
            return false;
    return true; // otherwise checked once the pixels are in
}

// The size the file declares, read without its pixels; true when the full
// load may go ahead.
static bool declaredSizeFits(const char *name, FREE_IMAGE_FORMAT format,
                             int flags, ImageRole role)
{
    if (!FreeImage_FIFSupportsNoPixels(format))
        return sizesReadFit(name, format, role);
    holdLibraryMessages();
    FIBITMAP *header = FreeImage_Load(format, name, flags | FIF_LOAD_NOPIXELS);
    releaseLibraryMessages(header == nullptr);
    if (header == nullptr) {
        // A file whose header cannot be read has no pixels to load either.
        sayUnreadable(name);
        return false;
    }
    const bool fits = imageSizeFits(name, header, role);
    FreeImage_Unload(header);
    return fits;
}

static FIBITMAP *readImage(const char *name, ImageRole role, int flags)
{
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name, 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(name);
    if (format == FIF_UNKNOWN) {
        printf("File \"%s\" is not an image the image library can identify.\n",
               name);
        return nullptr;
    }
    if (!FreeImage_FIFSupportsReading(format)) {
        sayUnreadable(name);
        return nullptr;
    }
    if (role == foregroundRole && format == FIF_JPEG)
        flags |= JPEG_ACCURATE;
    if (!declaredSizeFits(name, format, flags, role))
        return nullptr;
    FIBITMAP *image = FreeImage_Load(format, name, flags);
    if (image == nullptr) {
        sayUnreadable(name);
        return nullptr;
    }
    if (!imageSizeFits(name, image, role)) {
        FreeImage_Unload(image);
        return nullptr;
    }
    return image;
}

static FIBITMAP *loadImage(const char *name, ImageRole role, int flags)
{
    if (!fileExists(name)) {
        printf("%s%s%s\n", "File \"", name, "\" not found.");
        return nullptr;
    }
    armCrashReport(name);
    FIBITMAP *image = readImage(name, role, flags);
    disarmCrashReport();
    return image;
}

int loadImages(const char *foregroundName, const char *backgroundName,
               int flags, FIBITMAP **foregroundOut, FIBITMAP **backgroundOut)
{
    *backgroundOut = nullptr;
    *foregroundOut = loadImage(foregroundName, foregroundRole, flags);
    if (*foregroundOut == nullptr)
        return 0;
    if (backgroundName == nullptr)
        return 1;
    *backgroundOut = loadImage(backgroundName, backgroundRole, flags);
    return *backgroundOut != nullptr;
}

// ---- pages of multi-page files
// ------------------------------------------------

// Page page of a multi-page file, loaded with flags; null when the file or
// the page cannot be read.  The page's own image is the library's until
// unlocked, so the caller gets a copy.
static FIBITMAP *lockedPageCopy(const char *name, int page, int flags)
{
    FIMULTIBITMAP *file =
        FreeImage_OpenMultiBitmap(FIF_TIFF, name, FALSE, TRUE, FALSE, flags);
    if (file == nullptr)
        return nullptr;
    FIBITMAP *copy = nullptr;
    if (page < FreeImage_GetPageCount(file)) {
        FIBITMAP *locked = FreeImage_LockPage(file, page);
        if (locked != nullptr) {
            copy = FreeImage_Clone(locked);
            FreeImage_UnlockPage(file, locked, FALSE);
        }
    }
    FreeImage_CloseMultiBitmap(file, 0);
    return copy;
}

static FIBITMAP *readImagePage(const char *name, ImageRole role, int page,
                               int flags)
{
    holdLibraryMessages();
    FIBITMAP *header = lockedPageCopy(name, page, flags | FIF_LOAD_NOPIXELS);
    releaseLibraryMessages(header == nullptr);
    if (header == nullptr) {
        sayUnreadable(name);
        return nullptr;
    }
    const bool fits = imageSizeFits(name, header, role);
    FreeImage_Unload(header);
    if (!fits)
        return nullptr;
    FIBITMAP *image = lockedPageCopy(name, page, flags);
    if (image == nullptr)
        sayUnreadable(name);
    return image;
}

static FIBITMAP *loadImagePage(const char *name, ImageRole role, int page,
                               int flags)
{
    if (page < 0)
        return loadImage(name, role, flags);
    if (!fileExists(name)) {
        printf("%s%s%s\n", "File \"", name, "\" not found.");
        return nullptr;
    }
    armCrashReport(name);
    FIBITMAP *image = readImagePage(name, role, page, flags);
    disarmCrashReport();
    return image;
}

int loadImagePages(const char *foregroundName, int foregroundPage,
                   const char *backgroundName, int backgroundPage, int flags,
                   FIBITMAP **foregroundOut, FIBITMAP **backgroundOut)
{
    *backgroundOut = nullptr;
    *foregroundOut =
        loadImagePage(foregroundName, foregroundRole, foregroundPage, flags);
    if (*foregroundOut == nullptr)
        return 0;
    if (backgroundName == nullptr)
        return 1;
    *backgroundOut =
        loadImagePage(backgroundName, backgroundRole, backgroundPage, flags);
    return *backgroundOut != nullptr;
}

static void noteHeader(FIBITMAP *header, ImageSurvey *survey)
{
    if (header == nullptr)
        return;
    survey->width = FreeImage_GetWidth(header);
    survey->height = FreeImage_GetHeight(header);
    survey->bitsPerPixel = FreeImage_GetBPP(header);
    survey->imageType = FreeImage_GetImageType(header);
    FreeImage_Unload(header);
}

ImageSurvey surveyImageFile(const char *name)
{
    ImageSurvey survey = {1, 0, 0, 0, FIT_UNKNOWN};
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name, 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(name);
    if (format == FIF_TIFF) {
        FIMULTIBITMAP *file = FreeImage_OpenMultiBitmap(
            FIF_TIFF, name, FALSE, TRUE, FALSE, FIF_LOAD_NOPIXELS);
        if (file == nullptr) {
            survey.pages = 0;
            return survey;
        }
        survey.pages = FreeImage_GetPageCount(file);
        FreeImage_CloseMultiBitmap(file, 0);
        noteHeader(lockedPageCopy(name, 0, FIF_LOAD_NOPIXELS), &survey);
    } else if (format != FIF_UNKNOWN && FreeImage_FIFSupportsNoPixels(format)) {
        noteHeader(FreeImage_Load(format, name, FIF_LOAD_NOPIXELS), &survey);
    }
    return survey;
}
