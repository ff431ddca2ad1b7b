/*
 * Checks a path's results after the fact, through two independent entry points that end the
 * process at the first difference. checkSeparatedFile decodes output.sep from the working
 * directory and compares it with the caller's expectation. checkCommandText runs buildCommandText
 * and splitCommandText on a chunks string and compares their words with those of wordsOf, a second
 * splitter kept separate so that a mistake in one is not repeated in the other.
 */
#include "fuzz/output_check.h"
#include "app/encoder_files.h"
#include "fuzz/foreground_check.h"
#include "support/sep_decoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string readSeparatedFile()
{
    std::ifstream in(separatedFileName, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

[[noreturn]] void finding(const std::string &what)
{
    fprintf(stderr, "bad output: %s\n", what.c_str());
    abort();
}

// The words of text as a person reads them, independently of the product's
// splitting: anything but blanks and tabs, in order.
std::vector<std::string> wordsOf(const std::string &text)
{
    std::vector<std::string> words;
    std::string word;
    // The blank added at the end closes the last word, so no extra step is needed after the loop.
    // Runs of blanks add nothing, because an empty word is not stored: "a \tb" gives "a" and "b".
    for (const char c : text + ' ') {
        if (c != ' ' && c != '\t') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

} // namespace

void checkSeparatedFile(const ExpectedSeparated &expected)
{
    const DecodedSeparated file = decodeSeparated(readSeparatedFile());
    if (!file.ok)
        finding("output.sep does not decode: " + file.error);
    if (file.trailingBytes != 0)
        finding(std::to_string(file.trailingBytes) + " bytes after the end");
    if (!file.hasBackground)
        finding("no background section");
    const std::string mismatch = foregroundMismatch(expected.foreground, file);
    if (!mismatch.empty())
        finding(mismatch);
    if (file.backgroundWidth != expected.backgroundWidth ||
        file.backgroundHeight != expected.backgroundHeight)
        finding("background of " + std::to_string(file.backgroundWidth) +
                " x " + std::to_string(file.backgroundHeight) + " instead of " +
                std::to_string(expected.backgroundWidth) + " x " +
                std::to_string(expected.backgroundHeight));
}

void checkCommandText(const char *chunksString)
{
    char text[commandTextSize];
    // Worked out before the call, so that both mistakes are found: refusing a string that fits and
    // accepting one that is too long.
    const bool fits = strlen(chunksString) <= maxChunksLength;
    if (buildCommandText(chunksString, encoderFiles, text, sizeof text) != fits)
        finding("a chunks string of " + std::to_string(strlen(chunksString)) +
                " characters was " + (fits ? "refused" : "accepted"));
    if (!fits) {
        if (text[0] != '\0')
            finding("a refused command text is not empty");
        return;
    }
    // An empty or blank chunks string adds no words, which leaves just the two file names.
    std::vector<std::string> expected = wordsOf(chunksString);
    expected.push_back(separatedFileName);
    expected.push_back(encoderOutputName);
    EncoderArguments arguments;
    splitCommandText(text, &arguments);
    // The count is compared first; equal counts keep the index into expected within range in the
    // loop below.
    if (arguments.count != static_cast<int>(expected.size()) ||
        arguments.words[arguments.count] != nullptr)
        finding("the command text of \"" + std::string(chunksString) +
                "\" split into " + std::to_string(arguments.count) +
                " words, not " + std::to_string(expected.size()));
    for (int i = 0; i < arguments.count; ++i)
        if (expected[static_cast<size_t>(i)] != arguments.words[i])
            finding("word " + std::to_string(i) + " of \"" + chunksString +
                    "\" is \"" + arguments.words[i] + "\"");
}
