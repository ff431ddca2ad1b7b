// twoply-book's lines byte for byte, with their streams and statuses:
// scripts, batch jobs and the Slurm example parse them, so any change here
// is one they meet.  The other tests may read the table; this one holds it
// to the words.
#include "book/contract.h"
#include "book/run/page_worker.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace
{

// A format of the contract with its values put in.
std::string filledIn(const char *format, ...)
{
    // The buffer holds 1023 characters and the closing NUL. vsnprintf never writes past it but
    // cuts a longer text, so a row whose filled-in text outgrew the buffer would fail its
    // comparison with the end missing, though the contract itself was right. Enlarge it before
    // adding a wording that long.
    char text[1024];
    va_list values;
    // The ellipsis takes its arguments as they come, with no conversion to what the format asks
    // for, so each caller must pass the exact type: a count goes in as size_t, a byte count with
    // LL or ULL, and a std::string through c_str(). A bare 3 where size_t is read is undefined
    // behaviour, even if it happens to print well on one machine.
    va_start(values, format);
    // Wordings without values go through here too when a row calls filledIn on them, so a doubled
    // percent sign in a format comes out single. Rows that name a constant directly skip this step
    // and compare its characters as stored.
    vsnprintf(text, sizeof text, format, values);
    va_end(values);
    // The text is copied into the returned string, so the result outlives the buffer. That lets
    // one call's c_str() serve as a value of another: the inner string lives until the outer call
    // has returned with its own copy.
    return text;
}

// One line of the contract together with what it must be. The rows are brace-initialized by
// position, so a field added or moved here shifts the values in each table that uses the type. The
// tables of bare reasons use a smaller local struct instead, since a reason has no stream or
// status of its own.
struct Row {
    const char *name;
    // The entry itself, kept beside its filled-in text so that expectRows can also check its
    // status and stream. Nothing ties it to line: a new row has to name the same entry in both
    // places, or it would check the words of one message and the status of another.
    Message message;
    std::string line; // with the values below put in
    std::string expected;
    // The status written out as a number, not taken from message, so that a change in the contract
    // shows up as a failure. In the tables below, notes and warnings carry 0, failures 1, and a
    // refused command 2; the line for a run stopped by a signal carries 128.
    int status;
};

// Checks words, status and stream of each row. The array arrives as a pointer, which no longer
// knows its length, so the caller has to count the rows while it still sees the array.
void expectRows(const Row *rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // Adds the row's name to any failure reported in this pass of the loop; without it a wrong
        // status or stream would show two bare values and not say which line they belong to.
        SCOPED_TRACE(rows[i].name);
        // EXPECT, not ASSERT, here and below: one run then reports each row that changed, and a
        // row with wrong words still has its status and stream checked. The comparison covers
        // control characters and the final newline, or its absence.
        EXPECT_EQ(rows[i].line, rows[i].expected);
        EXPECT_EQ(rows[i].message.status, rows[i].status);
        // Every line of the book but its answers to --version and --help
        // goes to standard error.
        const bool answer = rows[i].message.text == bookVersionAnswer.text ||
                            rows[i].message.text == bookHelpAnswer.text;
        // The two answers are recognized by the address of their format, not by its characters:
        // the message in a row is a copy of the contract's entry and points to the same text. The
        // expected stream is worked out here, so a row cannot ask for another one, and a further
        // line meant for standard output has to be added to the condition above.
        EXPECT_EQ(rows[i].message.stream,
                  answer ? standardOutput : standardError);
    }
}

// Covers the lines about the command, the tools, the input files, the layers and the number of
// jobs.
TEST(BookContract, KeepsEveryLineBeforeThePagesWordForWord)
{
    // The values only fill the places and need not agree with each other: "1 page at once" stands
    // beside 300 MB a page and 7000 MB available, because the formats print what they are given
    // and calculate nothing. Where one format serves several cases, as fileSkipped does with its
    // two reasons, each case has its own row. The usage and option texts bring their own newlines,
    // so the help format must not add any between them.
    const Row rows[] = {
        {"version", bookVersionAnswer, filledIn(bookVersionAnswer.text, "0.1"),
         "twoply-book 0.1\n", 0},
        {"help", bookHelpAnswer,
         filledIn(bookHelpAnswer.text, "Usage: u\n", "  -o BOOK\n"),
         "Usage: u\n  -o BOOK\n", 0},
        {"refusal", optionsRefusal,
         filledIn(optionsRefusal.text, "-x: unknown", "Usage: u\n"),
         "twoply-book: -x: unknown\nUsage: u\n(twoply-book --help lists the "
         "options)\n",
         2},
        {"lossy not built", lossyNotBuilt, filledIn(lossyNotBuilt.text),
         "twoply-book: --lossy: this twoply-book was built without "
         "libminidjvu (TWOPLY_LOSSY=OFF)\n",
         1},
        {"tool not found", toolNotFound, filledIn(toolNotFound.text, "djvm"),
         "twoply-book: djvm not found on the search path; it is in Debian's "
         "djvulibre-bin package (apt-get install djvulibre-bin)\n",
         1},
        {"problem", bookProblem, filledIn(bookProblem.text, "a.list: empty"),
         "twoply-book: a.list: empty\n", 1},
        {"skipped by name", fileSkipped,
         filledIn(fileSkipped.text, "in/x.txt", notAnImageNameWords),
         "twoply-book: in/x.txt: skipped: not an image by its name\n", 0},
        {"skipped by kind", fileSkipped,
         filledIn(fileSkipped.text, "in/p.tif", notARegularFileWords),
         "twoply-book: in/p.tif: skipped: not a regular file (a device, a "
         "FIFO or a socket)\n",
         0},
        {"renamed", pageRenamed,
         filledIn(pageRenamed.text, "b/p1", "b/p1.tif", "a/p1", "p1-2"),
         "twoply-book: b/p1: renamed b/p1.tif in the book: a/p1 is p1-2\n", 0},
        {"background with --separate", backgroundWithSeparate,
         filledIn(backgroundWithSeparate.text, "p1", "bg/p1.tif"),
         "twoply-book: p1: given a background (bg/p1.tif); --separate makes "
         "each page's background from its scan\n",
         1},
        {"layers over scans", layersOverScans,
         filledIn(layersOverScans.text, "L", "L/foreground", "L/foreground/a"),
         "twoply-book: --keep-layers L: L/foreground holds the scans "
         "(L/foreground/a), which the layers would replace\n",
         1},
        {"layer folder", layerFolderNotMade,
         filledIn(layerFolderNotMade.text, "L", "L/background",
                  "Permission denied"),
         "twoply-book: --keep-layers L: cannot make L/background: Permission "
         "denied\n",
         1},
        {"jobs capped", jobsCappedByMemory,
         filledIn(jobsCappedByMemory.text, 2, "pages", 8, 300ULL, 700LL,
                  memoryOfTheGroupWords),
         "twoply-book: 2 pages at once, not 8: a page may take 300 MB and 700 "
         "MB are left under the control group's limit (-j sets the number)\n",
         0},
        {"jobs by memory", jobsChosenByMemory,
         filledIn(jobsChosenByMemory.text, 1, "page", 300ULL, 7000LL,
                  memoryOfTheSystemWords),
         "twoply-book: 1 page at once: a page may take 300 MB and 7000 MB are "
         "available\n",
         0},
    };
    // The division gives the number of rows only because rows is still an array here; on a pointer
    // the same expression would compile and give a wrong count.
    expectRows(rows, sizeof rows / sizeof rows[0]);
}

// The reasons main gives optionsRefusal, values put in.
TEST(BookContract, KeepsEveryRefusalReasonWordForWord)
{
    // These are the middle part of a line, without the program's name or a newline: optionsRefusal
    // puts "twoply-book: " before the reason and the usage after it. The noun is a value too, so
    // the caller picks singular or plural: 3 goes with "pages", 1 with "page". partsBeyondPages
    // takes the number of parts twice, once for "1/4" and once for "its 4 parts", and both must be
    // passed.
    const struct {
        std::string reason;
        const char *expected;
    } reasons[] = {
        {filledIn(outputIsAFolder, "out"),
         "--output out: a folder, not a file"},
        {filledIn(dryRunWithJoin), "--dry-run: cannot be given with --join"},
        {filledIn(rangePastTheBook, 9, 12, static_cast<size_t>(3), "pages"),
         "--pages 9-12: the book has 3 pages"},
        {filledIn(partOfTitledPages, 1, 2),
         "--part 1/2: the list gives pages titles, which the join does not "
         "keep"},
        {filledIn(partsBeyondPages, 1, 4, static_cast<size_t>(1), "page", 4),
         "--part 1/4: the book has 1 page, fewer than its 4 parts"},
        {filledIn(partsBeyondBlocks, 2, 3, static_cast<size_t>(2), "blocks",
                  static_cast<size_t>(50), 3),
         "--part 2/3: with --lossy the book has 2 blocks of 50 pages, fewer "
         "than its 3 parts (--shape-block sets the block)"},
    };
    // One side is a std::string, so this compares characters; with two plain char pointers
    // EXPECT_EQ would compare addresses. That is why the usage text below, a plain C string on
    // both sides, needs EXPECT_STREQ.
    for (const auto &row : reasons)
        EXPECT_EQ(row.reason, row.expected);
    // Scripts that pass a wrong command read the synopsis after the reason.
    EXPECT_STREQ(bookUsageText,
                 "Usage: twoply-book [options] -o BOOK.djvu FOREGROUND_DIR "
                 "[BACKGROUND_DIR]\n"
                 "       twoply-book [options] -o BOOK.djvu --list PAGES\n"
                 "       twoply-book --join -o BOOK.djvu PART.djvu... | "
                 "PARTS_DIR\n");
}

// The reasons the options are refused for, values put in.
TEST(BookContract, KeepsEveryOptionsReasonWordForWord)
{
    // Many of these formats take the option's name as their first value, so one wording serves
    // several options and a change to it reaches all its users. For example,
    // optionsExcludeEachOther with "--part" and "--pages" gives "--part: cannot be given with
    // --pages". Limits are values as well: 1 and 8 for --jobs, or 0, 3 and 13 for the page
    // segmentation modes, where the last two are the ends of a range and 0 stands alone.
    const struct {
        std::string reason;
        const char *expected;
    } reasons[] = {
        {filledIn(notANumberInRange, "--jobs", "x", 1, 8),
         "--jobs x: not a number from 1 to 8"},
        {filledIn(optionsExcludeEachOther, "--part", "--pages"),
         "--part: cannot be given with --pages"},
        {filledIn(bookDataInParts, "--meta", "--part"),
         "--meta: cannot be given with --part: the join keeps the pages, not "
         "the book's metadata, bookmarks and page titles"},
        {filledIn(metaNotKeyValue, "=x"),
         "--meta =x: not KEY=VALUE with a key of letters, digits, _ and -"},
        {filledIn(metaValueRefused, "a=b", "holds a newline"),
         "--meta a=b: the value holds a newline"},
        {filledIn(metaKeyTwice, "a=b"), "--meta a=b: the key is given twice"},
        {filledIn(metaTooManyKeys, "a=b", 64), "--meta a=b: more than 64 keys"},
        {filledIn(outputNeedsAName, "--output"),
         "--output: the book needs a file name"},
        {filledIn(qualityNotSlices, "x"),
         "--quality x: not a list of slice numbers such as 72,83,93"},
        {filledIn(pagesNotARange, "3-1"),
         "--pages 3-1: not a range FIRST-LAST of page numbers from 1, FIRST "
         "<= LAST"},
        {filledIn(partNotANumberPair, "0/2", 1000),
         "--part 0/2: not I/N, two numbers with 1 <= I <= N <= 1000"},
        {filledIn(pageTimeoutRefused, "-1", 86400),
         "--page-timeout -1: not a number of seconds from 0 to 86400 (0: no "
         "limit)"},
        {filledIn(segmentationModeRefused, "2", 0, 3, 13),
         "--ocr-psm 2: not a page segmentation mode that reads text (0, 3 to "
         "13)"},
        {filledIn(outputNotARegularFile, "/dev/null"),
         "--output /dev/null: not a regular file (a device, a FIFO or a "
         "socket)"},
        {filledIn(outputIsAnInput, "a.tif", "in/a.tif"),
         "--output a.tif: the same file as the input in/a.tif"},
        {filledIn(optionNeedsAValue, "-j"), "-j: needs a value"},
        {filledIn(optionUnknown, "--x"), "--x: unknown option"},
        {filledIn(onlyWithLossy, "--aggression"),
         "--aggression: only with --lossy"},
        {filledIn(onlyWithSeparate, "--ink-colors"),
         "--ink-colors: only with --separate"},
        {filledIn(onlyWithOcr, "--ocr-psm"), "--ocr-psm: only with --ocr"},
        {filledIn(backgroundsWithSeparate, "bg"),
         "bg: a folder of plain scans takes no background folder with "
         "--separate"},
        {filledIn(emptyFolderName, "--keep-layers"),
         "--keep-layers: an empty folder name"},
        {filledIn(notWithJoin, "--lossy"),
         "--lossy: cannot be given with --join"},
        {filledIn(noPartsGiven, "PART.djvu"),
         "PART.djvu: no parts to join given"},
        {filledIn(bookRequired, "-o BOOK.djvu"),
         "-o BOOK.djvu: the book to write is required"},
        {filledIn(foldersWithList, "in"),
         "in: folders cannot be given with --list"},
        {filledIn(noFolderGiven, "FOREGROUND_DIR"),
         "FOREGROUND_DIR: no folder of pages given"},
        {filledIn(tooManyFolders, "c"), "c: at most two folders can be given"},
    };
    // The rows have no name to trace, but a failure prints the whole reason beside the expected
    // one, which is enough to find the row.
    for (const auto &row : reasons)
        EXPECT_EQ(row.reason, row.expected);
}

// The reasons of the page list, the survey and the titles, values put in.
TEST(BookContract, KeepsEveryReasonOfThePagesWordForWord)
{
    // Names with control characters are passed already escaped: "a\\nb.png" holds a backslash and
    // an n, not a newline. The formats insert a name as it stands, so the escaping has to happen
    // before a name reaches them. Numbers that look alike differ in type: titleRangePastTheBook
    // takes its page count as a long, rangePastTheBook in the refusals above takes it as size_t,
    // and backgroundPagesDiffer takes ints.
    const struct {
        // Some reasons are built in two steps. pageTitlesRefused supplies "--page-titles 1=: " and
        // takes titleStyleMissing as its second value, and listTitleRefused takes a phrase such as
        // "holds a tab". Such inner phrases must read on from the words before them and bring no
        // full stop or newline.
        std::string reason;
        const char *expected;
    } reasons[] = {
        {filledIn(pageSourceUnreadable, "in", "Permission denied"),
         "in: Permission denied"},
        {filledIn(pageFolderMissing, "fg"), "fg: not a folder"},
        {"scan.tif" + filledIn(pageOfFileWords, static_cast<size_t>(2)),
         "scan.tif (page 2)"},
        {filledIn(blockWord), "block"},
        {filledIn(pageSourceEmpty, "fg"), "fg: no pages"},
        {filledIn(pageFileNameHasControl, "fg/a\\nb.png"),
         "fg/a\\nb.png: a control character in the file name: rename the "
         "file"},
        {filledIn(pageFileNamedTwice, "fg/p1.png", "p1.tif", "foreground"),
         "fg/p1.png: has the same name as p1.tif: which foreground is "
         "meant?"},
        {filledIn(backgroundWithoutForeground, "bg/p9.jpg"),
         "bg/p9.jpg: a background without a foreground of the same name"},
        {filledIn(pagesPastTheLimit, "fg", static_cast<size_t>(20000)),
         "fg: more than 20000 pages: split the book with --pages"},
        {filledIn(inputWaitWords, 10),
         "nothing to read for 10 s: whatever writes it is stuck or was never "
         "started"},
        {filledIn(listLineTooLong, "pages.txt", static_cast<size_t>(3)),
         "pages.txt:3: a line too long for two paths and a title: the list is "
         "not one of pages"},
        {filledIn(listLinesTooMany, "pages.txt", static_cast<size_t>(1000001)),
         "pages.txt:1000001: more lines than a list of pages has"},
        {filledIn(listLineHasNul, "pages.txt", static_cast<size_t>(2)),
         "pages.txt:2: a NUL byte: the list is not text"},
        {filledIn(listLineNotAPage, "pages.txt", static_cast<size_t>(4)),
         "pages.txt:4: not a foreground path, optionally a tab and a "
         "background path, and a tab and a title"},
        {filledIn(listTitleRefused, "pages.txt", static_cast<size_t>(5),
                  "a\\tb", "holds a tab"),
         "pages.txt:5: a\\tb: the page's title holds a tab"},
        {filledIn(listPathHasControl, "pages.txt", static_cast<size_t>(6),
                  "fg/a\\x1b.png"),
         "pages.txt:6: fg/a\\x1b.png: a control character in the file name: "
         "rename the file"},
        {filledIn(listPathNotAFile, "pages.txt", static_cast<size_t>(7),
                  "fifo"),
         "pages.txt:7: fifo: not a regular file (a device, a FIFO or a "
         "socket): no page"},
        {filledIn(backgroundPagesDiffer, "bg/s.tif", 2, "fg/s.tif", 3),
         "bg/s.tif: 2 pages, fg/s.tif has 3: a background has one page or as "
         "many as its foreground"},
        {filledIn(pageTitlesRefused, "1=", titleStyleMissing),
         "--page-titles 1=: no style after '=': i, I, a number to count from, "
         "or a title"},
        {filledIn(pageTitlesRefused, "x=i", titleRangeUnread),
         "--page-titles x=i: not RANGE=STYLE, with a range FIRST, FIRST-LAST "
         "or FIRST- of pages from 1"},
        {filledIn(titleCountTooLarge, 2147483647),
         "the number to count from is past 2147483647"},
        {filledIn(titleTextRefused, "holds a newline"),
         "the title holds a newline"},
        {filledIn(titleRangesOverlap), "overlaps an earlier range"},
        {filledIn(titleRangesTooMany, static_cast<size_t>(256)),
         "more than 256 ranges"},
        {filledIn(titleRangePastTheBook, 3L, "pages"), "the book has 3 pages"},
    };
    for (const auto &row : reasons)
        EXPECT_EQ(row.reason, row.expected);
}

// Covers the lines about the book as a whole, from waiting for memory to the closing summary, with
// those of --lossy and --join.
TEST(BookContract, KeepsEveryLineOfTheBookWordForWord)
{
    // Typed variables spare the rows a cast for each count: a plain 3 or 2 would travel through
    // the ellipsis as an int, which is narrower than size_t on common 64-bit systems.
    const size_t three = 3, two = 2;
    // bookNotWrittenBecause has three rows: one with a plain system error and two whose reason is
    // itself a filled-in format, joined as "b.djvu not written: " and the reason. Some formats
    // leave part of the work to the caller. The signal is given as "TERM" and the format adds
    // "SIG"; the list of missing pages starts with its own space, " p2 p5", because the format has
    // none after the colon; and the 10 bytes a page in the summary is a value of its own, not 30
    // divided by 3 by the format.
    const Row rows[] = {
        {"waits", pageWaitsForMemory,
         filledIn(pageWaitsForMemory.text, "p1", 300ULL, 200LL),
         "twoply-book: p1: waits for memory: it may take 300 MB and 200 MB "
         "are free\n",
         0},
        {"waits beside started", pageWaitsBesideStarted,
         filledIn(pageWaitsBesideStarted.text, "p1", 300ULL, 900LL, 100LL),
         "twoply-book: p1: waits for memory: it may take 300 MB and 900 MB "
         "are free, 100 MB of them not taken by the pages just started\n",
         0},
        {"folder", folderNotWritable,
         filledIn(folderNotWritable.text, "out", "Permission denied"),
         "twoply-book: cannot write in out: Permission denied\n", 1},
        {"not written", bookNotWrittenBecause,
         filledIn(bookNotWrittenBecause.text, "b.djvu", "No space left"),
         "twoply-book: b.djvu not written: No space left\n", 1},
        {"names too long", bookNotWrittenBecause,
         filledIn(bookNotWrittenBecause.text, "b.djvu",
                  filledIn(pageNamesTooLong, three).c_str()),
         "twoply-book: b.djvu not written: the page names do not fit in the "
         "3 bytes of arguments the system allows\n",
         1},
        {"not whole", bookNotWrittenBecause,
         filledIn(bookNotWrittenBecause.text, "b.djvu",
                  filledIn(joinedBookNotWhole, 10LL, two, three).c_str()),
         "twoply-book: b.djvu not written: the joined book is not whole (10 "
         "bytes, 2 of 3 pages): is the disk full?\n",
         1},
        {"without --keep-going", pagesFailedWithoutKeepGoing,
         filledIn(pagesFailedWithoutKeepGoing.text, "b.djvu"),
         "twoply-book: b.djvu not written (--keep-going writes the pages that "
         "worked)\n",
         1},
        {"no page", noPageWorked, filledIn(noPageWorked.text, "b.djvu"),
         "twoply-book: b.djvu not written: no page worked\n", 1},
        {"missing pages", pagesNotInTheBook,
         filledIn(pagesNotInTheBook.text, " p2 p5"),
         "twoply-book: not in the book: p2 p5\n", 0},
        {"stopped", bookStopped, filledIn(bookStopped.text, "TERM", "b.djvu"),
         "twoply-book: stopped by SIGTERM; b.djvu not written\n", 128},
        {"summary", bookSummary,
         filledIn(bookSummary.text, "b.djvu", three, "pages", 30LL, 10LL, 1.5),
         "twoply-book: b.djvu: 3 pages, 30 bytes, 10 bytes a page, 1.5 s\n", 0},
        {"report unreadable", blockReportUnreadable,
         filledIn(blockReportUnreadable.text, "p1", "p9"),
         "twoply-book: p1 to p9: the block's report cannot be read\n", 0},
        {"shapes not shared", shapesNotShared,
         filledIn(shapesNotShared.text, "p1", "p9", "failed with status 1"),
         "twoply-book: p1 to p9: shapes not shared, the pages stay exact: "
         "failed with status 1\n",
         0},
        {"shapes summary", shapesSummary,
         filledIn(shapesSummary.text, three, 900LL, 300LL,
                  filledIn(keptExactWords, two).c_str()),
         "twoply-book: --lossy: 3 pages with shared shapes, 900 bytes a page "
         "before, 300 after, 2 kept exact\n",
         0},
        {"book is a part", bookIsAPart, filledIn(bookIsAPart.text, "b.djvu"),
         "twoply-book: b.djvu: the book to write is one of the parts to "
         "join\n",
         2},
        {"join no room", joinNoRoom,
         filledIn(joinNoRoom.text, "b.djvu", ".", "No space left"),
         "twoply-book: b.djvu not written: cannot write in .: No space "
         "left\n",
         1},
        {"join not written", joinNotWritten,
         filledIn(joinNotWritten.text, "b.djvu"),
         "twoply-book: b.djvu not written\n", 1},
        {"parts joined", partsJoined,
         filledIn(partsJoined.text, "b.djvu", two, 99LL),
         "twoply-book: b.djvu: 2 parts joined, 99 bytes\n", 0},
    };
    // The row for a stopped run passes with the table's bare 128; the signal's number is added
    // elsewhere, as the last test of the file checks through stoppedStatus.
    expectRows(rows, sizeof rows / sizeof rows[0]);
}

// Covers the lines about single pages and the progress lines, which are rewritten in place.
TEST(BookContract, KeepsEveryPageLineWordForWord)
{
    // Lines about a page start with the page's name, without "twoply-book: ", so a script can tell
    // them from the lines about the book. The progress lines begin with a carriage return and end
    // with ESC [K, which erases to the end of the line, and have no newline. The next one is drawn
    // over the last, and the erasing removes what a longer predecessor left behind: without it,
    // going from a long line to a short one would leave old characters standing. pageSharesShapes
    // takes its first size as a number and its second as text.
    const Row rows[] = {
        {"bytes", pageBytesNote, filledIn(pageBytesNote.text, "p1", 42LL),
         "p1: 42 bytes\n", 0},
        {"failed", pageFailedLine,
         filledIn(pageFailedLine.text, "p1", "no page was written"),
         "p1: no page was written\n", 1},
        {"warning", pageWarning, filledIn(pageWarning.text, "p1", "cut"),
         "p1: warning: cut\n", 0},
        {"shares shapes", pageSharesShapes,
         filledIn(pageSharesShapes.text, "p1", 900LL, "300"),
         "p1: 900 -> 300 bytes with shared shapes\n", 0},
        {"kept exact", pageKeptExact,
         filledIn(pageKeptExact.text, "p1", "larger"),
         "p1: kept exact: larger\n", 0},
        {"status line", pagesStatusLine,
         filledIn(pagesStatusLine.text, static_cast<size_t>(2),
                  static_cast<size_t>(5), "pages", 1.5,
                  filledIn(timeLeftWords, 2.0).c_str()),
         "\rtwoply-book: 2 of 5 pages, 1.5 pages/s, 2 s left\033[K", 0},
        {"stage line", stageStatusLine,
         filledIn(stageStatusLine.text, lossyStageWords, static_cast<size_t>(1),
                  static_cast<size_t>(3), blocksWord),
         "\rtwoply-book: --lossy: 1 of 3 blocks\033[K", 0},
        {"cleared", statusLineCleared, filledIn(statusLineCleared.text),
         "\r\033[K", 0},
    };
    // The progress lines pass through the same stream check, so they too must be bound for
    // standard error; standard output then stays free of cursor movements for whoever reads it
    // through a pipe.
    expectRows(rows, sizeof rows / sizeof rows[0]);
}

// Why --ocr is refused, why a page got no text layer or not all of it,
// why a book's text is refused, and why --separate kept a page whole or
// could not split it, as the page worker words the separator's values.
TEST(BookContract, KeepsEveryReasonOfTheTextAndTheSeparationWordForWord)
{
    // ocrLanguagesMalformed takes a length and a text that need not end there: 3 with "eng,deu"
    // prints "eng", only the piece in question. The length is a printf precision and must be an
    // int. pageTextCut takes its last limit in KiB, not bytes: 512 prints as "512 KiB of text".
    const struct {
        // Filled from three kinds of source: formats through filledIn, constants without values,
        // and the two functions that turn an enumerator into words. The functions give an empty
        // text, not a null pointer, for "no" and "none". Their enumerators are listed by hand, so
        // a new one goes unchecked until it gets a row here.
        std::string reason;
        const char *expected;
    } reasons[] = {
        {filledIn(ocrOptionRefused, ocrNotBuilt),
         "--ocr: this twoply-book was built without OCR (TWOPLY_OCR=OFF)"},
        {filledIn(ocrLanguagesMalformed, 3, "eng,deu"),
         "\"eng\" is not a list of OCR languages such as eng or eng+deu"},
        {ocrDataFolderTooLong, "the OCR data folder's name is too long"},
        {filledIn(pageWarningsJoined, "kept whole", "no text found"),
         "kept whole; no text found"},
        {filledIn(ocrLanguageUnknown, "xyz", "/d/xyz.traineddata"),
         "unknown OCR language \"xyz\" (no /d/xyz.traineddata)"},
        {filledIn(ocrLanguageNotInstalled, "deu", "tesseract-ocr-deu"),
         "the OCR language \"deu\" is not installed (Debian package "
         "tesseract-ocr-deu)"},
        {filledIn(ocrLanguageNotLoaded, "bad", "/d/bad.traineddata"),
         "the OCR engine cannot load the language \"bad\" from "
         "/d/bad.traineddata"},
        {filledIn(ocrEngineNotStarted, "Resource temporarily unavailable"),
         "cannot start the OCR engine (Resource temporarily unavailable); the "
         "page has no text layer"},
        {filledIn(ocrEngineEndedBy, "signal 11 (Segmentation fault)"),
         "the OCR engine ended by signal 11 (Segmentation fault); the page "
         "has no text layer"},
        {ocrEngineUnread,
         "the OCR engine could not read it; the page has no text layer"},
        {pageTextNotFound, "no text found; the page has no text layer"},
        {filledIn(pageTextCut, 32768u, 8192u, 4096u, 512u),
         "the text layer holds only the words that fit a page's limits (32768 "
         "words, 8192 lines, 4096 paragraphs, 512 KiB of text)"},
        {pageTextNotBuilt, "built without OCR; no text layer"},
        {filledIn(pageTextNotWritten, "No space left on device"),
         "cannot write the page's text: No space left on device"},
        {textHoldsAControl, "holds a control character"},
        {textNotUtf8, "is not UTF-8"},
        {keptWholeReason(KeptWhole::no), ""},
        {keptWholeReason(KeptWhole::tooSmall),
         "the page is too small to separate: kept whole as background"},
        {keptWholeReason(KeptWhole::tooLarge),
         "the page is too large to separate: kept whole as background"},
        {keptWholeReason(KeptWhole::nearlyAllDark),
         "the page is nearly all dark: kept whole as background"},
        {keptWholeReason(KeptWhole::noise),
         "the page is noise (too many specks for ink): kept whole as "
         "background"},
        {keptWholeReason(KeptWhole::noInk),
         "no ink found: the page is all background"},
        {keptWholeReason(KeptWhole::inkLikePaper),
         "ink and paper cannot be told apart (too much of the page is dark): "
         "kept whole as background"},
        {keptWholeReason(KeptWhole::libraryRefused),
         "the page could not be separated (a step of the image library "
         "refused it): kept whole as background"},
        {separationFaultReason(SeparationFault::none), ""},
        {separationFaultReason(SeparationFault::noPixels),
         "the scan has no pixels"},
        {separationFaultReason(SeparationFault::inkColorsOutOfRange),
         "the ink colours must be from 1 to 64"},
        {separationFaultReason(SeparationFault::resolutionNotPositive),
         "the resolution must be positive"},
        {separationFaultReason(SeparationFault::pixelsUnreadable),
         "the scan's pixels cannot be read as colours"},
        {separationFaultReason(SeparationFault::outOfMemory),
         "not enough memory to separate the page"},
    };
    for (const auto &row : reasons)
        EXPECT_EQ(row.reason, row.expected);
}

// Why a page or a block failed, or a page was kept exact, values put in.
TEST(BookContract, KeepsEveryReasonOfAPageWordForWord)
{
    // Durations and percentages are doubles in some formats and ints in others: blockStoppedAfter
    // needs 1200.0 where pageStoppedAfter takes 600, though both print whole seconds.
    // sharedFormChangesInk prints 2.5 as "2.5" but 1.0 as "1", so a whole number shows no
    // decimals.
    const struct {
        // The last words of a process are optional and take two values, their heading and their
        // text. Both are empty when there are none, as in the blockProcessEndedBy row; a heading
        // without text would leave the line ending in the middle. sharedFormUndecoded ends in a
        // colon and a space on purpose, for what is appended to it.
        std::string reason;
        const char *expected;
    } reasons[] = {
        {filledIn(workerNotStarted, "Resource temporarily unavailable"),
         "cannot start a worker: Resource temporarily unavailable"},
        {filledIn(pageStoppedAfter, 600), "stopped after 600 s"},
        {filledIn(blockStoppedAfter, 1200.0), "stopped after 1200 s"},
        {filledIn(pageProcessEndedBy, "signal 9 (Killed)", lastWordsHead, "x"),
         "the page's process ended by signal 9 (Killed); its last words: x"},
        {filledIn(blockProcessEndedBy, "signal 9 (Killed)", "", ""),
         "the block's process ended by signal 9 (Killed)"},
        {filledIn(blockEndedUnderLimit, "signal 11 (Segmentation fault)",
                  1024ULL),
         "the block's process ended by signal 11 (Segmentation fault) under "
         "the process's limit of 1024 KiB of address space (ulimit -v): most "
         "likely it ran out of memory"},
        {filledIn(pageFailedWithStatus, 3), "failed with status 3"},
        {noPageWasWritten, "no page was written"},
        {filledIn(joinToolStopped, "djvm", 90.0), "djvm stopped after 90 s"},
        {filledIn(joinToolEnded, "djvm", "status 1", "cannot open"),
         "djvm ended with status 1: cannot open"},
        {sharedFormUnreadable, "its shared form cannot be read back"},
        {sharedFormUndecoded, "its shared form does not decode: "},
        {filledIn(sharedFormResized, 10, 20, 30, 40),
         "its shared form decodes at 10 x 20, not 30 x 40"},
        {filledIn(sharedFormChangesInk, 2.5, 1.0),
         "its shared form changes 2.5% of the ink, more than 1%"},
        {filledIn(sharedFormNotSmaller, 500LL, static_cast<size_t>(400)),
         "its shared form is not smaller (500 bytes with its share of the "
         "dictionary, against 400)"},
    };
    for (const auto &row : reasons)
        EXPECT_EQ(row.reason, row.expected);
}

// Why --lossy's shapes could not be shared, or a page kept exact.
TEST(BookContract, KeepsEveryReasonOfTheShapesWordForWord)
{
    // decodedUnderLimit ends in the same words about the address-space limit as
    // blockEndedUnderLimit in the test before, so a change to the advice about ulimit -v has to be
    // made to both. tooManyShapesToClassify takes the number found first and the limit second:
    // swapped, they would still compile and print a sentence that is false.
    const struct {
        std::string reason;
        const char *expected;
    } reasons[] = {
        {shapesLibraryNotBuilt, "built without libminidjvu (TWOPLY_LOSSY=OFF)"},
        {decodingLibraryNotBuilt, "built without DjVuLibre's decoding library"},
        {filledIn(decodedUnderLimit, "Out of memory", 100000ULL),
         "Out of memory under the process's limit of 100000 KiB of address "
         "space (ulimit -v): most likely it ran out of memory"},
        {decodingNotStarted, "the decoding library cannot start"},
        {pageNotDecodable, "the page cannot be decoded"},
        {maskNotOpenedInMemory, "cannot read a mask in memory"},
        {filledIn(maskNotDecoded, "bad JB2"),
         "a mask cannot be decoded: bad JB2"},
        {filledIn(tooManyShapesToClassify, static_cast<size_t>(7000),
                  static_cast<size_t>(6000)),
         "7000 distinct shapes, more than the classifier takes (6000)"},
        {sharedMaskUnreadable, "the shapes' encoding cannot be read"},
        {shapesTemporaryNotMade, "cannot create a temporary file"},
        {filledIn(shapesNotEncoded, shapesTemporaryFailed),
         "cannot encode the shapes: a temporary file failed"},
    };
    for (const auto &row : reasons)
        EXPECT_EQ(row.reason, row.expected);
}

// Why the page worker failed a page, or a block's worker its block.
TEST(BookContract, KeepsEveryReasonOfAWorkerWordForWord)
{
    // proportionsDiffer takes the background's width and height first, then the foreground's. The
    // row uses sizes that really differ in shape, 10 / 20 = 0.5 against 30 / 40 = 0.75.
    // pageToolEnded takes the separator ": " and the tool's message as two values, and the tool's
    // name as well, while encoderWroteNoPage has csepdjvu in its own words.
    const struct {
        std::string reason;
        const char *expected;
    } reasons[] = {
        {filledIn(pageFileNotOpened, "a.tif", linkToNothingWords),
         "File \"a.tif\" cannot be opened: a symbolic link to nothing."},
        {filledIn(proportionsDiffer, "b.tif", 10u, 20u, 30u, 40u),
         "the background b.tif is 10 x 20 pixels, the foreground 30 x 40: "
         "their proportions differ (--stretch-background stretches it)"},
        {filledIn(colorModeRefused, "16-bit gray", sixteenBitGrayHint),
         "the foreground is a 16-bit gray image; pages take 1-bit, 8-bit "
         "gray, 24-bit and palette images (ImageMagick's convert -monochrome "
         "writes 16-bit TIFFs: add -depth 1 for a bitonal page)"},
        {filledIn(paletteOverflows, 255u),
         "the foreground has more colors than the 255 a page's palette holds: "
         "a whole color page must be split into layers first (text and line "
         "art as the foreground, the picture as the background)"},
        {filledIn(scanNotSeparated, "s.tif", "too small"),
         "s.tif cannot be split into its ink and its picture: too small"},
        {filledIn(layerNotWritten, "L/a.tif"),
         "cannot write the layer L/a.tif"},
        {filledIn(pageToolEnded, "csepdjvu", "status 1", ": ", "bad"),
         "csepdjvu ended with status 1: bad"},
        {filledIn(encoderWroteNoPage, "page.djvu"),
         "csepdjvu wrote no page.djvu"},
        {filledIn(pageNotWhole, "djvused", 12LL),
         "djvused ended well, but the page it wrote is not whole (12 bytes): "
         "is the disk full?"},
        {filledIn(pageFolderNotMade, "f", "No space left"),
         "cannot create f: No space left"},
        {filledIn(pageNotReadBack, "p1"), "p1: cannot read the page back"},
        {filledIn(pageNotDecoded, "p1", "bad"),
         "p1: the page as encoded cannot be decoded: bad"},
        {dictionaryUnreadable, "the dictionary's encoding cannot be read"},
        {filledIn(blockFileNotWritten, "d.iff", "No space left"),
         "cannot write d.iff: No space left"},
        {filledIn(blockPageNotWritten, "p1", "No space left"),
         "p1: cannot write the page: No space left"},
        {filledIn(blockReportNotWritten, "No space left"),
         "cannot write the block's report: No space left"},
    };
    for (const auto &row : reasons)
        EXPECT_EQ(row.reason, row.expected);
}

// Why an outline, the book's data or a part's identity is refused, and how
// a part's settings are named, values put in.
TEST(BookContract, KeepsEveryReasonOfTheBooksDataWordForWord)
{
    // As size_t for the line numbers and page counts below. outlinePageNotInBook mixes types: the
    // page asked for is a long, 5L, and the number of pages a size_t.
    const size_t two = 2, three = 3;
    // outlineLineRefused puts the file and line, "toc.txt:2: ", before a reason; the other outline
    // reasons are checked bare, as they are before that prefix. The three settings phrases are
    // fragments for use inside a sentence, like the "with --lossy" that partMadeOtherwise takes in
    // the next test.
    const struct {
        std::string reason;
        const char *expected;
    } reasons[] = {
        {filledIn(outlineUnreadable, "toc.txt", "No such file or directory"),
         "toc.txt: No such file or directory"},
        {filledIn(outlineHasNoEntries, "toc.txt"), "toc.txt: no entries"},
        {filledIn(outlineLineRefused, "toc.txt", two, outlineNotAnEntry),
         "toc.txt:2: not a title and a page number"},
        {filledIn(outlineTitleRefused, "holds a control character"),
         "the title holds a control character"},
        {filledIn(outlinePageNotInBook, 5L, three),
         "page 5 is not in the book, which has pages 1 to 3"},
        {outlineIndentUnmatched,
         "an indentation that matches no entry above it"},
        {filledIn(outlineTooManyEntries, size_t{100000}),
         "more than 100000 entries"},
        {filledIn(outlineLineTooLong, size_t{4096}),
         "a line longer than 4096 bytes"},
        {filledIn(outlineTooManyLines, size_t{1000000}),
         "more than 1000000 lines"},
        {filledIn(bookDataNotWritten, "meta.txt", "No space left on device"),
         "cannot write meta.txt: No space left on device"},
        {filledIn(identityNotWritten, "out/twoply-book-x", "Read-only"),
         "cannot write in out/twoply-book-x: Read-only"},
        {filledIn(settingNotGiven, "--dpi"), "without --dpi"},
        {filledIn(settingGiven, "--lossy"), "with --lossy"},
        {filledIn(settingGivenAs, "--dpi", "600"), "with --dpi 600"},
    };
    for (const auto &row : reasons)
        EXPECT_EQ(row.reason, row.expected);
}

// The problems of the parts --join is given, values put in.
TEST(BookContract, KeepsEveryProblemOfThePartsWordForWord)
{
    // Counts for page numbers and totals, again typed for the ellipsis; the part's own numbers, 2
    // and 3, go in as plain ints.
    const size_t one = 1, two = 2, nine = 9;
    // This phrase and the next are checked as rows of their own and also set into the longer
    // problems through c_str(), since a std::string cannot be read as a C string from the
    // ellipsis. A change to partWords therefore fails each row that says "part 2/3", not just the
    // first; start with that one.
    const std::string part = filledIn(partWords, 2, 3);
    const std::string pages = filledIn(partPagesWords, one, nine);
    // Three wordings for repeated parts are easy to mix up: partGivenTwice is for one file named
    // twice, partGivenTwiceAs for one file under two names, and partGivenAgain for a second file
    // holding the same part. Wherever a problem names two files, the one complained of comes first
    // and the one it is compared with later.
    const struct {
        std::string problem;
        const char *expected;
    } problems[] = {
        {part, "part 2/3"},
        {pages, "pages 1-9"},
        {filledIn(pathProblem, "p.djvu", notARegularFileReason),
         "p.djvu: not a regular file"},
        {filledIn(noPartsInFolder, "parts"),
         "parts: no parts (.djvu files) in the folder"},
        {filledIn(partGivenTwice, "a.djvu"), "a.djvu: given twice"},
        {filledIn(partGivenTwiceAs, "a.djvu", "b.djvu"),
         "a.djvu: given twice, also as b.djvu"},
        {filledIn(partNotDjvu, "a.djvu"), "a.djvu: not a DjVu document"},
        {filledIn(partNotWhole, "a.djvu"),
         "a.djvu: damaged: not a whole DjVu document"},
        {filledIn(partNotOfTwoply, "a.djvu"),
         "a.djvu: not a part made by twoply-book --part"},
        {filledIn(editorStoppedOnPart, "a.djvu", 30.0),
         "a.djvu: djvused stopped after 30 s on it"},
        {filledIn(editorCannotReadPart, "a.djvu", "status 10"),
         "a.djvu: damaged: djvused cannot read it (it ended with status 10)"},
        {filledIn(partOfAnotherBook, "a.djvu", part.c_str(), "b.djvu"),
         "a.djvu: part 2/3 of another book, or of its pages since changed "
         "(not of the book of b.djvu)"},
        {filledIn(partOfAnotherSplit, "a.djvu", part.c_str(), "b.djvu",
                  "part 1/4"),
         "a.djvu: part 2/3, of another split of the book than b.djvu (part "
         "1/4)"},
        {filledIn(partMadeOtherwise, "a.djvu", part.c_str(), "with --lossy",
                  "b.djvu", "without"),
         "a.djvu: part 2/3 made with --lossy, b.djvu without"},
        {filledIn(partPagesShort, "a.djvu", two, nine, part.c_str(),
                  pages.c_str()),
         "a.djvu: holds 2 of the 9 pages of part 2/3 (pages 1-9)"},
        {filledIn(partGivenAgain, "a.djvu", part.c_str(), "b.djvu"),
         "a.djvu: part 2/3 again, as b.djvu"},
        {filledIn(partMissing, part.c_str(), pages.c_str(), nine),
         "part 2/3 (pages 1-9 of 9) is missing"},
        {filledIn(partPageStale, "a.djvu", part.c_str(), two, "b.djvu"),
         "a.djvu: part 2/3 was made from page 2 before it changed, or from "
         "another book's (b.djvu saw other bytes later)"},
        {partNamesTooLong,
         "the parts' names do not fit in the arguments the system allows "
         "djvm"},
    };
    for (const auto &row : problems)
        EXPECT_EQ(row.problem, row.expected);
}

// The shell's status for a run a signal stopped.
TEST(BookContract, StopsWithTheShellsStatusForTheSignal)
{
    // 128 plus the signal's number, as shells report it: 128 + 15 = 143 for SIGTERM.
    EXPECT_EQ(stoppedStatus(15), 143);
    // Likewise 128 + 2 = 130 for SIGINT, the usual result of Ctrl-C. The second signal shows that
    // the status follows the number and is not one fixed value for any stop.
    EXPECT_EQ(stoppedStatus(2), 130);
}

} // namespace
