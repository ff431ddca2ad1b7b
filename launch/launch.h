// The hand-off to the DjVu encoder and the file tests that go with it: the
// only code of twoply that knows how the operating system starts a process.
#ifndef TWOPLY_LAUNCH_LAUNCH_H
#define TWOPLY_LAUNCH_LAUNCH_H

#include <cstddef>

// The encoder's command text: a blank, the chunks string and
// " output.sep demo.djvu" in a buffer of this size, terminating zero
// included.
constexpr size_t commandTextSize = 255;
// The most of a chunks string that fits beside the two file names.
constexpr size_t maxChunksLength = commandTextSize - 1 - 1 - 21;

// True when a file of that name exists relative to the working directory.
bool fileExists(const char *name);

// Builds the command text into text; false, with text untouched beyond
// its first byte, when the chunks string does not fit.
bool buildCommandText(const char *chunksString, char *text, size_t size);

// The encoder's arguments, split from the command text at blanks.
constexpr int maxEncoderArguments = commandTextSize / 2 + 2;
struct EncoderArguments {
    char storage[commandTextSize];
    char *words[maxEncoderArguments + 1];
    int count;
};
void splitCommandText(const char *text, EncoderArguments *arguments);

// Starts ./csepdjvu (the first of .com, .exe, .bat, .cmd that exists) on
// output.sep with the chunks string, and ends the tool with status 0 without
// waiting.  Returns -1, after saying why on standard error, only when the
// encoder could not be started.
int launchEncoder(const char *chunksString);

#endif
