#include "launch/line_tail.h"

#include <cstdio>
#include <cstring>

void clearLineTail(LineTail *tail)
{
    tail->last[0] = '\0';
    tail->current[0] = '\0';
    tail->message[0] = '\0';
    tail->record[0] = '\0';
    tail->lastLength = 0;
    tail->currentLength = 0;
    tail->inErrorBlock = false;
}

static bool isBlankLine(const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
            return false;
    return true;
}

// DjVuLibre's error blocks: "*** " before every line of the block; the
// message first, then where it was raised, "*** (File.cpp:747)" and
// "*** 'signature'".  Messages may carry their catalogue number,
// "[1-11711] ", which means nothing to a user.
constexpr char errorBlockMark[] = "*** ";
constexpr size_t errorBlockMarkLength = sizeof errorBlockMark - 1;

static const char *withoutCatalogueNumber(const char *text)
{
    if (*text != '[')
        return text;
    const char *end = text + 1;
    while ((*end >= '0' && *end <= '9') || *end == '-')
        ++end;
    return end > text + 1 && end[0] == ']' && end[1] == ' ' ? end + 2 : text;
}

// Consecutive message lines are one message, whose first line is kept; a
// line naming where the error was raised ends it.
static void noteErrorBlockLine(LineTail *tail, const char *line)
{
    if (strncmp(line, errorBlockMark, errorBlockMarkLength) != 0)
        return;
    const char *text = line + errorBlockMarkLength;
    if (*text == '(' || *text == '\'') {
        tail->inErrorBlock = false;
        return;
    }
    if (tail->inErrorBlock)
        return;
    tail->inErrorBlock = true;
    snprintf(tail->message, sizeof tail->message, "%s",
             withoutCatalogueNumber(text));
}

static bool isRecord(const LineTail *tail)
{
    return tail->currentLength > 0 && tail->current[0] == recordMark;
}

static void endCurrentLine(LineTail *tail)
{
    if (isRecord(tail)) {
        size_t length = tail->currentLength;
        while (length > 0 && tail->current[length - 1] == '\r')
            --length;
        memcpy(tail->record, tail->current, length);
        tail->record[length] = '\0';
    } else if (!isBlankLine(tail->current, tail->currentLength)) {
        tail->record[0] = '\0';
        memcpy(tail->last, tail->current, tail->currentLength);
        tail->lastLength = tail->currentLength;
        // A carriage return before the newline is not part of the text.
        while (tail->lastLength > 0 && tail->last[tail->lastLength - 1] == '\r')
            --tail->lastLength;
        tail->last[tail->lastLength] = '\0';
        noteErrorBlockLine(tail, tail->last);
    }
    tail->currentLength = 0;
}

void feedLineTail(LineTail *tail, const char *bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') {
            endCurrentLine(tail);
            continue;
        }
        const size_t room = isRecord(tail) ? recordSize : lineTailSize;
        if (tail->currentLength < room - 1)
            tail->current[tail->currentLength++] = bytes[i];
    }
}

const char *lastLine(LineTail *tail)
{
    // A text that ends without a newline is a line too.
    if (tail->currentLength > 0)
        endCurrentLine(tail);
    return tail->last;
}

const char *closingRecord(LineTail *tail)
{
    if (tail->currentLength > 0)
        endCurrentLine(tail);
    return tail->record;
}

const char *failureLine(LineTail *tail)
{
    const char *last = lastLine(tail);
    return tail->message[0] != '\0' ? tail->message : last;
}
