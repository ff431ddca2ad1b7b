// POSIX hand-off: the encoder replaces the tool as its successor process.
#include "launch/launch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

bool fileExists(const char *name)
{
    return access(name, F_OK) == 0;
}

// The encoder takes its options before the separated files they apply to:
// options after output.sep would be kept for a next file that never comes,
// and the page would be encoded with the defaults.  So the chunks string
// goes first, then the two file names.
bool buildCommandText(const char *chunksString, char *text, size_t size)
{
    static const char head[] = " ";
    static const char tail[] = " output.sep demo.djvu";
    const size_t chunksLength = strlen(chunksString);
    if (size == 0)
        return false;
    text[0] = '\0';
    if (sizeof head - 1 + chunksLength + sizeof tail > size)
        return false;
    char *end = text;
    memcpy(end, head, sizeof head - 1);
    end += sizeof head - 1;
    memcpy(end, chunksString, chunksLength);
    end += chunksLength;
    memcpy(end, tail, sizeof tail);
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

// The program is taken relative to the working directory, never from the
// search path, with the first extension for which a file exists.
static const char *findEncoder()
{
    static const char *const candidates[] = {
        "./csepdjvu.com", "./csepdjvu.exe", "./csepdjvu.bat", "./csepdjvu.cmd"};
    for (const char *candidate : candidates)
        if (fileExists(candidate))
            return candidate;
    return nullptr;
}

int launchEncoder(const char *chunksString)
{
    char commandText[commandTextSize];
    if (!buildCommandText(chunksString, commandText, sizeof commandText)) {
        fprintf(stderr,
                "cannot start the encoder csepdjvu: the chunks string "
                "is longer than %zu characters\n",
                maxChunksLength);
        return -1;
    }
    const char *program = findEncoder();
    if (program == nullptr) {
        fprintf(stderr, "cannot start the encoder csepdjvu: no csepdjvu.com, "
                        "csepdjvu.exe, csepdjvu.bat or csepdjvu.cmd in the "
                        "working directory\n");
        return -1;
    }

    // argv[0] is the program; the command text supplies the rest.
    EncoderArguments arguments;
    splitCommandText(commandText, &arguments);
    char *argv[maxEncoderArguments + 2];
    argv[0] = const_cast<char *>(program);
    for (int i = 0; i <= arguments.count; ++i)
        argv[i + 1] = arguments.words[i];

    // The tool ends without exit processing once the encoder runs, so
    // everything it printed must be out of its buffers first.
    fflush(stdout);
    fflush(stderr);
    pid_t encoder;
    const int error =
        posix_spawn(&encoder, program, nullptr, nullptr, argv, environ);
    if (error != 0) {
        errno = error;
        fprintf(stderr, "cannot start the encoder %s: %s\n", program,
                strerror(error));
        return -1;
    }
    _exit(0);
}
