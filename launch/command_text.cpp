#include "launch/command_text.h"

#include <cstdio>
#include <cstring>

// The encoder takes its options before the separated files they apply to:
// options after output.sep would be kept for a next file that never comes,
// and the page would be encoded with the defaults.  So the chunks string
// goes first, then the two file names.
bool buildCommandText(const char *chunksString, const EncoderFiles &files,
                      char *text, size_t size)
{
    if (size == 0)
        return false;
    text[0] = '\0';
    const size_t tailLength =
        1 + strlen(files.separated) + 1 + strlen(files.page);
    if (1 + strlen(chunksString) + tailLength + 1 > size)
        return false;
    snprintf(text, size, " %s %s %s", chunksString, files.separated,
             files.page);
    return true;
}

static bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

void splitCommandText(const char *text, EncoderArguments *arguments)
{
    snprintf(arguments->storage, sizeof arguments->storage, "%s", text);
    arguments->count = 0;
    char *cursor = arguments->storage;
    while (*cursor != '\0' && arguments->count < maxEncoderArguments) {
        while (isBlank(*cursor))
            *cursor++ = '\0';
        if (*cursor == '\0')
            break;
        arguments->words[arguments->count++] = cursor;
        while (*cursor != '\0' && !isBlank(*cursor))
            ++cursor;
    }
    arguments->words[arguments->count] = nullptr;
}
