// The encoder's command text: what twoply hands csepdjvu, built and split
// into words without touching the system, so that it can be tested alone.
#ifndef TWOPLY_LAUNCH_COMMAND_TEXT_H
#define TWOPLY_LAUNCH_COMMAND_TEXT_H

#include <cstddef>

// The two files the encoder is given, both in the working directory: the
// separated file it reads and the page it writes.  The driver names them.
struct EncoderFiles {
    const char *separated;
    const char *page;
};

// The command text is a blank, the chunks string, a blank, the separated
// file, a blank and the page, in a buffer of this size (terminating zero
// included): the size the chunks string has always had to fit.
constexpr size_t commandTextSize = 255;

// The most of a chunks string that fits a command text beside files whose
// names are that long: the text less its terminating zero, the blank before
// the chunks string and the blanks and names after it.
constexpr size_t chunksRoomBeside(size_t separatedLength, size_t pageLength)
{
    return commandTextSize - 1 - 1 - (1 + separatedLength + 1 + pageLength);
}

// Builds the command text into text; false, with text empty, when the
// chunks string does not fit into size bytes.
bool buildCommandText(const char *chunksString, const EncoderFiles &files,
                      char *text, size_t size);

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
