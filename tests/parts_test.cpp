// A book cut into parts with --part and put together with --join: the
// balanced ranges, the identity a part carries, and the built twoply-book
// run in fresh folders with the real csepdjvu, djvm and djvused, the joined
// book compared byte for byte with a single run of the same pages.
#include "book/book_options.h"
#include "book/book_records.h"
#include "book/join/part_identity.h"
#include "book/pages/part_range.h"
#include "support/book_processes.h"
#include "support/djvu_tools.h"
#include "support/test_images.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <getopt.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{

// ---- the ranges -------------------------------------------------------------

TEST(PartRanges, BalancedContiguousInBookOrder)
{
    // The ranges are zero-based and half-open, and pages left over go one each to the earliest
    // parts: 10 pages in 3 parts are 4, 3 and 3, so {0, 4}, {4, 7}, {7, 10}. With more parts than
    // pages the last ranges are empty, as {2, 2}; partRange answers that case although the program
    // refuses such a split, as OptionsAndPartsThatCannotBe checks.
    const struct {
        size_t pages;
        size_t count;
        std::vector<PartRange> ranges; // of parts 1 to count
    } cases[] = {
        {7, 1, {{0, 7}}},                         // one part: all
        {3, 3, {{0, 1}, {1, 2}, {2, 3}}},         // a page each
        {2, 4, {{0, 1}, {1, 2}, {2, 2}, {2, 2}}}, // more parts
        {10, 3, {{0, 4}, {4, 7}, {7, 10}}},       // not a multiple
        {60, 6, {{0, 10}, {10, 20}, {20, 30}, {30, 40}, {40, 50}, {50, 60}}},
        {11, 4, {{0, 3}, {3, 6}, {6, 9}, {9, 11}}},
    };
    for (const auto &test : cases)
        for (size_t index = 1; index <= test.count; ++index) {
            // Parts are numbered from 1 as on the command line, so part index is compared with
            // entry index - 1 of the table.
            const PartRange got = partRange(test.pages, index, test.count);
            const PartRange &want = test.ranges[index - 1];
            EXPECT_EQ(got.first, want.first)
                << test.pages << " pages, part " << index << "/" << test.count;
            EXPECT_EQ(got.end, want.end)
                << test.pages << " pages, part " << index << "/" << test.count;
        }
}

TEST(PartRanges, CoverEveryPageOnceWithSizesOneApart)
{
    // The count stops at the number of pages, because only then can each part hold at least one
    // page. The empty ranges of a finer split are covered by the table above.
    for (size_t pages = 1; pages <= 40; ++pages)
        for (size_t count = 1; count <= pages; ++count) {
            // The page the coming part must start at. Each part has to begin where the one before
            // ended, so a gap or an overlap stops the test at that part, and a last end equal to
            // pages completes the cover.
            size_t next = 0;
            size_t smallest = pages;
            size_t largest = 0;
            for (size_t index = 1; index <= count; ++index) {
                const PartRange range = partRange(pages, index, count);
                ASSERT_EQ(range.first, next) << pages << "/" << count;
                smallest = std::min(smallest, range.end - range.first);
                largest = std::max(largest, range.end - range.first);
                next = range.end;
            }
            EXPECT_EQ(next, pages);
            EXPECT_GE(smallest, 1u);
            // Each size has lowered smallest or raised largest where needed, and there is at least
            // one part, so largest is not below smallest here and the unsigned difference cannot
            // wrap.
            EXPECT_LE(largest - smallest, 1u) << pages << "/" << count;
        }
}

// ---- the identity -----------------------------------------------------------

// What a task of ten pages saw: page n's bytes hashed to n, changed at
// n nanoseconds.
std::vector<PageSeen> tenPagesSeen()
{
    // The entries are in page order, page n at index n - 1. As hash and time both equal the page's
    // number, an entry read into the wrong place or a field taken for the other page's shows at
    // once.
    std::vector<PageSeen> seen;
    for (uint64_t n = 1; n <= 10; ++n)
        seen.push_back({n, static_cast<long long>(n)});
    return seen;
}

const std::string sampleSettings = "--dpi=- --factor=3";
// This is the recorded text of tenPagesSeen(): one entry a page, joined by commas, each the hash
// in sixteen hex digits, a colon and the time in decimal. Page 10 is therefore ...0a:10, with the
// same ten written in both bases. The two must be changed together.
const std::string sampleSeen =
    "0000000000000001:1,0000000000000002:2,0000000000000003:3,"
    "0000000000000004:4,0000000000000005:5,0000000000000006:6,"
    "0000000000000007:7,0000000000000008:8,0000000000000009:9,"
    "000000000000000a:10";
// The page range has to agree with partRange or the reader refuses the whole: ten pages in three
// parts are 4, 3 and 3, so part 2 is pages 5 to 7 counted from 1. This definition must stay below
// sampleSettings, since objects of one source file are initialised in the order they are written.
const PartIdentity sampleIdentity = {
    2, 3, 5, 7, 10, "0123456789abcdef", sampleSettings, tenPagesSeen()};

TEST(PartIdentityText, ReadBackAsDjvusedPrintsIt)
{
    // print-meta writes the keys in an order of its own, with a tab.
    const std::string printed =
        "author\t\"Ann \\\"Lee\\\"\"\n"
        "twoply-book-fingerprint\t\"0123456789abcdef\"\n"
        "twoply-book-pages\t\"10\"\n"
        "twoply-part-pages\t\"5-7\"\n"
        "twoply-part\t\"2/3\"\n"
        "twoply-book-options\t\"" +
        sampleSettings +
        "\"\n"
        "twoply-book-pages-seen\t\"" +
        sampleSeen + "\"\n";
    PartIdentity got;
    std::string others;
    // The reader sorts the lines into two heaps: the part's own keys fill got, and a line with
    // another key goes to others as it stood, with its tab and escaped quotes. The join needs
    // those other lines to keep what a user added.
    ASSERT_TRUE(readPartMetadata(printed, &got, &others));
    EXPECT_EQ(got.index, 2);
    EXPECT_EQ(got.count, 3);
    EXPECT_EQ(got.firstPage, 5u);
    EXPECT_EQ(got.lastPage, 7u);
    EXPECT_EQ(got.bookPages, 10u);
    EXPECT_EQ(got.fingerprint, "0123456789abcdef");
    EXPECT_EQ(got.settings, sampleSettings);
    ASSERT_EQ(got.seen.size(), 10u);
    // Page 10 is where hex and decimal part ways: the hash text ends in 0a and the time text is
    // 10, and both must come out as ten.
    EXPECT_EQ(got.seen[9].hash, 10u);
    EXPECT_EQ(got.seen[9].changed, 10);
    EXPECT_EQ(others, "author\t\"Ann \\\"Lee\\\"\"\n");

    std::string again;
    // The round trip through the writer. partMetadata puts a space between key and value where
    // djvused prints a tab, so this also holds the reader to accepting both. Nothing but the
    // part's keys is written, hence no other lines.
    ASSERT_TRUE(readPartMetadata(partMetadata(sampleIdentity), &got, &again));
    EXPECT_EQ(again, "");
    EXPECT_EQ(got.firstPage, 5u);
}

TEST(PartIdentityText, IncompleteOrInconsistentIsNoPart)
{
    // A text that reads back well, from which the cases below are made by one change each, so that
    // a refusal can only come from that change.
    const std::string whole = partMetadata(sampleIdentity);
    // Only the first match is replaced. When from is not in the text, find gives npos and replace
    // throws std::out_of_range, so a change in how partMetadata spells a line fails the test
    // instead of leaving a case that tests nothing.
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string text = whole;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Some changes are wrong by themselves, such as a hash a digit short. Others are well formed
    // but disagree with another key: pages 5-8 when part 2 of 3 in ten pages is 5-7, or nine or
    // eleven pages seen when the book has ten. Misspelling a key counts as leaving it out.
    const std::string cases[] = {
        "", "author \"Ann\"\n",
        replaced("twoply-part \"2/3\"\n", ""),           // a key missing
        replaced("\"2/3\"", "\"4/3\""),                  // I past N
        replaced("\"2/3\"", "\"2/0\""),                  // no parts
        replaced("\"5-7\"", "\"5-8\""),                  // not part 2's range
        replaced("\"10\"", "\"010\""),                   // not a plain number
        replaced("0123456789abcdef", "0123456789abcde"), // fingerprint cut
        whole + "twoply-part \"2/3\"\n",                 // a key twice
        // Made before the options and the pages' bytes were recorded.
        replaced("twoply-book-options \"" + sampleSettings + "\"\n", ""),
        replaced("twoply-book-pages-seen", "twoply-book-pages-sen"),
        replaced(",000000000000000a:10", ""),       // a page not seen
        replaced(":10", ":10,000000000000000b:11"), // a page too many
        replaced("000000000000000a:10", "00000000000000a:10"), // hash cut
        replaced(":10", ":1x0"),                               // no time
    };
    for (const std::string &text : cases) {
        PartIdentity got;
        std::string others;
        EXPECT_FALSE(readPartMetadata(text, &got, &others)) << text;
    }
}

TEST(PartIdentityText, FingerprintFollowsNamesNotFolders)
{
    WorkDir dir;
    writeFile(dir.file("a.png"), "12345");
    writeFile(dir.file("b.png"), "123");
    // The background is left empty and the label is given twice, so that the cases below differ
    // only in file, label, order or number of pages.
    const auto page = [&](const std::string &file, const std::string &label) {
        return BookPage{dir.file(file), "", label, label, ""};
    };
    const std::string book =
        bookFingerprint({page("a.png", "1"), page("b.png", "2")});
    // The reader of the metadata counts on this length: IncompleteOrInconsistentIsNoPart has a
    // fingerprint of fifteen characters refused.
    EXPECT_EQ(book.size(), 16u);
    // The same files seen through another folder's path.
    EXPECT_EQ(book, bookFingerprint(
                        {BookPage{dir.path + "/./a.png", "", "1", "1", ""},
                         page("b.png", "2")}));
    // Each of these three differs from the book in one thing only: the order of the pages, the
    // second page's label, and the number of pages.
    EXPECT_NE(book, bookFingerprint({page("b.png", "2"), page("a.png", "1")}));
    EXPECT_NE(book, bookFingerprint({page("a.png", "1"), page("b.png", "3")}));
    EXPECT_NE(book, bookFingerprint({page("a.png", "1")}));
}

// A page is seen by its files' bytes: the same bytes anywhere are the same
// page, other bytes of the same size are not, a rewrite is seen later, and
// a FIFO is not read (nothing would ever write to it).
TEST(PartIdentityText, PagesAreSeenByTheirBytesNotTheirSizes)
{
    WorkDir dir;
    writeFile(dir.file("a.pbm"), "P4 8 1 x");
    writeFile(dir.file("same.pbm"), "P4 8 1 x");
    writeFile(dir.file("other.pbm"), "P4 8 1 y");
    writeFile(dir.file("bg.pgm"), "P5 1 1 255 z");
    // Opening a FIFO to read waits until something opens it to write. A seePages that tried would
    // hang here and not merely fail, so the kind of file has to be known before it is opened.
    ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0644), 0);
    const auto page = [&](const std::string &file, const std::string &bg) {
        return BookPage{dir.file(file), bg.empty() ? "" : dir.file(bg), "p",
                        "p", ""};
    };
    // The results come in the order of the pages given, so the indexes below follow this list: 0
    // the page, 1 its copy, 2 other bytes, 3 the page with a background, 4 the FIFO.
    const std::vector<PageSeen> seen = seePages(
        {page("a.pbm", ""), page("same.pbm", ""), page("other.pbm", ""),
         page("a.pbm", "bg.pgm"), page("fifo.png", "")});
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].hash, seen[1].hash) << "the same bytes";
    EXPECT_NE(seen[0].hash, seen[2].hash) << "other bytes of the same size";
    EXPECT_NE(seen[0].hash, seen[3].hash) << "a background added";
    EXPECT_GT(seen[0].changed, 0);
    // No time is the mark of a page whose files could not be seen; an ordinary page has a time
    // above nothing, as the line before checks.
    EXPECT_EQ(seen[4].changed, 0) << "a FIFO read";

    // Rewritten in place, the same size.
    struct timespec pause = {0, 20000000};
    // File times move in steps of the system's clock tick, often some milliseconds. Without these
    // 20 ms the rewrite could carry the same time as the first writing, and the check for a later
    // time would fail now and then.
    nanosleep(&pause, nullptr);
    writeFile(dir.file("a.pbm"), "P4 8 1 y");
    const std::vector<PageSeen> again = seePages({page("a.pbm", "")});
    EXPECT_NE(again[0].hash, seen[0].hash);
    EXPECT_GT(again[0].changed, seen[0].changed);
}

// Every option a page's bytes depend on is in the settings, said as the
// option; the others are not.
TEST(PartIdentityText, SettingsHoldEveryOptionThatChangesAPage)
{
    // Runs the real option parser on a whole command line and returns the settings text that a
    // part made with these options would record. The arguments come by value because the program's
    // name and the operands are added to them.
    const auto settingsOf = [](std::vector<std::string> args) {
        args.insert(args.begin(), "twoply-book");
        args.insert(args.end(), {"-o", "b.djvu", "fg"});
        // The pointers lead into the strings of args, so they are taken after the last insertion;
        // a later one could move the strings and leave the pointers dangling. The closing null
        // pointer is not counted in the argc passed, which is args.size().
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        BookOptions options;
        std::string why;
        // getopt keeps its place in globals between calls, and this parser runs many times in one
        // process. In glibc, setting optind to 0 makes it start afresh, its hidden state included;
        // otherwise a second parse could begin where the last one stopped.
        optind = 0;
        const OptionsOutcome outcome = readBookOptions(
            static_cast<int>(args.size()), argv.data(), &options, &why);
        EXPECT_EQ(outcome, optionsRun) << why;
        return bookSettings(pageEncodingOf(options), shapeSharingOf(options));
    };
    const std::string plain = settingsOf({});
    // Options that only steer the run, such as -j, -k, --page-timeout and -v, must leave the text
    // alike, or parts made by tasks with different limits could not be joined. Giving a default
    // outright, as -f 3, must also equal not giving it.
    const struct {
        std::vector<std::string> args;
        const char *said; // "" when the settings stay those of a plain run
    } cases[] = {
        {{"-d", "600"}, "with --dpi 600"},
        {{"-f", "2"}, "with --factor 2"},
        {{"-f", "3"}, ""}, // the default
        {{"-q", "50,80"}, "with --quality 50,80"},
        {{"--stretch-background"}, "with --stretch-background"},
        {{"--ocr", "eng"}, "with --ocr eng"},
        {{"--lossy"}, "with --lossy"},
        {{"-j", "3"}, ""},
        {{"-k"}, ""},
        {{"--page-timeout", "5"}, ""},
        {{"-v"}, ""},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.args[0]);
        const std::string settings = settingsOf(test.args);
        std::string partSaid;
        std::string plainSaid;
        // Compares two settings texts and, when they differ, words the difference for each side as
        // the option a user would type. The join's messages are made of these phrases, as in "made
        // with --dpi 600, parts/part-1.djvu without --dpi".
        const bool differs =
            settingDiffers(settings, plain, &partSaid, &plainSaid);
        EXPECT_EQ(differs, *test.said != '\0') << settings;
        // The phrases are looked at only when there is a difference to word; for equal settings
        // nothing is asked of them.
        if (differs) {
            EXPECT_EQ(partSaid, test.said);
        }
    }
    // Both sides' phrases are checked here. An option with a default is said with its value even
    // where it was not typed, as --ocr-psm 3 for a plain --ocr eng, while one without a default is
    // said to be absent, as "without --dpi". The last field is a string and not a pointer because
    // one value is put together from defaultShapeBlock.
    const struct {
        std::vector<std::string> a;
        std::vector<std::string> b;
        const char *aSaid;
        std::string bSaid;
    } pairs[] = {
        {{"--ocr", "eng", "--ocr-psm", "6"},
         {"--ocr", "eng"},
         "with --ocr-psm 6",
         "with --ocr-psm 3"},
        {{"--lossy", "--shape-block", "4"},
         {"--lossy"},
         "with --shape-block 4",
         "with --shape-block " + std::to_string(defaultShapeBlock)},
        {{"--lossy", "--aggression", "150"},
         {"--lossy", "--aggression", "100"},
         "with --aggression 150",
         "with --aggression 100"},
        {{"-d", "300"}, {}, "with --dpi 300", "without --dpi"},
    };
    for (const auto &test : pairs) {
        SCOPED_TRACE(test.aSaid);
        std::string aSaid;
        std::string bSaid;
        ASSERT_TRUE(settingDiffers(settingsOf(test.a), settingsOf(test.b),
                                   &aSaid, &bSaid));
        EXPECT_EQ(aSaid, test.aSaid);
        EXPECT_EQ(bSaid, test.bSaid);
    }
}

// ---- books made of parts ----------------------------------------------------

// Nine small 1-bit pages in dir/fg, every one its own picture, and a
// background in dir/bg for the third.
void drawBook(const WorkDir &dir, const std::string &fg = "fg", int pages = 9)
{
    // The results of both calls are ignored, as a folder may be there already: drawing a second
    // book into the same directory finds bg made by the first.
    mkdir(dir.file(fg).c_str(), 0755);
    mkdir(dir.file("bg").c_str(), 0755);
    for (int number = 1; number <= pages; ++number) {
        Image page(newBitonal(48, 32, true));
        // Sets the pixels where x * number + y is a multiple of 7, which gives slanted stripes
        // whose slope follows the page's number. On page 3, row 1, that is x = 2, 9, 16 and so on,
        // since 3 * 2 + 1 = 7.
        for (unsigned y = 0; y < 32; ++y)
            for (unsigned x = 0; x < 48; ++x)
                setBit(page.get(), x, y,
                       (x * static_cast<unsigned>(number) + y) % 7 == 0);
        const std::string name = "p" + std::to_string(number);
        // saveImage answers with an empty string when it fails. An ASSERT leaves only the function
        // it stands in and needs that function to return void, so a failure is reported here but
        // the calling test goes on to its next line.
        ASSERT_FALSE(saveImage(page.get(), dir.file(fg), name + ".png", FIF_PNG)
                         .empty());
        // The background is saved as p3.jpg beside page p3.png: the same name with another
        // extension, in the other folder. One page with a background makes the parts carry colour
        // as well as bitonal data.
        if (number == 3) {
            Image background(newColor(48, 32));
            fillColor(background.get(), 200, 120, 40);
            ASSERT_FALSE(saveImage(background.get(), dir.file("bg"),
                                   name + ".jpg", FIF_JPEG)
                             .empty());
        }
    }
}

// Runs one task as a batch system would, with two jobs. Paths are relative to dir, where the
// program is started. The extra options go before the folders, and bg is given whatever page
// folder is used, since the book is meant to be the same for each task but for the varied
// argument.
ToolRun makePart(const WorkDir &dir, int index, int count,
                 const std::string &output, const std::string &fg = "fg",
                 const std::vector<std::string> &more = {})
{
    std::vector<std::string> args = {
        "-j",     "2",
        "--part", std::to_string(index) + "/" + std::to_string(count),
        "-o",     output};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {fg, "bg"});
    return runBook(dir, args);
}

// Makes parts 1 to count as "part-I.djvu" in folder; false when one failed.
bool makeParts(const WorkDir &dir, int count, const std::string &folder)
{
    mkdir(dir.file(folder).c_str(), 0755);
    for (int index = 1; index <= count; ++index) {
        const ToolRun run =
            makePart(dir, index, count,
                     folder + "/part-" + std::to_string(index) + ".djvu");
        // An EXPECT and a return, because ASSERT cannot be used in a function that returns a
        // value. Callers wrap the call in ASSERT_TRUE so that a test without its parts stops
        // there.
        EXPECT_EQ(run.status, 0) << run.err;
        if (run.status != 0)
            return false;
    }
    return true;
}

// Names in parts may be files or folders, and are passed on in the order given, which the tests
// use to show that the order does not matter.
ToolRun joinParts(const WorkDir &dir, const std::vector<std::string> &parts,
                  const std::string &book = "book.djvu")
{
    std::vector<std::string> args = {"--join", "-o", book};
    args.insert(args.end(), parts.begin(), parts.end());
    return runBook(dir, args);
}

// The folder's entries but the ones named.
// As a whole run does, a join that replaces a book keeps who may read it.
TEST(PartsJoined, AReplacedBookKeepsItsPermissions)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawBook(dir);
    ASSERT_TRUE(makeParts(dir, 3, "parts"));
    // The contents need not be a book, since the join replaces the file and takes only its
    // permissions. Mode 0600 is narrower than the 0644 a new file gets under the common umask of
    // 022, so finding it afterwards shows that it was carried over.
    writeFile(dir.file("book.djvu"), "the previous book");
    ASSERT_EQ(chmod(dir.file("book.djvu").c_str(), 0600), 0);
    const ToolRun run = joinParts(dir, {"parts"});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat status;
    ASSERT_EQ(stat(dir.file("book.djvu").c_str(), &status), 0);
    // st_mode also holds the kind of file; the mask leaves the permission bits and the set-id and
    // sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(PartsJoined, InAnyOrderOrAsAFolderTheBytesOfASingleRun)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawBook(dir);
    // The reference run is not given -j, while the parts are made with two jobs, so equal bytes
    // below also mean that the number of jobs leaves no trace in the book.
    const ToolRun whole = runBook(dir, {"-o", "whole.djvu", "fg", "bg"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string wholeBytes = readFile(dir.file("whole.djvu"));
    // Three parts of three pages, four of 3, 2, 2 and 2, and nine of one
    // page, each a bundled document that keeps its page's name.
    for (const int count : {3, 4, 9}) {
        SCOPED_TRACE(std::to_string(count) + " parts");
        const std::string folder = "parts" + std::to_string(count);
        ASSERT_TRUE(makeParts(dir, count, folder));
        // Kept to compare after the joins: taking the identity out of the first page must happen
        // in a copy, not in the part the user gave.
        const std::string part1 = readFile(dir.file(folder + "/part-1.djvu"));
        const ToolRun meta = runCommand(
            dir, "djvused",
            {dir.file(folder + "/part-1.djvu"), "-e", "select 1; print-meta"});
        EXPECT_NE(
            meta.out.find("twoply-part\t\"1/" + std::to_string(count) + "\"\n"),
            std::string::npos)
            << "the part names itself in its metadata: " << meta.out;

        // The worst order for a join that simply appended what it was given: last part first. The
        // folder is given as the second way.
        std::vector<std::string> reversed;
        for (int index = count; index >= 1; --index)
            reversed.push_back(folder + "/part-" + std::to_string(index) +
                               ".djvu");
        for (const std::vector<std::string> &given :
             {reversed, std::vector<std::string>{folder}}) {
            // Removes the book of the round before, so that a join which wrote nothing could not
            // pass on the old file. In the first round there is nothing to remove, and the result
            // is ignored.
            unlink(dir.file("book.djvu").c_str());
            const ToolRun join = joinParts(dir, given);
            ASSERT_EQ(join.status, 0) << join.err;
            EXPECT_EQ(join.err, "");
            // A single run knows nothing of parts, so equal bytes need the identity keys gone
            // without a trace. The comparison sits inside EXPECT_TRUE because EXPECT_EQ would
            // print both binary files when it failed.
            EXPECT_TRUE(readFile(dir.file("book.djvu")) == wholeBytes)
                << "the joined book differs from the single run's";
        }
        // The parts are read, never changed.
        EXPECT_TRUE(readFile(dir.file(folder + "/part-1.djvu")) == part1);
    }
    // Lists what is left beside the inputs, so a temporary file or folder forgotten by a part or a
    // join makes this fail.
    EXPECT_EQ(entriesBut(dir.path, {"fg", "bg", "parts3", "parts4", "parts9"}),
              (std::vector<std::string>{"book.djvu", "whole.djvu"}));
}

TEST(PartsJoined, OtherMetadataOfTheFirstPageStays)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawBook(dir);
    ASSERT_TRUE(makeParts(dir, 3, "parts"));
    // Reads the part's present metadata first, because set-meta replaces all of a page's metadata.
    // Writing the author line alone would drop the identity keys, and the file would no longer
    // count as a part.
    const ToolRun listed = runCommand(
        dir, "djvused",
        {dir.file("parts/part-1.djvu"), "-e", "select 1; print-meta"});
    writeFile(dir.file("meta.txt"), listed.out + "author \"Ann\"\n");
    const ToolRun edited =
        runCommand(dir, "djvused",
                   {dir.file("parts/part-1.djvu"), "-e",
                    "select 1; set-meta " + dir.file("meta.txt"), "-s"});
    ASSERT_EQ(edited.status, 0) << edited.err;
    const ToolRun join = joinParts(dir, {"parts"});
    ASSERT_EQ(join.status, 0) << join.err;
    const ToolRun kept = runCommand(
        dir, "djvused", {dir.file("book.djvu"), "-e", "select 1; print-meta"});
    // The whole output is compared: the user's line survives and no twoply key is left beside it.
    EXPECT_EQ(kept.out, "author\t\"Ann\"\n");
}

// Parts 1 to 3 of the nine pages in "parts"; each case changes them, or
// names them, so that the join must refuse with these lines.
struct RefusedJoin {
    // Names the case in a failure's trace; it has no part in the test itself.
    const char *what;
    // Runs after the good parts are made and before the folder is listed, so files it adds count
    // as having been there before the join.
    std::function<void(const WorkDir &)> change;
    std::vector<std::string> given;
    std::vector<std::string> lines; // of standard error, in order
};

void cutShort(const std::string &path, size_t bytes)
{
    const std::string whole = readFile(path);
    // bytes must not exceed the file's size: the difference is unsigned and would wrap, and substr
    // would then keep the whole file.
    writeFile(path, whole.substr(0, whole.size() - bytes));
}

TEST(PartsJoined, RefusedWithALineForEachProblemAndNothingWritten)
{
    REQUIRE_DJVU_TOOLS();
    // Nine pages in three parts are three each, so part 2 is pages 4 to 6. The line follows each
    // refusal that leaves no usable part 2; where a good one is still at hand, as with a part
    // merely given twice, only the closing line follows.
    const std::string missing2 =
        "twoply-book: part 2/3 (pages 4-6 of 9) is missing";
    const std::string notWritten = "twoply-book: book.djvu not written";
    const std::vector<RefusedJoin> cases = {
        {"a part missing",
         [](const WorkDir &) {},
         {"parts/part-3.djvu", "parts/part-1.djvu"},
         {missing2, notWritten}},
        {"a part given twice, another missing",
         [](const WorkDir &) {},
         {"parts/part-1.djvu", "parts/part-3.djvu", "parts/part-1.djvu"},
         {"twoply-book: parts/part-1.djvu: given twice", missing2, notWritten}},
        {"a part given in its folder and by another name",
         [](const WorkDir &) {},
         {"parts", "./parts/part-2.djvu"},
         {"twoply-book: ./parts/part-2.djvu: given twice, also as "
          "parts/part-2.djvu",
          notWritten}},
        {"a picture given as a part",
         [](const WorkDir &) {},
         {"parts/part-1.djvu", "fg/p5.png", "parts/part-3.djvu"},
         {"twoply-book: fg/p5.png: not a DjVu document", missing2, notWritten}},
        {"two files of one part",
         [](const WorkDir &dir) {
             // A copy has the same identity under another name. In byte order part-2-again.djvu
             // comes before part-2.djvu, as '-' sorts before '.', so the copy is the one met first
             // and part-2.djvu is the one said to be there again.
             writeFile(dir.file("parts/part-2-again.djvu"),
                       readFile(dir.file("parts/part-2.djvu")));
         },
         {"parts"},
         {"twoply-book: parts/part-2.djvu: part 2/3 again, as "
          "parts/part-2-again.djvu",
          notWritten}},
        {"a FIFO given as a part, which no join may wait on",
         [](const WorkDir &dir) {
             // The ASSERT leaves only this lambda, which it may because the lambda returns
             // nothing.
             ASSERT_EQ(mkfifo(dir.file("pipe.djvu").c_str(), 0644), 0);
         },
         {"parts/part-1.djvu", "pipe.djvu", "parts/part-3.djvu"},
         {"twoply-book: pipe.djvu: not a regular file", missing2, notWritten}},
        {"a part cut short",
         [](const WorkDir &dir) {
             // A DjVu file states its length near its start, so with 40 bytes gone from the end it
             // promises more than it holds.
             cutShort(dir.file("parts/part-2.djvu"), 40);
         },
         {"parts"},
         {"twoply-book: parts/part-2.djvu: damaged: not a whole DjVu document",
          missing2, notWritten}},
        {"a part that is not DjVu",
         [](const WorkDir &dir) {
             // The opening bytes of a DjVu file with nothing after them. This is said to be
             // damaged, unlike the picture above, whose first bytes are no DjVu at all.
             writeFile(dir.file("parts/part-2.djvu"), "AT&TFORM");
         },
         {"parts"},
         {"twoply-book: parts/part-2.djvu: damaged: not a whole DjVu document",
          missing2, notWritten}},
        {"a part that went on without a page",
         [](const WorkDir &dir) {
             // Damaged where it lies, its size and so the book's
             // fingerprint kept.
             std::string page = readFile(dir.file("fg/p5.png"));
             // Overwrites the eight bytes of the PNG signature with as many zeros, so the file
             // keeps its length but can no longer be read as a picture.
             page.replace(0, 8, 8, '\0');
             writeFile(dir.file("fg/p5.png"), page);
             const ToolRun run =
                 runBook(dir, {"-k", "--part", "2/3", "-o", "parts/part-2.djvu",
                               "fg", "bg"});
             // With -k the run writes the part without the unreadable page but still ends with
             // status 1. The part claims pages 4-6 and holds two, which is what the join has to
             // notice.
             EXPECT_EQ(run.status, 1) << run.err;
         },
         {"parts"},
         {"twoply-book: parts/part-2.djvu: holds 2 of the 3 pages of part 2/3 "
          "(pages 4-6)",
          missing2, notWritten}},
        {"a part whose directory is damaged",
         [](const WorkDir &dir) {
             std::string part = readFile(dir.file("parts/part-2.djvu"));
             // In a bundled document the first 24 bytes are six fields of four: the magic, the
             // outer form's id, length and type, and the directory chunk's id and length. Starting
             // after them leaves the stated lengths true, so the check for a whole file passes and
             // it is djvused that fails. The XOR with 0x55 alters each byte it touches.
             for (size_t i = 24; i < 40; ++i)
                 part[i] = static_cast<char>(part[i] ^ 0x55);
             writeFile(dir.file("parts/part-2.djvu"), part);
         },
         {"parts"},
         {"twoply-book: parts/part-2.djvu: damaged: djvused cannot read it (it "
          "ended with status 10)",
          missing2, notWritten}},
        {"a book, not a part",
         [](const WorkDir &dir) {
             const ToolRun run =
                 runBook(dir, {"--pages", "4-6", "-o", "parts/part-2.djvu",
                               "fg", "bg"});
             // These are the very pages of part 2, made by an ordinary run. They are refused all
             // the same, since without the identity keys nothing says where in which book they
             // belong.
             EXPECT_EQ(run.status, 0) << run.err;
         },
         {"parts"},
         {"twoply-book: parts/part-2.djvu: not a part made by twoply-book "
          "--part",
          missing2, notWritten}},
        {"a part of another book",
         [](const WorkDir &dir) {
             // Ten pages where the others have nine, which is enough for another fingerprint.
             drawBook(dir, "other", 10);
             const ToolRun run =
                 makePart(dir, 2, 3, "parts/part-2.djvu", "other");
             EXPECT_EQ(run.status, 0) << run.err;
         },
         {"parts"},
         {"twoply-book: parts/part-2.djvu: part 2/3 of another book, or of its "
          "pages since changed (not of the book of parts/part-1.djvu)",
          missing2, notWritten}},
        {"a page changed after its part was made",
         [](const WorkDir &dir) {
             // Page 2 gets page 8's picture and only part 3 is made again, so part 3 saw other
             // bytes, and later. Part 1 is refused because it holds page 2; part 2 saw the old
             // page too but does not hold it, so it is not named.
             writeFile(dir.file("fg/p2.png"), readFile(dir.file("fg/p8.png")));
             const ToolRun run = makePart(dir, 3, 3, "parts/part-3.djvu");
             EXPECT_EQ(run.status, 0) << run.err;
         },
         {"parts"},
         {"twoply-book: parts/part-1.djvu: part 1/3 was made from page 2 "
          "before it changed, or from another book's (parts/part-3.djvu saw "
          "other bytes later)",
          notWritten}},
        {"a part made at another resolution",
         [](const WorkDir &dir) {
             const ToolRun run =
                 makePart(dir, 2, 3, "parts/part-2.djvu", "fg", {"-d", "600"});
             EXPECT_EQ(run.status, 0) << run.err;
         },
         {"parts"},
         {"twoply-book: parts/part-2.djvu: part 2/3 made with --dpi 600, "
          "parts/part-1.djvu without --dpi",
          missing2, notWritten}},
#ifdef TWOPLY_LOSSY
        {"a part made with shapes shared",
         [](const WorkDir &dir) {
             // Blocks of 3 pages: --lossy's parts hold whole blocks.
             const ToolRun run = makePart(dir, 3, 3, "parts/part-3.djvu", "fg",
                                          {"--lossy", "--shape-block", "3"});
             EXPECT_EQ(run.status, 0) << run.err;
         },
         {"parts"},
         {"twoply-book: parts/part-3.djvu: part 3/3 made with --lossy, "
          "parts/part-1.djvu without --lossy",
          "twoply-book: part 3/3 (pages 7-9 of 9) is missing", notWritten}},
#endif
        {"a part made with another background reduction",
         [](const WorkDir &dir) {
             const ToolRun run =
                 makePart(dir, 1, 3, "parts/part-1.djvu", "fg", {"-f", "2"});
             // Here the first part is the odd one out. The two that agree are kept, and part 1 is
             // the one refused and then missing, so the first part given is not simply taken as
             // the measure.
             EXPECT_EQ(run.status, 0) << run.err;
         },
         {"parts"},
         {"twoply-book: parts/part-1.djvu: part 1/3 made with --factor 2, "
          "parts/part-2.djvu with --factor 3",
          "twoply-book: part 1/3 (pages 1-3 of 9) is missing", notWritten}},
        {"a part of another split",
         [](const WorkDir &dir) {
             const ToolRun run = makePart(dir, 2, 4, "parts/part-2.djvu");
             // Nine pages in four parts are 3, 2, 2 and 2, so this file holds pages 4 and 5 only.
             // The book and the settings agree, and the split alone is the reason to refuse it.
             EXPECT_EQ(run.status, 0) << run.err;
         },
         {"parts"},
         {"twoply-book: parts/part-2.djvu: part 2/4, of another split of the "
          "book than parts/part-1.djvu (part 1/3)",
          missing2, notWritten}},
        {"a part that is not there",
         [](const WorkDir &) {},
         {"parts/part-1.djvu", "parts/part-2.djvu", "parts/part-3.djvu",
          "parts/part-4.djvu"},
         {"twoply-book: parts/part-4.djvu: No such file or directory",
          notWritten}},
        {"an empty folder",
         [](const WorkDir &dir) { mkdir(dir.file("none").c_str(), 0755); },
         {"none"},
         {"twoply-book: none: no parts (.djvu files) in the folder",
          notWritten}},
    };
    for (const RefusedJoin &test : cases) {
        SCOPED_TRACE(test.what);
        WorkDir dir;
        drawBook(dir);
        ASSERT_TRUE(makeParts(dir, 3, "parts"));
        test.change(dir);
        // Written after the change and before the listing, so that both the name and the contents
        // of an earlier book can be checked after the refused join.
        writeFile(dir.file("book.djvu"), "the previous book");
        const std::vector<std::string> before = entriesOf(dir.path);
        const ToolRun join = joinParts(dir, test.given);
        EXPECT_EQ(join.status, 1);
        std::string expected;
        for (const std::string &line : test.lines)
            expected += line + "\n";
        // Standard error is compared whole, so a line too many fails as well as one missing or out
        // of order.
        EXPECT_EQ(join.err, expected);
        EXPECT_EQ(readFile(dir.file("book.djvu")), "the previous book");
        EXPECT_EQ(entriesOf(dir.path), before) << "temporary files left";
    }
}

// Page n of a book of raw PBM pages, drawn from seed: every page of one
// size has the same number of bytes, whatever is drawn.
std::string pbmPage(unsigned seed)
{
    // A row of 48 pixels is 6 bytes, so 32 rows are 192 bytes after a header of 9: each page is
    // 201 bytes. Seeds give different pictures unless they lie a multiple of 251 apart; those used
    // here are 1 to 6, 21 to 26 and 50.
    std::string page = "P4\n48 32\n";
    for (unsigned i = 0; i < 6 * 32; ++i)
        page += static_cast<char>((i * 37 + seed * 101) % 251);
    return page;
}

void drawPbmBook(const WorkDir &dir, const std::string &fg, unsigned seed)
{
    mkdir(dir.file(fg).c_str(), 0755);
    // Page n is drawn from seed + n, so books drawn with seeds 0 and 20 share names and sizes but
    // no picture.
    for (unsigned n = 1; n <= 6; ++n)
        writeFile(dir.file(fg + "/p" + std::to_string(n) + ".pbm"),
                  pbmPage(seed + n));
}

ToolRun makePbmPart(const WorkDir &dir, int index, const std::string &fg)
{
    // The number of parts is fixed at three, which with six pages gives pages 1-2, 3-4 and 5-6.
    // The part goes into parts, a folder the test makes beforehand.
    return runBook(dir, {"--part", std::to_string(index) + "/3", "-o",
                         "parts/part-" + std::to_string(index) + ".djvu", fg});
}

// Six pages in three parts, the pages' sizes all alike, so that only their
// bytes tell one book, or one state of a page, from another.  Each case
// makes its three parts its own way.
TEST(PartsJoined, PagesAreTheirBytesNotTheirSizes)
{
    REQUIRE_DJVU_TOOLS();
    const struct {
        const char *what;
        std::function<void(const WorkDir &)> make;
        int status;
        const char *err;
    } cases[] = {
        {"a page rewritten in place between two tasks",
         [](const WorkDir &dir) {
             // The order of these steps is the case itself. Part 1 holds page 2 and saw it before
             // the rewrite; parts 2 and 3 saw it after. Seed 50 is not among the book's own, so
             // the new bytes match no other page.
             EXPECT_EQ(makePbmPart(dir, 1, "fg").status, 0);
             writeFile(dir.file("fg/p2.pbm"), pbmPage(50));
             EXPECT_EQ(makePbmPart(dir, 2, "fg").status, 0);
             EXPECT_EQ(makePbmPart(dir, 3, "fg").status, 0);
         },
         1,
         "twoply-book: parts/part-1.djvu: part 1/3 was made from page 2 "
         "before it changed, or from another book's (parts/part-2.djvu saw "
         "other bytes later)\n"
         "twoply-book: book.djvu not written\n"},
        {"two volumes of the same names and sizes",
         [](const WorkDir &dir) {
             // The second volume is drawn after two parts are made, so its files are the later
             // ones. Parts 1 and 2 are each refused with the first page they hold that part 3 saw
             // differently: page 1 and page 3. Part 3's own pages were not seen later by another
             // part, so it is not named.
             EXPECT_EQ(makePbmPart(dir, 1, "fg").status, 0);
             EXPECT_EQ(makePbmPart(dir, 2, "fg").status, 0);
             drawPbmBook(dir, "volume2", 20);
             EXPECT_EQ(makePbmPart(dir, 3, "volume2").status, 0);
         },
         1,
         "twoply-book: parts/part-1.djvu: part 1/3 was made from page 1 "
         "before it changed, or from another book's (parts/part-3.djvu saw "
         "other bytes later)\n"
         "twoply-book: parts/part-2.djvu: part 2/3 was made from page 3 "
         "before it changed, or from another book's (parts/part-3.djvu saw "
         "other bytes later)\n"
         "twoply-book: book.djvu not written\n"},
        {"a damaged page mended and its task run again, as README says",
         [](const WorkDir &dir) {
             const std::string page = readFile(dir.file("fg/p4.pbm"));
             // Cut short, and no longer of its format: the size changes too.
             writeFile(dir.file("fg/p4.pbm"), "XX" + page.substr(2, 38));
             // Page 4 belongs to part 2, so parts 1 and 3 are made well while it is broken; they
             // record its bytes without having to read it as a picture. Only part 2's run fails.
             EXPECT_EQ(makePbmPart(dir, 1, "fg").status, 0);
             EXPECT_EQ(makePbmPart(dir, 2, "fg").status, 1);
             EXPECT_EQ(makePbmPart(dir, 3, "fg").status, 0);
             writeFile(dir.file("fg/p4.pbm"), page);
             // Part 2 now has the latest sight of page 4 and is the part that holds it. What parts
             // 1 and 3 saw earlier concerns a page they do not hold, so the join goes through
             // without running them again.
             EXPECT_EQ(makePbmPart(dir, 2, "fg").status, 0);
         },
         0, ""},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.what);
        WorkDir dir;
        drawPbmBook(dir, "fg", 0);
        mkdir(dir.file("parts").c_str(), 0755);
        test.make(dir);
        const ToolRun join = joinParts(dir, {"parts"});
        EXPECT_EQ(join.status, test.status);
        EXPECT_EQ(join.err, test.err);
        // A refused join leaves no book to compare.
        if (test.status != 0)
            continue;
        // Made after the join from the pages as they now stand, so a book that still held the
        // bytes of an older state would differ.
        const ToolRun whole = runBook(dir, {"-o", "whole.djvu", "fg"});
        ASSERT_EQ(whole.status, 0) << whole.err;
        EXPECT_TRUE(readFile(dir.file("book.djvu")) ==
                    readFile(dir.file("whole.djvu")))
            << "the joined book differs from a single run of the pages now";
    }
}

TEST(PartsRefused, OptionsAndPartsThatCannotBe)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawBook(dir);
    ASSERT_TRUE(makeParts(dir, 3, "parts"));
    // The line is the first one expected, without the program's name. Of two options that exclude
    // each other, the one given later is named. Part 1/10 of nine pages is refused although it
    // would have a page of its own: the number of parts is checked against the book, not whether
    // this part is empty.
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--part", "0/3", "-o", "p.djvu", "fg"},
         "--part 0/3: not I/N, two numbers with 1 <= I <= N <= 20000"},
        {{"--part", "4/3", "-o", "p.djvu", "fg"},
         "--part 4/3: not I/N, two numbers with 1 <= I <= N <= 20000"},
        {{"--part", "3", "-o", "p.djvu", "fg"},
         "--part 3: not I/N, two numbers with 1 <= I <= N <= 20000"},
        {{"--part", "1/20001", "-o", "p.djvu", "fg"},
         "--part 1/20001: not I/N, two numbers with 1 <= I <= N <= 20000"},
        {{"--part", "/3", "-o", "p.djvu", "fg"},
         "--part /3: not I/N, two numbers with 1 <= I <= N <= 20000"},
        {{"--part", "1/3", "--pages", "1-4", "-o", "p.djvu", "fg"},
         "--pages: cannot be given with --part"},
        {{"--pages", "1-4", "--part", "1/3", "-o", "p.djvu", "fg"},
         "--part: cannot be given with --pages"},
        {{"--part", "10/10", "-o", "p.djvu", "fg"},
         "--part 10/10: the book has 9 pages, fewer than its 10 parts"},
        {{"--part", "1/10", "-o", "p.djvu", "fg"},
         "--part 1/10: the book has 9 pages, fewer than its 10 parts"},
        {{"--part", "1/2", "-o", "p.djvu", "--list", "one.txt"},
         "--part 1/2: the book has 1 page, fewer than its 2 parts"},
        {{"--join", "-f", "2", "-o", "b.djvu", "parts"},
         "--factor: cannot be given with --join"},
        {{"--join", "--part", "1/3", "-o", "b.djvu", "parts"},
         "--part: cannot be given with --join"},
        {{"--join", "-o", "b.djvu"}, "PART.djvu: no parts to join given"},
        {{"--join", "-o", "parts/part-2.djvu", "parts/part-1.djvu",
          "parts/part-2.djvu", "parts/part-3.djvu"},
         "parts/part-2.djvu: the book to write is one of the parts to join"},
        // The book's own data would be lost at the join.
        {{"--meta", "title=A book", "--part", "1/3", "-o", "p.djvu", "fg"},
         "--meta: cannot be given with --part: the join keeps the pages, not "
         "the book's metadata, bookmarks and page titles"},
        {{"--part", "1/3", "--page-titles", "1=Cover", "-o", "p.djvu", "fg"},
         "--page-titles: cannot be given with --part: the join keeps the "
         "pages, not the book's metadata, bookmarks and page titles"},
        {{"--join", "--outline", "outline.txt", "-o", "b.djvu", "parts"},
         "--outline: cannot be given with --join: the join keeps the pages, "
         "not the book's metadata, bookmarks and page titles"},
        {{"--part", "1/2", "-o", "p.djvu", "--list", "titled.txt"},
         "--part 1/2: the list gives pages titles, which the join does not "
         "keep"},
    };
    // The fields of a list's line are parted by tabs: the page, its background, left empty here,
    // and its title. The files are written before the listing below, so they do not count as left
    // by a run.
    writeFile(dir.file("titled.txt"), "fg/p1.png\t\tCover\nfg/p2.png\n");
    writeFile(dir.file("outline.txt"), "Start 1\n");
    writeFile(dir.file("one.txt"), "fg/p1.png\n");
    const std::vector<std::string> before = entriesOf(dir.path);
    // One case names this part as the book to write, so its bytes are kept to show that the
    // refusal came before anything was written.
    const std::string part2 = readFile(dir.file("parts/part-2.djvu"));
    for (const auto &test : cases) {
        SCOPED_TRACE(test.args[1]);
        const ToolRun run = runBook(dir, test.args);
        // A command line that cannot be carried out ends with 2; the failed joins and runs in the
        // other tests end with 1.
        EXPECT_EQ(run.status, 2);
        // Only the first line is compared, as more may follow it. Without a line break find gives
        // npos, and substr then takes the whole text.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
                  "twoply-book: " + test.line);
    }
    EXPECT_EQ(entriesOf(dir.path), before);
    EXPECT_TRUE(readFile(dir.file("parts/part-2.djvu")) == part2);
}

TEST(PartsRun, ARetryReplacesThePartWhole)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawBook(dir);
    ASSERT_EQ(makePart(dir, 2, 3, "part.djvu").status, 0);
    const std::string first = readFile(dir.file("part.djvu"));
    // A reader that has the first part open keeps what it read.
    ASSERT_EQ(link(dir.file("part.djvu").c_str(), dir.file("reader").c_str()),
              0);
    const ToolRun again = makePart(dir, 2, 3, "part.djvu");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(readFile(dir.file("part.djvu")) == first);
    EXPECT_TRUE(readFile(dir.file("reader")) == first);
    struct stat part, reader;
    ASSERT_EQ(stat(dir.file("part.djvu").c_str(), &part), 0);
    ASSERT_EQ(stat(dir.file("reader").c_str(), &reader), 0);
    // Both runs give the same bytes, so the contents alone could not show how the part was
    // replaced. The hard link keeps the first file's inode under the name reader; another inode
    // under part.djvu means a new file was put in its place.
    EXPECT_NE(part.st_ino, reader.st_ino) << "the part was written through";
    EXPECT_EQ(entriesOf(dir.path),
              (std::vector<std::string>{"bg", "fg", "part.djvu", "reader"}));
}

// A stand-in program that says it runs, with its pid, and hangs.
std::string hangingProgram(const WorkDir &dir, const std::string &name)
{
    mkdir(dir.file("bin").c_str(), 0755);
    const std::string script = dir.file("bin/" + name);
    // The shell writes its own pid and then becomes sleep through exec, which keeps the pid.
    // Without exec the sleep would be a child with another number, and the test would watch the
    // wrong process. The sleep ends by itself after a minute if nothing stops it.
    writeFile(script, "#!/bin/sh\necho $$ > " + dir.file("hanging") +
                          "\nexec sleep 60\n");
    chmod(script.c_str(), 0755);
    return dir.file("bin");
}

// Runs twoply-book with args in dir, the stand-in first on the search
// path, until the stand-in runs; then sends it signal.  Returns its exit
// status, 128 + the signal for one that ended it.
int stopWhileHanging(const WorkDir &dir, const std::string &bin,
                     const std::vector<std::string> &args, int signal)
{
    const StartedBook started = startBook(dir, args, bin, BookErrors::nowhere);
    if (started.pid < 0)
        return -1;
    // The signal must come while the tool is running, which the pid file shows. This is an EXPECT
    // so that the started program is still signalled and waited for when the file does not appear.
    EXPECT_TRUE(waitForFile(dir.file("hanging")));
    kill(started.pid, signal);
    return finishBook(started);
}

TEST(PartsStopped, MidwayKeepTheOldFileAndLeaveNothing)
{
    REQUIRE_DJVU_TOOLS();
    // A join stopped in djvm, or killed there, and a task run again
    // stopped while it puts its identity in.
    const struct {
        // SIGKILL cannot be caught, so the killed program has no chance to tidy up after itself;
        // the same is expected of that case as of the others, both for the folder and for the tool
        // it had started.
        const char *program;
        int signal;
        std::vector<std::string> args;
        const char *output;
    } cases[] = {
        {"djvm", SIGTERM, {"--join", "-o", "book.djvu", "parts"}, "book.djvu"},
        {"djvm", SIGKILL, {"--join", "-o", "book.djvu", "parts"}, "book.djvu"},
        {"djvused",
         SIGTERM,
         {"-j", "2", "--part", "2/3", "-o", "parts/part-2.djvu", "fg", "bg"},
         "parts/part-2.djvu"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(std::string(test.program) + ", " + strsignal(test.signal));
        WorkDir dir;
        drawBook(dir);
        ASSERT_TRUE(makeParts(dir, 3, "parts"));
        // The file to be replaced gets contents no run would write. In the djvused case that is
        // part 2 itself, which the task makes anew from the pages and does not need to read.
        writeFile(dir.file(test.output), "the previous file");
        const std::string bin = hangingProgram(dir, test.program);
        const std::vector<std::string> before = entriesOf(dir.path);
        const std::vector<std::string> parts = entriesOf(dir.file("parts"));
        // 143 for SIGTERM, which is 15, and 137 for SIGKILL, which is 9.
        EXPECT_EQ(stopWhileHanging(dir, bin, test.args, test.signal),
                  128 + test.signal);
        const pid_t hanging = std::stoi(readFile(dir.file("hanging")));
        EXPECT_TRUE(endsSoon(hanging)) << test.program << " still runs";
        EXPECT_EQ(readFile(dir.file(test.output)), "the previous file");
        EXPECT_EQ(entriesSettled(dir.path, {"hanging"}, before), before)
            << "the private folder is left behind";
        EXPECT_EQ(entriesOf(dir.file("parts")), parts);
    }
}

// DjVuLibre's tools end their error block with the C++ function that
// failed; the line a user can act on is the message above it.
TEST(PartsFailed, TheToolsAreSaidByTheirMessage)
{
    REQUIRE_DJVU_TOOLS();
    // Three lines in the form djvm and djvused use: the message, the source position and the
    // function. Only the first may reach the user, without its stars.
    const std::string fullDisk =
        "echo '*** No space left on device' >&2\n"
        "echo '*** (ByteStream.cpp:834)' >&2\n"
        "echo \"*** 'virtual int DJVU::ByteStream::Stdio::seek(long int, "
        "int, bool)'\" >&2\nexit 1\n";
    // Stand-ins that hang: the join's tools are stopped within
    // --page-timeout and a second a megabyte of their files.
    const std::string hangs = "exec sleep 60\n";
    // err is the whole of standard error. In a join a full disk is told as a folder that cannot be
    // written, "." for a book named without one, while a part being made names the tool and its
    // status. A time limit is told with the seconds the tool was given.
    const struct {
        const char *program;
        std::string script;
        std::vector<std::string> args;
        const char *err;
    } cases[] = {
        {"djvm",
         fullDisk,
         {"--join", "-o", "book.djvu", "parts"},
         "twoply-book: book.djvu not written: cannot write in .: No space "
         "left on device\n"},
        {"djvused",
         fullDisk,
         {"--join", "-o", "book.djvu", "parts"},
         "twoply-book: book.djvu not written: cannot write in .: No space "
         "left on device\n"},
        {"djvused",
         fullDisk,
         {"--part", "2/3", "-o", "part.djvu", "fg", "bg"},
         "twoply-book: part.djvu not written: djvused ended with status 1: "
         "No space left on device\n"},
        {"djvm",
         hangs,
         {"--join", "--page-timeout", "1", "-o", "book.djvu", "parts"},
         "twoply-book: djvm stopped after 1 s\n"
         "twoply-book: book.djvu not written\n"},
        {"djvused",
         hangs,
         {"--join", "--page-timeout", "1", "-o", "book.djvu",
          "parts/part-1.djvu"},
         "twoply-book: parts/part-1.djvu: djvused stopped after 1 s on it\n"
         "twoply-book: book.djvu not written\n"},
        {"djvm",
         hangs,
         {"--page-timeout", "1", "-o", "book.djvu", "fg", "bg"},
         "twoply-book: book.djvu not written: djvm stopped after 1 s\n"},
        // The book's own data (metadata, bookmarks, titles) goes in by
        // djvused, bound as the join's tools are.
        {"djvused",
         hangs,
         {"--page-timeout", "1", "--meta", "title=Stopped", "-o", "book.djvu",
          "fg", "bg"},
         "twoply-book: book.djvu not written: djvused stopped after 1 s\n"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(std::string(test.program) + " " + test.args[0] + " " +
                     test.args[1]);
        WorkDir dir;
        drawBook(dir);
        ASSERT_TRUE(makeParts(dir, 3, "parts"));
        const std::string bin = fakeProgram(dir, test.program, test.script);
        const ToolRun run = runBook(dir, test.args, {searchPathFirst(bin)});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, test.err);
        // Neither a book nor a part may be there, nor a private folder left by a stopped tool.
        EXPECT_EQ(entriesBut(dir.path, {"bin"}),
                  (std::vector<std::string>{"bg", "fg", "parts"}));
    }
}

// djvm ends well with its book cut short on a full disk; --join reads the
// book through before it replaces the one already there.
TEST(PartsFailed, AJoinedBookCutShortReplacesNothing)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawBook(dir);
    ASSERT_TRUE(makeParts(dir, 3, "parts"));
    ASSERT_EQ(runBook(dir, {"--join", "-o", "book.djvu", "parts"}).status, 0);
    // A good book is made first with the real tools, so there is something to lose when the next
    // join goes wrong.
    const std::string before = readFile(dir.file("book.djvu"));
    // The real djvm (the search path past this folder), then its book cut
    // to half.
    const std::string bin =
        fakeProgram(dir, "djvm",
                    "PATH=${PATH#*:} djvm \"$@\" || exit $?\n"
                    "size=$(stat -c %s \"$2\")\n"
                    "truncate -s $((size / 2)) \"$2\"\n");
    // The script strips the first entry from its search path to reach the real djvm, so bin has to
    // be that first entry or the script would find itself again. It then cuts the file named by
    // djvm's second argument and ends with status 0, so the status alone would tell the join that
    // all went well.
    const ToolRun run = runBook(dir, {"--join", "-o", "book.djvu", "parts"},
                                {searchPathFirst(bin)});
    EXPECT_EQ(run.status, 1);
    // How many pages are still found depends on where the cut falls, so only the words on either
    // side of that number are checked.
    EXPECT_NE(run.err.find("twoply-book: the joined book is not whole ("),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" of 9 pages): is the disk full?\ntwoply-book: "
                           "book.djvu not written\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(readFile(dir.file("book.djvu")), before);
    EXPECT_EQ(entriesBut(dir.path, {"bin"}),
              (std::vector<std::string>{"bg", "book.djvu", "fg", "parts"}));
}

// A join whose folder takes no more says so once, not once a part.
TEST(PartsFailed, AJoinWithNoRoomSaysSoOnce)
{
    // A kilobyte, less than a part.
    const unsigned long long tinyFileBytes = 1024;
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawBook(dir);
    // One page a part, so there are nine parts of which each could fail for lack of room. They are
    // made before the limit is set on the join.
    ASSERT_TRUE(makeParts(dir, 9, "parts"));
    mkdir(dir.file("out").c_str(), 0755);
    const ToolRun run = runCommandPrepared(
        dir, TWOPLY_BOOK_BINARY, {"--join", "-o", "out/book.djvu", "parts"},
        limitFileBytes, &tinyFileBytes);
    EXPECT_EQ(run.status, 1);
    // Compared whole: one line, though nine parts were to be handled. "File too large" is the
    // system's text for a write past the limit on a file's size.
    EXPECT_EQ(run.err, "twoply-book: out/book.djvu not written: cannot write "
                       "in out: File too large\n");
    // The folder was empty before, so not even an unfinished file may stay behind.
    EXPECT_EQ(entriesOf(dir.file("out")), std::vector<std::string>{});
}

} // namespace
