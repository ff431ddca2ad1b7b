// The encoder's command text: what twoply hands csepdjvu, built and split
// into words without touching the system, so that it can be tested alone.
#ifndef TWOPLY_LAUNCH_COMMAND_TEXT_H
#define TWOPLY_LAUNCH_COMMAND_TEXT_H

#include "separated/separated_name.h"

#include <cstddef>

// The page the encoder writes from output.sep, in the working directory; it
// cannot be changed from outside.
constexpr char encoderOutputName[] = "demo.djvu";

// The command text is a blank, the chunks string, a blank, the separated
// file, a blank and the page, in a buffer of this size (terminating zero
// included): the size the chunks string has always had to fit.
constexpr size_t commandTextSize = 255;
constexpr size_t commandTailLength =
    1 + (sizeof separatedFileName - 1) + 1 + (sizeof encoderOutputName - 1);
// The most of a chunks string that fits beside the two file names: 232.
constexpr size_t maxChunksLength = commandTextSize - 1 - 1 - commandTailLength;

// Builds the command text into text; false, with text empty, when the
// chunks string does not fit into size bytes.
bool buildCommandText(const char *chunksString, char *text, size_t size);

// The words of a command text, split at blanks and tabs; at most one word
// for every two characters of the text can occur.
constexpr int maxEncoderArguments = commandTextSize / 2 + 2;
struct EncoderArguments {
    char storage[commandTextSize];
    char *words[maxEncoderArguments + 1]; // null after the last word
    int count;
};
void splitCommandText(const char *text, EncoderArguments *arguments);

#endif
