// A book cut into parts with --part and put together with --join: the
// balanced ranges, the identity a part carries, and the built twoply-book
// run in fresh folders with the real csepdjvu, djvm and djvused, the joined
// book compared byte for byte with a single run of the same pages.
#include "book/part_identity.h"
#include "book/part_range.h"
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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// ---- the ranges -------------------------------------------------------------

TEST(PartRanges, BalancedContiguousInBookOrder)
{
    // Ranges count pages from 0 and leave out their end. The pages left over go to the first
    // parts, one each: 10 pages in 3 parts give 4, 3 and 3. With more parts than pages the last
    // ones are empty and sit at the end, as {2, 2} does.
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
            // Parts are numbered from 1, as on the command line, so the table is read at index -
            // 1.
            const PartRange got = partRange(test.pages, index, test.count);
            const PartRange &want = test.ranges[index - 1];
            EXPECT_EQ(got.first, want.first)
                << test.pages << " pages, part " << index << "/" << test.count;
            EXPECT_EQ(got.end, want.end)
                << test.pages << " pages, part " << index << "/" << test.count;
        }
}

// Checks the properties rather than listed values, for every split of up to 40 pages in which each
// part can have a page.
TEST(PartRanges, CoverEveryPageOnceWithSizesOneApart)
{
    for (size_t pages = 1; pages <= 40; ++pages)
        for (size_t count = 1; count <= pages; ++count) {
            // The page the next part must start at. Since each range has to begin where the one
            // before it ended, there can be neither a gap nor an overlap.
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
            // The last part must end at the book's end, or pages would be lost without any range
            // looking wrong.
            EXPECT_EQ(next, pages);
            EXPECT_GE(smallest, 1u);
            EXPECT_LE(largest - smallest, 1u) << pages << "/" << count;
        }
}

// ---- the identity -----------------------------------------------------------

const PartIdentity sampleIdentity = {2, 3, 5, 7, 10, "0123456789abcdef"};

TEST(PartIdentityText, ReadBackAsDjvusedPrintsIt)
{
    // print-meta writes the keys in an order of its own, with a tab.
    const std::string printed =
        "author\t\"Ann \\\"Lee\\\"\"\n"
        "twoply-book-fingerprint\t\"0123456789abcdef\"\n"
        "twoply-book-pages\t\"10\"\n"
        "twoply-part-pages\t\"5-7\"\n"
        "twoply-part\t\"2/3\"\n";
    PartIdentity got;
    std::string others;
    ASSERT_TRUE(readPartMetadata(printed, &got, &others));
    EXPECT_EQ(got.index, 2);
    EXPECT_EQ(got.count, 3);
    EXPECT_EQ(got.firstPage, 5u);
    EXPECT_EQ(got.lastPage, 7u);
    EXPECT_EQ(got.bookPages, 10u);
    EXPECT_EQ(got.fingerprint, "0123456789abcdef");
    // Keys that are not the part's own are handed back unchanged, escapes and tab included, so
    // that they can be written again.
    EXPECT_EQ(others, "author\t\"Ann \\\"Lee\\\"\"\n");

    // partMetadata puts a space between key and value where djvused prints a tab; the reader must
    // take both forms.
    std::string again;
    ASSERT_TRUE(readPartMetadata(partMetadata(sampleIdentity), &got, &again));
    EXPECT_EQ(again, "");
    EXPECT_EQ(got.firstPage, 5u);
}

TEST(PartIdentityText, IncompleteOrInconsistentIsNoPart)
{
    // Each case but the first two starts from this valid text and breaks it in one place, so a
    // refusal can only come from that change.
    const std::string whole = partMetadata(sampleIdentity);
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string text = whole;
        // The text to replace must occur in the metadata: when find fails, replace throws
        // std::out_of_range instead of quietly testing an unchanged text.
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The page range is checked against the split, not just for its form: part 2 of 3 of 10 pages
    // is {4, 7} counted from 0, which is 5-7 in print, so 5-8 is refused.
    const std::string cases[] = {
        "",
        "author \"Ann\"\n",
        replaced("twoply-part \"2/3\"\n", ""),           // a key missing
        replaced("\"2/3\"", "\"4/3\""),                  // I past N
        replaced("\"2/3\"", "\"2/0\""),                  // no parts
        replaced("\"5-7\"", "\"5-8\""),                  // not part 2's range
        replaced("\"10\"", "\"010\""),                   // not a plain number
        replaced("0123456789abcdef", "0123456789abcde"), // fingerprint cut
        whole + "twoply-part \"2/3\"\n",                 // a key twice
    };
    for (const std::string &text : cases) {
        PartIdentity got;
        std::string others;
        EXPECT_FALSE(readPartMetadata(text, &got, &others)) << text;
    }
}

TEST(PartIdentityText, FingerprintFollowsNamesAndSizesNotFolders)
{
    // The three files have different sizes, 5, 3 and 4 bytes, because the fingerprint looks at
    // sizes and not at contents.
    WorkDir dir;
    writeFile(dir.file("a.png"), "12345");
    writeFile(dir.file("b.png"), "123");
    writeFile(dir.file("c.png"), "1234");
    const auto page = [&](const std::string &file, const std::string &label) {
        return BookPage{dir.file(file), "", label, label, ""};
    };
    const std::string book =
        bookFingerprint({page("a.png", "1"), page("b.png", "2")});
    // Sixteen characters is the length readPartMetadata accepts; the test above has it refuse
    // fifteen.
    EXPECT_EQ(book.size(), 16u);
    // The same files seen through another folder's path.
    EXPECT_EQ(book, bookFingerprint(
                        {BookPage{dir.path + "/./a.png", "", "1", "1", ""},
                         page("b.png", "2")}));
    // The same pages in another order, a different file, a different label and a missing page must
    // each give another fingerprint, since parts of such books must not be joined.
    EXPECT_NE(book, bookFingerprint({page("b.png", "2"), page("a.png", "1")}));
    EXPECT_NE(book, bookFingerprint({page("a.png", "1"), page("c.png", "2")}));
    EXPECT_NE(book, bookFingerprint({page("a.png", "1"), page("b.png", "3")}));
    EXPECT_NE(book, bookFingerprint({page("a.png", "1")}));
}

// ---- books made of parts ----------------------------------------------------

// Nine small 1-bit pages in dir/fg, every one its own picture, and a
// background in dir/bg for the third.
void drawBook(const WorkDir &dir, const std::string &fg = "fg", int pages = 9)
{
    // The results of mkdir are ignored on purpose: a second call for another foreground folder
    // finds "bg" already there.
    mkdir(dir.file(fg).c_str(), 0755);
    mkdir(dir.file("bg").c_str(), 0755);
    for (int number = 1; number <= pages; ++number) {
        Image page(newBitonal(48, 32, true));
        for (unsigned y = 0; y < 32; ++y)
            for (unsigned x = 0; x < 48; ++x)
                setBit(page.get(), x, y,
                       (x * static_cast<unsigned>(number) + y) % 7 == 0);
        const std::string name = "p" + std::to_string(number);
        // A fatal assertion needs a function that returns void, and it leaves only this function,
        // not the test that called it.
        ASSERT_FALSE(saveImage(page.get(), dir.file(fg), name + ".png", FIF_PNG)
                         .empty());
        // One page with a background makes the books hold a coloured page beside the purely
        // bitonal ones. It shares the base name p3 with its foreground.
        if (number == 3) {
            Image background(newColor(48, 32));
            fillColor(background.get(), 200, 120, 40);
            ASSERT_FALSE(saveImage(background.get(), dir.file("bg"),
                                   name + ".jpg", FIF_JPEG)
                             .empty());
        }
    }
}

// The output path is taken relative to dir, and the backgrounds come from "bg" whichever
// foreground folder is named.
ToolRun makePart(const WorkDir &dir, int index, int count,
                 const std::string &output, const std::string &fg = "fg")
{
    return runBook(dir, {"-j", "2", "--part",
                         std::to_string(index) + "/" + std::to_string(count),
                         "-o", output, fg, "bg"});
}

// Makes parts 1 to count as "part-I.djvu" in folder; false when one failed.
bool makeParts(const WorkDir &dir, int count, const std::string &folder)
{
    mkdir(dir.file(folder).c_str(), 0755);
    for (int index = 1; index <= count; ++index) {
        const ToolRun run =
            makePart(dir, index, count,
                     folder + "/part-" + std::to_string(index) + ".djvu");
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value. Callers stop on the false instead.
        EXPECT_EQ(run.status, 0) << run.err;
        if (run.status != 0)
            return false;
    }
    return true;
}

// An entry of parts may be a part's file or a folder that holds parts. The messages quote these
// paths as given, so the tests name them relative to dir.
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
    writeFile(dir.file("book.djvu"), "the previous book");
    // A mode narrower than the 0644 a new file gets under the usual umask, so that a book made
    // afresh without copying the mode would be noticed.
    ASSERT_EQ(chmod(dir.file("book.djvu").c_str(), 0600), 0);
    const ToolRun run = joinParts(dir, {"parts"});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat status;
    ASSERT_EQ(stat(dir.file("book.djvu").c_str(), &status), 0);
    // The mask drops the file type bits, which st_mode holds along with the permissions.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(PartsJoined, InAnyOrderOrAsAFolderTheBytesOfASingleRun)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawBook(dir);
    // The reference for every join below: the same pages in one run, without parts.
    const ToolRun whole = runBook(dir, {"-o", "whole.djvu", "fg", "bg"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string wholeBytes = readFile(dir.file("whole.djvu"));
    // Three parts of three pages, four of 3, 2, 2 and 2, and nine of one
    // page, each a bundled document that keeps its page's name.
    for (const int count : {3, 4, 9}) {
        SCOPED_TRACE(std::to_string(count) + " parts");
        const std::string folder = "parts" + std::to_string(count);
        ASSERT_TRUE(makeParts(dir, count, folder));
        // Taken before the joins, to show afterwards that they left the part as it was.
        const std::string part1 = readFile(dir.file(folder + "/part-1.djvu"));
        const ToolRun meta = runCommand(
            dir, "djvused",
            {dir.file(folder + "/part-1.djvu"), "-e", "select 1; print-meta"});
        EXPECT_NE(
            meta.out.find("twoply-part\t\"1/" + std::to_string(count) + "\"\n"),
            std::string::npos)
            << "the part names itself in its metadata: " << meta.out;

        // The parts are named last to first, so the join has to order them by the identity they
        // carry and not by the command line.
        std::vector<std::string> reversed;
        for (int index = count; index >= 1; --index)
            reversed.push_back(folder + "/part-" + std::to_string(index) +
                               ".djvu");
        for (const std::vector<std::string> &given :
             {reversed, std::vector<std::string>{folder}}) {
            // Without this a join that wrote nothing could pass on the book left by the round
            // before.
            unlink(dir.file("book.djvu").c_str());
            const ToolRun join = joinParts(dir, given);
            ASSERT_EQ(join.status, 0) << join.err;
            EXPECT_EQ(join.err, "");
            // EXPECT_TRUE on a comparison, so that a failure does not print two binary files.
            EXPECT_TRUE(readFile(dir.file("book.djvu")) == wholeBytes)
                << "the joined book differs from the single run's";
        }
        // The parts are read, never changed.
        EXPECT_TRUE(readFile(dir.file(folder + "/part-1.djvu")) == part1);
    }
    // Anything else in the folder would be a temporary file left behind. The folders to skip
    // follow from the part counts above, so a new count needs its folder added here.
    EXPECT_EQ(entriesBut(dir.path, {"fg", "bg", "parts3", "parts4", "parts9"}),
              (std::vector<std::string>{"book.djvu", "whole.djvu"}));
}

TEST(PartsJoined, OtherMetadataOfTheFirstPageStays)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawBook(dir);
    ASSERT_TRUE(makeParts(dir, 3, "parts"));
    const ToolRun listed = runCommand(
        dir, "djvused",
        {dir.file("parts/part-1.djvu"), "-e", "select 1; print-meta"});
    // The listed keys are written back together with the author, because set-meta puts this file
    // in place of the old metadata and part 1 would otherwise stop being a part.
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
    // An exact match: the author survives the join, while the keys that made the page a part are
    // gone from the finished book.
    EXPECT_EQ(kept.out, "author\t\"Ann\"\n");
}

// Parts 1 to 3 of the nine pages in "parts"; each case changes them, or
// names them, so that the join must refuse with these lines.
struct RefusedJoin {
    const char *what;
    // Runs after the three parts are made and before the old book is put in place, in a folder no
    // other case uses.
    std::function<void(const WorkDir &)> change;
    std::vector<std::string> given;
    // Compared with the whole of standard error, so an extra line fails the case as much as a
    // missing one.
    std::vector<std::string> lines; // of standard error, in order
};

// Takes bytes off the end. The file must be at least that long: otherwise the subtraction wraps
// round and substr keeps the whole file.
void cutShort(const std::string &path, size_t bytes)
{
    const std::string whole = readFile(path);
    writeFile(path, whole.substr(0, whole.size() - bytes));
}

TEST(PartsJoined, RefusedWithALineForEachProblemAndNothingWritten)
{
    REQUIRE_DJVU_TOOLS();
    // Part 2 of 3 of nine pages is {3, 6} counted from 0, so pages 4-6 in print. A file refused
    // for any reason does not count as its part, which is why this line follows most of the other
    // complaints.
    const std::string missing2 =
        "twoply-book: part 2/3 (pages 4-6 of 9) is missing";
    const std::string notWritten = "twoply-book: book.djvu not written";
    // The lines come in a fixed order: the files that cannot be used, then the parts still
    // missing, then the book not written.
    const std::vector<RefusedJoin> cases = {
        {"a part missing",
         [](const WorkDir &) {},
         {"parts/part-3.djvu", "parts/part-1.djvu"},
         {missing2, notWritten}},
        {"a part given twice, another missing",
         [](const WorkDir &) {},
         {"parts/part-1.djvu", "parts/part-3.djvu", "parts/part-1.djvu"},
         {"twoply-book: parts/part-1.djvu: part 1/3 again, as "
          "parts/part-1.djvu",
          missing2, notWritten}},
        {"two files of one part",
         [](const WorkDir &dir) {
             // This copy is read first because '-' sorts before '.', so it is the plain
             // part-2.djvu that is reported as the repeat. No part is missing here, and the join
             // is still refused.
             writeFile(dir.file("parts/part-2-again.djvu"),
                       readFile(dir.file("parts/part-2.djvu")));
         },
         {"parts"},
         {"twoply-book: parts/part-2.djvu: part 2/3 again, as "
          "parts/part-2-again.djvu",
          notWritten}},
        {"a FIFO given as a part, which no join may wait on",
         [](const WorkDir &dir) {
             // Opening a FIFO for reading blocks until someone writes to it, so the join has to
             // look at the file's type before it opens it.
             ASSERT_EQ(mkfifo(dir.file("pipe.djvu").c_str(), 0644), 0);
         },
         {"parts/part-1.djvu", "pipe.djvu", "parts/part-3.djvu"},
         {"twoply-book: pipe.djvu: not a regular file", missing2, notWritten}},
        {"a part cut short",
         [](const WorkDir &dir) {
             // The beginning stays intact, so only the length recorded in the file can show that
             // the end is gone.
             cutShort(dir.file("parts/part-2.djvu"), 40);
         },
         {"parts"},
         {"twoply-book: parts/part-2.djvu: damaged: not a whole DjVu document",
          missing2, notWritten}},
        {"a part that is not DjVu",
         [](const WorkDir &dir) {
             // The right first eight bytes with nothing behind them: a check of the opening marks
             // alone would let this through.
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
             // Overwrites the eight bytes of the PNG signature with zeros, so the page can no
             // longer be read although its length is unchanged.
             page.replace(0, 8, 8, '\0');
             writeFile(dir.file("fg/p5.png"), page);
             const ToolRun run =
                 runBook(dir, {"-k", "--part", "2/3", "-o", "parts/part-2.djvu",
                               "fg", "bg"});
             // With -k the run goes on without page 5 and still writes the part, but it ends with
             // status 1. The join must then count the pages and find two of three.
             EXPECT_EQ(run.status, 1) << run.err;
         },
         {"parts"},
         {"twoply-book: parts/part-2.djvu: holds 2 of the 3 pages of part 2/3 "
          "(pages 4-6)",
          missing2, notWritten}},
        {"a part whose directory is damaged",
         [](const WorkDir &dir) {
             // The first 24 bytes are six fields of four: AT&T, FORM, its size, DJVM, DIRM and
             // that chunk's size. Damage from byte 24 on hits the directory's contents while every
             // length stays right, so the whole-document check passes and only djvused notices.
             std::string part = readFile(dir.file("parts/part-2.djvu"));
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
             // The very pages of part 2, but made with --pages, so the file carries no identity
             // that would tell the join where it belongs.
             const ToolRun run =
                 runBook(dir, {"--pages", "4-6", "-o", "parts/part-2.djvu",
                               "fg", "bg"});
             EXPECT_EQ(run.status, 0) << run.err;
         },
         {"parts"},
         {"twoply-book: parts/part-2.djvu: not a part made by twoply-book "
          "--part",
          missing2, notWritten}},
        {"a part of another book",
         [](const WorkDir &dir) {
             // The first nine file names are the same as in "fg"; the tenth page is what gives
             // this book another fingerprint.
             drawBook(dir, "other", 10);
             const ToolRun run =
                 makePart(dir, 2, 3, "parts/part-2.djvu", "other");
             EXPECT_EQ(run.status, 0) << run.err;
         },
         {"parts"},
         {"twoply-book: parts/part-2.djvu: part 2/3 of another book, or of its "
          "pages since changed (not of the book of parts/part-1.djvu)",
          missing2, notWritten}},
        {"a part made after a page changed",
         [](const WorkDir &dir) {
             const std::string other = readFile(dir.file("fg/p8.png"));
             // The fingerprint sees only names and sizes, so the swapped page has to differ in
             // size for the change to show.
             ASSERT_NE(other.size(), readFile(dir.file("fg/p9.png")).size());
             writeFile(dir.file("fg/p9.png"), other);
             // Only part 3 is made again. Parts 1 and 2 keep the old fingerprint, and the join
             // measures the others against part 1.
             const ToolRun run = makePart(dir, 3, 3, "parts/part-3.djvu");
             EXPECT_EQ(run.status, 0) << run.err;
         },
         {"parts"},
         {"twoply-book: parts/part-3.djvu: part 3/3 of another book, or of its "
          "pages since changed (not of the book of parts/part-1.djvu)",
          "twoply-book: part 3/3 (pages 7-9 of 9) is missing", notWritten}},
        {"a part of another split",
         [](const WorkDir &dir) {
             // The book is the same and so is its fingerprint; only the count differs. Part 2 of 4
             // holds pages 4-5, which would leave page 6 out, hence a message of its own.
             const ToolRun run = makePart(dir, 2, 4, "parts/part-2.djvu");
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
        // A fresh folder with good parts for each case, since the change may damage them.
        WorkDir dir;
        drawBook(dir);
        ASSERT_TRUE(makeParts(dir, 3, "parts"));
        test.change(dir);
        // An old book stands in the way of the new one, to show that a refused join leaves it
        // untouched.
        writeFile(dir.file("book.djvu"), "the previous book");
        // Listed after the change and the old book, so that any difference later comes from the
        // join itself.
        const std::vector<std::string> before = entriesOf(dir.path);
        const ToolRun join = joinParts(dir, test.given);
        EXPECT_EQ(join.status, 1);
        std::string expected;
        for (const std::string &line : test.lines)
            expected += line + "\n";
        EXPECT_EQ(join.err, expected);
        EXPECT_EQ(readFile(dir.file("book.djvu")), "the previous book");
        EXPECT_EQ(entriesOf(dir.path), before) << "temporary files left";
    }
}

TEST(PartsRefused, OptionsAndPartsThatCannotBe)
{
    REQUIRE_DJVU_TOOLS();
    WorkDir dir;
    drawBook(dir);
    ASSERT_TRUE(makeParts(dir, 3, "parts"));
    // The line is the first of standard error, without the program's name. Where --part and
    // --pages are both given, the later one is named. A split with more parts than pages is
    // refused for part 1 as well, although that part would have a page, because the last parts
    // would be empty.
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
    // The title is the third tab-separated field, after an empty background. One titled page among
    // the two is enough for a refusal.
    writeFile(dir.file("titled.txt"), "fg/p1.png\t\tCover\nfg/p2.png\n");
    writeFile(dir.file("outline.txt"), "Start 1\n");
    writeFile(dir.file("one.txt"), "fg/p1.png\n");
    const std::vector<std::string> before = entriesOf(dir.path);
    // One case names this part as the book to write, so its bytes are compared at the end to show
    // that it was not overwritten.
    const std::string part2 = readFile(dir.file("parts/part-2.djvu"));
    for (const auto &test : cases) {
        SCOPED_TRACE(test.args[1]);
        const ToolRun run = runBook(dir, test.args);
        // Status 2 is for a command line that cannot be carried out; a join refused because of its
        // parts ends with 1.
        EXPECT_EQ(run.status, 2);
        // Only the first line is compared; what the program prints after it is left open here.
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
    // A second run gives the same bytes, so the contents cannot tell a replaced file from one
    // written in place. The inode numbers below can.
    EXPECT_TRUE(readFile(dir.file("part.djvu")) == first);
    EXPECT_TRUE(readFile(dir.file("reader")) == first);
    struct stat part, reader;
    ASSERT_EQ(stat(dir.file("part.djvu").c_str(), &part), 0);
    ASSERT_EQ(stat(dir.file("reader").c_str(), &reader), 0);
    EXPECT_NE(part.st_ino, reader.st_ino) << "the part was written through";
    EXPECT_EQ(entriesOf(dir.path),
              (std::vector<std::string>{"bg", "fg", "part.djvu", "reader"}));
}

// A stand-in program that says it runs, with its pid, and hangs.
std::string hangingProgram(const WorkDir &dir, const std::string &name)
{
    mkdir(dir.file("bin").c_str(), 0755);
    const std::string script = dir.file("bin/" + name);
    // exec puts sleep in the shell's place under the same pid, so the number in "hanging" is that
    // of the process that must be ended. Should nobody end it, it goes by itself after 60 seconds.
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
    // No expected status is negative, so a program that never started cannot pass for a stopped
    // one.
    if (started.pid < 0)
        return -1;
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
        const char *program;
        // SIGKILL cannot be caught, so after it twoply-book itself can neither end djvm nor remove
        // its private folder; both are still expected to happen.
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
        // In the last case this replaces part 2 itself, the file the repeated task is about to
        // write.
        writeFile(dir.file(test.output), "the previous file");
        const std::string bin = hangingProgram(dir, test.program);
        const std::vector<std::string> before = entriesOf(dir.path);
        const std::vector<std::string> parts = entriesOf(dir.file("parts"));
        // 143 for SIGTERM (128 + 15) and 137 for SIGKILL (128 + 9).
        EXPECT_EQ(stopWhileHanging(dir, bin, test.args, test.signal),
                  128 + test.signal);
        // stoi stops at the newline that echo put after the pid.
        const pid_t hanging = std::stoi(readFile(dir.file("hanging")));
        EXPECT_TRUE(endsSoon(hanging)) << test.program << " still runs";
        EXPECT_EQ(readFile(dir.file(test.output)), "the previous file");
        EXPECT_EQ(entriesSettled(dir.path, {"hanging"}, before), before)
            << "the private folder is left behind";
        // The output of the last case lies in this folder, so a temporary file beside it would
        // show here and not in the listing above.
        EXPECT_EQ(entriesOf(dir.file("parts")), parts);
    }
}

// DjVuLibre's tools end their error block with the C++ function that
// failed; the line a user can act on is the message above it.
TEST(PartsFailed, TheToolsAreSaidByTheirMessage)
{
    REQUIRE_DJVU_TOOLS();
    // Prints a whole error block on standard error and fails. Quoting the last line would show the
    // user the C++ signature, so the expected messages take the block's first line, without its
    // marker.
    const std::string fullDisk =
        "echo '*** No space left on device' >&2\n"
        "echo '*** (ByteStream.cpp:834)' >&2\n"
        "echo \"*** 'virtual int DJVU::ByteStream::Stdio::seek(long int, "
        "int, bool)'\" >&2\nexit 1\n";
    const struct {
        const char *program;
        std::vector<std::string> args;
        // A failed join gives the tool's failure and the unwritten book on two lines; a failed
        // part says both in one.
        const char *err;
    } cases[] = {
        {"djvm",
         {"--join", "-o", "book.djvu", "parts"},
         "twoply-book: djvm ended with status 1: No space left on device\n"
         "twoply-book: book.djvu not written\n"},
        {"djvused",
         {"--part", "2/3", "-o", "part.djvu", "fg", "bg"},
         "twoply-book: part.djvu not written: djvused ended with status 1: "
         "No space left on device\n"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.program);
        WorkDir dir;
        drawBook(dir);
        ASSERT_TRUE(makeParts(dir, 3, "parts"));
        // Comes after makeParts, which needs the real tools. The run below finds the failing one
        // because its folder is first on the search path.
        const std::string bin = standIn(dir, test.program, fullDisk);
        const ToolRun run = runBook(dir, test.args, {searchPathFirst(bin)});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, test.err);
    }
}

} // namespace
