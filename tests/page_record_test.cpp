// The record a page's worker closes its output with: how the page ended
// and the line the book prints of it, through the same tail the book reads
// a worker's output with.
#include "book/run/page_worker.h"
#include "launch/line_tail.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct RoundTrip {
    const char *what;
    PageEnding ending;
    std::string line; // what the book reads back
};

const std::string longReason(1000, 'x');

const RoundTrip roundTrips[] = {
    {"written", {pageWritten, ""}, ""},
    {"not written, the reason given",
     {pageNotWritten, "File \"p1.png\" not found.\n"},
     "File \"p1.png\" not found."},
    {"not written, the reason left to the output", {pageNotWritten, ""}, ""},
    {"written with a warning",
     {pageDoneWithWarning, "no text found; the page has no text layer"},
     "no text found; the page has no text layer"},
    // As the book kept the last line a worker printed.
    {"a reason of several lines keeps its last",
     {pageNotWritten, "first\nsecond\n\n"},
     "second"},
    {"a reason without newline",
     {pageNotWritten, "Merge file error: (disk"
                      " full?)"},
     "Merge file error: (disk full?)"},
    {"a long reason is cut as any line",
     {pageNotWritten, longReason},
     longReason.substr(0, lineTailSize - 1)},
};

TEST(PageRecord, ReadsBackAsTheBookKeepsAWorkersOutput)
{
    for (const RoundTrip &test : roundTrips) {
        const std::string output =
            "\n*** PNG Format\nsome message ***\n" + pageRecord(test.ending);
        LineTail tail;
        clearLineTail(&tail);
        feedLineTail(&tail, output.data(), output.size());
        PageEnding read = {-1, "unread"};
        ASSERT_TRUE(readPageRecord(closingRecord(&tail), &read)) << test.what;
        EXPECT_EQ(read.status, test.ending.status) << test.what;
        EXPECT_EQ(read.line, test.line) << test.what;
        // The line before the record is still the output's last line.
        EXPECT_STREQ(lastLine(&tail), "some message ***") << test.what;
    }
}

TEST(PageRecord, RefusesWhatNoWorkerWrites)
{
    const std::string mark(1, recordMark);
    const std::string refused[] = {
        "",
        "page 1 File \"p1.png\" not found.",
        mark,
        mark + "page ",
        mark + "page 1",
        mark + "page 2 a status no worker ends with",
        mark + "page 13 two digits",
        mark + "pages 1 another word",
        mark + "page x not a status",
    };
    for (const std::string &record : refused) {
        PageEnding read = {-1, "unread"};
        EXPECT_FALSE(readPageRecord(record.c_str(), &read)) << record;
        EXPECT_EQ(read.status, -1) << record;
    }
}

} // namespace
