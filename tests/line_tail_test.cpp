// The last line of a program's output, as the book's messages quote it:
// LineTail fed the bytes a program may write, whole and a byte at a time.
#include "launch/line_tail.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// One output and the two answers expected of it. They differ where an error block was written:
// lastLine quotes whatever came last, failureLine the block's message.
struct TailCase {
    const char *what;
    std::string output;
    std::string last;    // lastLine
    std::string failure; // failureLine
};

// This must stay longer than lineTailSize - 1, or the over-long rows would cut nothing. The
// strings stand before the tables that copy them, because objects in one file are initialised in
// the order they are defined.
const std::string longLine(1000, 'a');
// A line keeps its first lineTailSize - 1 bytes.
const std::string keptOfLongLine(lineTailSize - 1, 'a');
// The cut falls on the line as written, with its leading "*** " of 4 bytes. Those are then dropped
// from the message, so it comes out 4 bytes shorter than a plain line's.
const std::string keptOfLongMessage(lineTailSize - 1 - 4, 'a');

// The rows fix these rules: a line of spaces, tabs or a carriage return does not replace the one
// before it, the carriage return of a line end is dropped, and text without a newline counts as a
// line. In an error block, the message is the "*** " line before the one with the source position,
// quoted without its stars and without a "[1-11711] " prefix, and later lines do not displace it.
const TailCase tailCases[] = {
    {"nothing written", "", "", ""},
    {"the last of several lines", "one\ntwo\n", "two", "two"},
    {"blank lines after it", "one\n\n  \n\t\n", "one", "one"},
    {"only blank lines", "\n \r\n\t\n", "", ""},
    {"CRLF line ends", "one\r\ntwo\r\n", "two", "two"},
    {"no final newline", "one\ntwo", "two", "two"},
    {"no newline at all", "alone", "alone", "alone"},
    {"an over-long line", longLine + "\n", keptOfLongLine, keptOfLongLine},
    {"an over-long line without newline", longLine, keptOfLongLine,
     keptOfLongLine},
    {"a short line after an over-long one", longLine + "\nend\n", "end", "end"},
    {"DjVuLibre's error block",
     "*** [1-11711] Failed to open 'x.djvu'.\n*** (ByteStream.cpp:747)\n"
     "*** 'void f()'\n",
     "*** 'void f()'", "Failed to open 'x.djvu'."},
    {"an error block with CRLF line ends and lines after it",
     "*** trouble\r\n*** (a.cpp:1)\r\nafterwards\r\n\r\n", "afterwards",
     "trouble"},
    {"an error block's over-long message",
     "*** " + longLine + "\n*** (a.cpp:1)\n", "*** (a.cpp:1)",
     keptOfLongMessage},
};

TEST(LineTail, KeepsTheLastLineAndTheErrorBlocksMessage)
{
    for (const TailCase &test : tailCases) {
        LineTail whole;
        clearLineTail(&whole);
        feedLineTail(&whole, test.output.data(), test.output.size());
        EXPECT_EQ(lastLine(&whole), test.last) << test.what;
        EXPECT_EQ(failureLine(&whole), test.failure) << test.what;

        LineTail bytewise;
        clearLineTail(&bytewise);
        // One byte a call puts a boundary at every place a real read might split the output:
        // inside "\r\n", inside "*** ", and at the cut of a long line. The state kept between
        // calls must give the same answers.
        for (const char byte : test.output)
            feedLineTail(&bytewise, &byte, 1);
        // The answers are asked for in the opposite order to the whole feed above, so neither may
        // depend on the other having been asked first.
        EXPECT_EQ(failureLine(&bytewise), test.failure)
            << test.what << ", a byte at a time";
        EXPECT_EQ(lastLine(&bytewise), test.last)
            << test.what << ", a byte at a time";
    }
}

TEST(LineTail, StartsAfreshWhenCleared)
{
    LineTail tail;
    clearLineTail(&tail);
    // This leaves both kinds of state behind: a finished error block and an open line. Were the
    // open line to survive the clear, the last line would read "unfinishedfine"; were the block to
    // survive, failureLine would still say "trouble".
    const std::string before = "*** trouble\n*** (a.cpp:1)\nunfinished";
    feedLineTail(&tail, before.data(), before.size());
    clearLineTail(&tail);
    const std::string after = "fine\n";
    feedLineTail(&tail, after.data(), after.size());
    EXPECT_STREQ(lastLine(&tail), "fine");
    EXPECT_STREQ(failureLine(&tail), "fine");
}

} // namespace

// The expected record includes its leading mark. The expected last line is the last ordinary one,
// since a record never takes its place.
struct RecordCase {
    const char *what;
    std::string output;
    std::string record; // closingRecord
    std::string last;   // lastLine
};

const std::string mark(1, recordMark);
// A record keeps its first recordSize - 1 bytes, more than a line keeps.
const std::string longRecord = mark + std::string(1000, 'r');
// The mark is one of the recordSize - 1 bytes kept, which leaves recordSize - 2 for the text.
const std::string keptOfLongRecord = mark + std::string(recordSize - 2, 'r');

// A record starts with the mark at the beginning of a line and counts only while no line with text
// follows it; blank lines do not matter. Of two records the later stands. Trailing spaces stay, as
// in "page 0 ", but a carriage return before the newline goes.
const RecordCase recordCases[] = {
    {"no record", "one\ntwo\n", "", "two"},
    {"a record after the lines", "one\n" + mark + "page 0 \n", mark + "page 0 ",
     "one"},
    {"a record without newline", "one\n" + mark + "end", mark + "end", "one"},
    {"blank lines after the record", mark + "end\r\n\n \n", mark + "end", ""},
    {"a line after the record sets it aside",
     mark + "end\nFile \"x\": the image library crashed reading it.\n", "",
     "File \"x\": the image library crashed reading it."},
    {"the later of two records", mark + "one\n" + mark + "two\n", mark + "two",
     ""},
    {"an over-long record", "one\n" + longRecord + "\n", keptOfLongRecord,
     "one"},
    {"a mark inside a line is text", "a" + mark + "b\n", "", "a" + mark + "b"},
};

TEST(LineTail, KeepsTheRecordTheOutputClosesWithApart)
{
    // Checked at compile time, because the over-long record row expects more bytes than a line's
    // buffer would hold.
    static_assert(recordSize > lineTailSize, "a record holds a whole line");
    for (const RecordCase &test : recordCases) {
        LineTail whole;
        clearLineTail(&whole);
        feedLineTail(&whole, test.output.data(), test.output.size());
        EXPECT_EQ(closingRecord(&whole), test.record) << test.what;
        EXPECT_EQ(lastLine(&whole), test.last) << test.what;

        LineTail bytewise;
        clearLineTail(&bytewise);
        for (const char byte : test.output)
            feedLineTail(&bytewise, &byte, 1);
        EXPECT_EQ(lastLine(&bytewise), test.last)
            << test.what << ", a byte at a time";
        EXPECT_EQ(closingRecord(&bytewise), test.record)
            << test.what << ", a byte at a time";
    }
}
