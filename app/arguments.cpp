#include "app/arguments.h"

#include <climits>
#include <cstring>

// The factor as atoi reads it (leading blanks, a sign, digits up to the
// first non-digit, none giving 0), without atoi's undefined overflow:
// values beyond int's range saturate, and are refused as out of range.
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

// "first second" into the chunks string; false when it would be longer
// than the command text can carry.
static bool joinWords(const char *first, const char *second, char *chunks)
{
    const size_t firstLength = strlen(first);
    const size_t secondLength = strlen(second);
    if (firstLength + 1 + secondLength > maxChunksLength)
        return false;
    memcpy(chunks, first, firstLength);
    chunks[firstLength] = ' ';
    memcpy(chunks + firstLength + 1, second, secondLength);
    chunks[firstLength + 1 + secondLength] = '\0';
    return true;
}

// The arguments after the two files: a factor, or "-q" and its text; then,
// with five or more, the fourth and fifth words as the chunks string, in
// place of whatever "-q" gave.  Words beyond the fifth are ignored.
void readArguments(int argc, char **argv, Arguments *arguments)
{
    *arguments = Arguments{};
    if (argc == 2 && strcmp(argv[1], "--help") == 0)
        arguments->question = questionHelp;
    if (argc == 2 && strcmp(argv[1], "--version") == 0)
        arguments->question = questionVersion;
    if (argc < 3) {
        arguments->refusal = refusalUsage;
        return;
    }
    arguments->foregroundName = argv[1];
    arguments->backgroundName = argv[2];
    const bool quality = argc >= 4 && strcmp(argv[3], "-q") == 0;
    bool fits = true;
    if (argc > 5)
        fits = joinWords(argv[4], argv[5], arguments->chunksString);
    else if (quality && argc == 5)
        fits = joinWords("-q", argv[4], arguments->chunksString);
    if (!fits) {
        arguments->refusal = refusalChunksTooLong;
        return;
    }
    if (quality && argc < 5) {
        arguments->refusal = refusalQualityText;
    } else if (argc >= 4 && !quality) {
        arguments->downsampleFactor = parseFactor(argv[3]);
        if (arguments->downsampleFactor < minDownsampleFactor ||
            arguments->downsampleFactor > maxDownsampleFactor)
            arguments->refusal = refusalFactor;
    }
}
