// twoply: a foreground and a background image in, one separated file
// (output.sep) out, handed over to the DjVu encoder csepdjvu.
#include "app/foreground_paths.h"
#include "app/image_loading.h"
#include "launch/launch.h"
#include "separated/separated_file.h"

#include <climits>
#include <cstdio>
#include <cstring>

static const char usageText[] =
    "Usage : twoply <foreground file> <background file> "
    "[background downsample factor 1-12] [chunks string]\n";

constexpr int refusalStatus = -1;

// The factor is read as atoi reads it (leading blanks, a sign, digits up to
// the first non-digit, none giving 0), but without atoi's undefined overflow:
// anything beyond int's range is refused as out of range anyway.
static int parseFactor(const char *text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (value <= INT_MAX)
            value = value * 10 + (*text - '0');
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(negative ? -value : value);
}

static bool isQualityWord(const char *argument)
{
    return strcmp(argument, "-q") == 0;
}

// The length of the chunks string the arguments make, so that one too long
// for the encoder's command text is refused before anything is read.
static size_t chunksLengthOf(int argc, char **argv)
{
    if (argc > 5)
        return strlen(argv[4]) + 1 + strlen(argv[5]);
    if (argc == 5 && isQualityWord(argv[3]))
        return strlen("-q ") + strlen(argv[4]);
    return 0;
}

static void joinWords(const char *first, const char *second, char *out,
                      size_t size)
{
    snprintf(out, size, "%s %s", first, second);
}

static int releaseAndEnd(FIBITMAP *foreground, FIBITMAP *background, int status)
{
    FreeImage_Unload(foreground);
    FreeImage_Unload(background);
    return status;
}

// The optional arguments after the two files: a factor or "-q" and its
// text, then the chunks string.  False, after printing why, for a refusal.
static bool readOptions(int argc, char **argv, int *downsampleFactor,
                        char *chunksString, size_t chunksSize)
{
    if (argc >= 4) {
        if (isQualityWord(argv[3])) {
            if (argc < 5) {
                printf("%s", usageText);
                return false;
            }
            joinWords("-q", argv[4], chunksString, chunksSize);
        } else {
            *downsampleFactor = parseFactor(argv[3]);
            if (*downsampleFactor < 1 || *downsampleFactor > 12) {
                printf("%s\n", "Wrong background downsample factor - not in "
                               "range 1-12.");
                return false;
            }
        }
    }
    if (argc > 5)
        joinWords(argv[4], argv[5], chunksString, chunksSize);
    return true;
}

int main(int argc, char **argv)
{
    FreeImage_SetOutputMessage(showLibraryMessage);
    installTiffMessages();

    if (!fileExists("csepdjvu.exe")) {
        printf("%s\n", "File \"csepdjvu.exe\" not found.");
        return refusalStatus;
    }
    if (argc < 3) {
        printf("%s", usageText);
        return refusalStatus;
    }
    if (chunksLengthOf(argc, argv) > maxChunksLength) {
        printf("Chunks string too long - at most %zu characters.\n",
               maxChunksLength);
        return refusalStatus;
    }

    FIBITMAP *foreground = nullptr;
    FIBITMAP *background = nullptr;
    if (!loadImages(argv[1], argv[2], 0, &foreground, &background)) {
        if (foreground != nullptr)
            FreeImage_Unload(foreground);
        return 0;
    }

    char chunksString[255] = {};
    int downsampleFactor = 0;
    if (!readOptions(argc, argv, &downsampleFactor, chunksString,
                     sizeof chunksString))
        return releaseAndEnd(foreground, background, refusalStatus);
    return encodeForeground(foreground, background, downsampleFactor,
                            chunksString);
}
