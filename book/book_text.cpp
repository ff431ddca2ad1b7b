/*
 * Checks and escapes text meant for a single line, walking it one UTF-8 sequence at a time.
 * textFault stops at the first malformed sequence or control character and returns the matching
 * reason, while escapedText carries on to the end and rewrites just those bytes through
 * escapedByte. Both call utf8SequenceLength first, because isControlSequence expects a sequence
 * already found well formed.
 */
#include "book/book_text.h"
#include "book/contract.h"

#include <cstdio>

size_t utf8SequenceLength(const unsigned char *text, size_t available)
{
    const unsigned char lead = text[0];
    if (lead < 0x80)
        return 1;
    // Continuation bytes 80 to BF, the overlong leads C0 and C1, and F5 upward start no sequence
    // and get 0.
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    // Tested before text[1] is read, so a sequence cut off by the end of the text gives 0 without
    // reading past it.
    if (length == 0 || available < length)
        return 0;
    // The second byte's range excludes overlong forms, surrogates and
    // code points past U+10FFFF.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF)
            return 0;
    return length;
}

// C0 controls and DEL as one byte, C1 controls (U+0080 to U+009F) as the
// two bytes C2 80 to C2 9F.
static bool isControlSequence(const unsigned char *text, size_t length)
{
    if (length == 1)
        return text[0] < 0x20 || text[0] == 0x7f;
    // A length of 2 means text[1] was already found to be at least 0x80, so the upper bound is
    // enough.
    return length == 2 && text[0] == 0xC2 && text[1] <= 0x9F;
}

const char *textFault(const std::string &text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8SequenceLength(bytes + i, text.size() - i);
        if (length == 0)
            return textNotUtf8;
        if (isControlSequence(bytes + i, length))
            return textHoldsAControl;
        i += length;
    }
    return nullptr;
}

std::string escapedByte(unsigned char byte)
{
    char escape[8];
    if (byte == '\n' || byte == '\t' || byte == '\r')
        snprintf(escape, sizeof escape, "\\%c",
                 byte == '\n'   ? 'n'
                 : byte == '\t' ? 't'
                                : 'r');
    else
        snprintf(escape, sizeof escape, "\\x%02x", byte);
    return escape;
}

std::string escapedText(const std::string &text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    std::string escaped;
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8SequenceLength(bytes + i, text.size() - i);
        if (length != 0 && !isControlSequence(bytes + i, length)) {
            escaped.append(text, i, length);
            i += length;
            continue;
        }
        // A C1 control is two bytes, each written as an escape.
        const size_t count = length == 0 ? 1 : length;
        for (size_t k = 0; k < count; ++k) {
            escaped += escapedByte(bytes[i + k]);
        }
        // A malformed byte advances by one, so decoding resumes right after it: E9 41 becomes
        // "\xe9A".
        i += count;
    }
    return escaped;
}
