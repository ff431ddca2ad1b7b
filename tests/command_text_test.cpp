// The encoder's command text: the 232-character limit and the words the
// encoder receives, as a table.
#include "app/encoder_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace
{

struct CommandCase {
    const char *name;
    std::string chunks;
    bool fits;
    // Stays empty for a refused case, where it is still compared: a refusal must leave an empty
    // string.
    std::string text;               // the built text when it fits
    std::vector<std::string> words; // what the encoder gets after argv[0]
};

// Copies the words into strings so that they compare by content rather than by pointer.
std::vector<std::string> wordsOf(const EncoderArguments &arguments)
{
    std::vector<std::string> words;
    for (int i = 0; i < arguments.count; ++i)
        words.emplace_back(arguments.words[i]);
    return words;
}

TEST(CommandText, BuildsAndSplitsAsTheEncoderNeeds)
{
    const std::string longest(maxChunksLength, 'x');
    // Each text is a blank, the chunks unchanged, a blank and the two file names. Empty chunks
    // therefore give two leading blanks, and three blanks give five; the split must not turn such
    // runs into empty words.
    const CommandCase cases[] = {
        {"empty",
         "",
         true,
         "  output.sep demo.djvu",
         {"output.sep", "demo.djvu"}},
        {"quality",
         "-q abc",
         true,
         " -q abc output.sep demo.djvu",
         {"-q", "abc", "output.sep", "demo.djvu"}},
        {"tabs and runs of blanks",
         "-d\t600  -q 20",
         true,
         " -d\t600  -q 20 output.sep demo.djvu",
         {"-d", "600", "-q", "20", "output.sep", "demo.djvu"}},
        {"only blanks",
         "   ",
         true,
         "     output.sep demo.djvu",
         {"output.sep", "demo.djvu"}},
        {"longest that fits",
         longest,
         true,
         " " + longest + " output.sep demo.djvu",
         {longest, "output.sep", "demo.djvu"}},
        {"one too long", longest + "y", false, "", {}},
    };
    EXPECT_EQ(maxChunksLength, 232u);
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        char text[commandTextSize];
        // With no zero byte left in the buffer, the string comparison below relies on the builder
        // to terminate the text, even when it refuses.
        memset(text, '#', sizeof text);
        ASSERT_EQ(
            buildCommandText(c.chunks.c_str(), encoderFiles, text, sizeof text),
            c.fits);
        EXPECT_EQ(std::string(text), c.text);
        if (!c.fits)
            continue;
        EXPECT_LE(std::string(text).size(), commandTextSize - 1);
        EncoderArguments arguments;
        splitCommandText(text, &arguments);
        EXPECT_EQ(wordsOf(arguments), c.words);
        // The list must end in a null pointer that the count leaves out.
        EXPECT_EQ(arguments.words[arguments.count], nullptr);
    }
}

TEST(CommandText, NeverWritesPastTheBufferItIsGiven)
{
    // A buffer one byte short of the text refuses it and stays terminated.
    const std::string chunks = "-q 50";
    // 27 characters and the terminator make 28; the 8 spare bytes reveal an overrun.
    const size_t needed = std::string(" -q 50 output.sep demo.djvu").size() + 1;
    std::vector<char> text(needed + 8, '#');
    EXPECT_FALSE(buildCommandText(chunks.c_str(), encoderFiles, text.data(),
                                  needed - 1));
    EXPECT_EQ(text[0], '\0');
    // Given 27 bytes, the builder may touch indexes 0 to 26 only, so index 27 keeps its filler.
    EXPECT_EQ(text[needed - 1], '#');
    EXPECT_TRUE(
        buildCommandText(chunks.c_str(), encoderFiles, text.data(), needed));
    EXPECT_EQ(text[needed], '#');
    EXPECT_FALSE(
        buildCommandText(chunks.c_str(), encoderFiles, text.data(), 0));
}

TEST(CommandText, SplitsAtMostTheWordsItHasRoomFor)
{
    // One-letter words separated by single blanks: the most a text can hold.
    std::string text;
    // Stops while the terminator still fits: a size of 10 would give 8 characters and 4 words.
    while (text.size() + 2 < commandTextSize)
        text += " a";
    EncoderArguments arguments;
    splitCommandText(text.c_str(), &arguments);
    EXPECT_EQ(arguments.count, static_cast<int>(text.size() / 2));
    EXPECT_LE(arguments.count, maxEncoderArguments);
    // Even at the highest count, the array needs one more slot for the null.
    EXPECT_EQ(arguments.words[arguments.count], nullptr);
}

} // namespace
