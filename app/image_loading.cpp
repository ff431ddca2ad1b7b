#include "app/image_loading.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <tiffio.h>

void DLL_CALLCONV showLibraryMessage(FREE_IMAGE_FORMAT format,
                                     const char *message)
{
    const char *formatName = FreeImage_GetFormatFromFIF(format);
    printf("\n*** ");
    printf("%s Format\n", formatName != nullptr ? formatName : "(null)");
    fputs(message != nullptr ? message : "(null)", stdout);
    printf(" ***\n");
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

static FIBITMAP *loadImage(const char *name, int flags)
{
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name, 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(name);
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return nullptr;
    FIBITMAP *image = FreeImage_Load(format, name, flags);
    if (image == nullptr)
        printf("%s%s%s\n", "File \"", name, "\" not found.");
    return image;
}

int loadImages(const char *foregroundName, const char *backgroundName,
               int flags, FIBITMAP **foregroundOut, FIBITMAP **backgroundOut)
{
    *backgroundOut = nullptr;
    *foregroundOut = loadImage(foregroundName, flags);
    if (*foregroundOut == nullptr)
        return 0;
    *backgroundOut = loadImage(backgroundName, flags);
    return *backgroundOut != nullptr;
}
