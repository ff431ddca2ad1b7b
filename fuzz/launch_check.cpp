// Stands in for the POSIX hand-off in the fuzz harnesses: the separated file
// is checked where the encoder would have read it.  Any difference aborts,
// which libFuzzer reports as a finding.
#include "fuzz/launch_check.h"
#include "fuzz/foreground_check.h"
#include "launch/launch.h"
#include "support/sep_decoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// Reads output.sep back from the working directory and compares it with handOverCheck, which the
// harness has to fill in before the code under test reaches launchEncoder. The first difference
// goes to finding, which does not return, so each check can rely on the ones before it and
// handOvers counts only files that passed them all.
HandOverCheck handOverCheck;

bool fileExists(const char *name)
{
    return access(name, F_OK) == 0;
}

bool buildCommandText(const char *chunksString, char *text, size_t size)
{
    if (size == 0)
        return false;
    const int length =
        snprintf(text, size, "%s output.sep demo.djvu", chunksString);
    // snprintf returns the length the whole text needs, without its terminating zero, so a length
    // equal to size is already cut short. The fixed ending takes 21 characters: with a size of
    // 100, 78 characters of chunks string fit and 79 do not.
    if (length < 0 || static_cast<size_t>(length) >= size) {
        text[0] = '\0';
        return false;
    }
    return true;
}

void splitCommandText(const char *text, EncoderArguments *arguments)
{
    // strtok_r writes zeros into what it splits, so it works on a copy. The words point into
    // storage and are valid only as long as arguments is.
    snprintf(arguments->storage, sizeof arguments->storage, "%s", text);
    arguments->count = 0;
    char *save = nullptr;
    for (char *word = strtok_r(arguments->storage, " ", &save);
         word != nullptr && arguments->count < maxEncoderArguments;
         word = strtok_r(nullptr, " ", &save))
        arguments->words[arguments->count++] = word;
    arguments->words[arguments->count] = nullptr;
}

static std::string readSeparatedFile()
{
    // A file that cannot be opened gives an empty string, which is left to the decoder to judge.
    std::ifstream in("output.sep", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

[[noreturn]] static void finding(const std::string &what)
{
    fprintf(stderr, "handed over a bad output.sep: %s\n", what.c_str());
    abort();
}

int launchEncoder(const char *chunksString)
{
    char text[commandTextSize];
    if (!buildCommandText(chunksString, text, sizeof text))
        finding("the command text did not fit");
    const DecodedSeparated file = decodeSeparated(readSeparatedFile());
    if (!file.ok)
        finding("it does not decode: " + file.error);
    if (file.trailingBytes != 0)
        finding(std::to_string(file.trailingBytes) + " bytes after the end");
    if (!file.hasBackground)
        finding("no background section");
    if (handOverCheck.foreground == nullptr)
        finding("nothing was expected");
    const std::string mismatch =
        foregroundMismatch(handOverCheck.foreground, file);
    if (!mismatch.empty())
        finding(mismatch);
    if (file.backgroundWidth != handOverCheck.backgroundWidth ||
        file.backgroundHeight != handOverCheck.backgroundHeight)
        finding("background of " + std::to_string(file.backgroundWidth) +
                " x " + std::to_string(file.backgroundHeight) + " instead of " +
                std::to_string(handOverCheck.backgroundWidth) + " x " +
                std::to_string(handOverCheck.backgroundHeight));
    ++handOverCheck.handOvers;
    return -1;
}
