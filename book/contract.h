// twoply-book's contract with the scripts, batch jobs and Slurm examples
// that call it: the lines it prints, the stream each goes to and the
// status the run ends with once it is printed.  Callers parse these lines,
// so the texts are kept byte for byte; a row says why where a text looks
// odd.  The rows take twoply's form (app/contract.h): a printf format where
// the line has values.
#ifndef TWOPLY_BOOK_CONTRACT_H
#define TWOPLY_BOOK_CONTRACT_H

#include "app/contract.h"

#include <cstdarg>
#include <string>

// A format of this table with its values put in, whatever their length.
__attribute__((format(printf, 1, 2))) std::string worded(const char *format,
                                                         ...);
__attribute__((format(printf, 1, 0))) std::string wordedWith(const char *format,
                                                             va_list values);
// Puts a format of this table with its values in *why and returns false,
// so that a step that fails ends in one return.
__attribute__((format(printf, 2, 3))) bool failWith(std::string *why,
                                                    const char *format, ...);

// Exit statuses: 0 every page is in the book, 1 a page or the book failed,
// 2 the command line is refused, 128 + the signal when stopped by one, as
// the shell reports a program a signal ended.
constexpr int bookFailed = 1;
constexpr int bookRefused = 2;
constexpr int stoppedStatusBase = 128;
inline int stoppedStatus(int signal)
{
    return stoppedStatusBase + signal;
}
// The status of a line printed on the way (a note, a page's warning, a block
// kept exact): the run goes on and ends by its other lines.
constexpr int runGoesOn = 0;

// ---- answers and refusals before any page is read ---------------------------

// The synopsis lines, which --help prints before the options and every
// refusal of the command line after its reason.
constexpr char bookUsageText[] =
    "Usage: twoply-book [options] -o BOOK.djvu FOREGROUND_DIR "
    "[BACKGROUND_DIR]\n"
    "       twoply-book [options] -o BOOK.djvu --list PAGES\n"
    "       twoply-book --join -o BOOK.djvu PART.djvu... | PARTS_DIR\n";
// --help.  Values: bookUsageText, then the options' lines.
constexpr Message bookHelpAnswer = {"%s%s", standardOutput, 0};
// Value: the version.
constexpr Message bookVersionAnswer = {"twoply-book %s\n", standardOutput, 0};
// Values: why, bookUsageText.  Every refusal of the command line ends this
// way; the reasons below are the ones main words itself.
constexpr Message optionsRefusal = {
    "twoply-book: %s\n%s(twoply-book --help lists the options)\n",
    standardError, bookRefused};
// Value: the output.
constexpr char outputIsAFolder[] = "--output %s: a folder, not a file";
constexpr char dryRunWithJoin[] = "--dry-run: cannot be given with --join";
// Values: the first and last page asked, the pages, "page" or "pages".
constexpr char rangePastTheBook[] = "--pages %d-%d: the book has %zu %s";
// Values, for each of these: the part and the parts, then as the row names
// them.
constexpr char partOfTitledPages[] =
    "--part %d/%d: the list gives pages titles, which the join does not keep";
// The pages, "page" or "pages", the parts.
constexpr char partsBeyondPages[] =
    "--part %d/%d: the book has %zu %s, fewer than its %d parts";
// The blocks, "block" or "blocks", the pages a block, the parts.
constexpr char partsBeyondBlocks[] =
    "--part %d/%d: with --lossy the book has %zu %s of %zu pages, fewer than "
    "its %d parts (--shape-block sets the block)";
// The reasons the options are refused for.  Values: the option or value
// named first, then as each row names them.
// The option, the value given, the lowest and highest number taken.
constexpr char notANumberInRange[] = "%s %s: not a number from %d to %d";
// The option, the option given before it.
constexpr char optionsExcludeEachOther[] = "%s: cannot be given with %s";
// The option of the book's data, "--join" or "--part".
constexpr char bookDataInParts[] =
    "%s: cannot be given with %s: the join keeps the pages, not the book's "
    "metadata, bookmarks and page titles";
// The value given to --meta, then as each row names them.
constexpr char metaNotKeyValue[] =
    "--meta %s: not KEY=VALUE with a key of letters, digits, _ and -";
// What the value holds that a line of text may not.
constexpr char metaValueRefused[] = "--meta %s: the value %s";
constexpr char metaKeyTwice[] = "--meta %s: the key is given twice";
// maxMetaEntries.
constexpr char metaTooManyKeys[] = "--meta %s: more than %d keys";
constexpr char outputNeedsAName[] = "%s: the book needs a file name";
constexpr char qualityNotSlices[] =
    "--quality %s: not a list of slice numbers such as 72,83,93";
constexpr char pagesNotARange[] =
    "--pages %s: not a range FIRST-LAST of page numbers from 1, FIRST <= LAST";
// maxParts.
constexpr char partNotANumberPair[] =
    "--part %s: not I/N, two numbers with 1 <= I <= N <= %d";
// maxPageTimeout.
constexpr char pageTimeoutRefused[] =
    "--page-timeout %s: not a number of seconds from 0 to %d (0: no limit)";
// The lowest mode, the first after the layout-only one, the highest.
constexpr char segmentationModeRefused[] =
    "--ocr-psm %s: not a page segmentation mode that reads text (%d, %d to "
    "%d)";
constexpr char optionNeedsAValue[] = "%s: needs a value";
constexpr char optionUnknown[] = "%s: unknown option";
constexpr char onlyWithLossy[] = "%s: only with --lossy";
constexpr char onlyWithSeparate[] = "%s: only with --separate";
constexpr char onlyWithOcr[] = "%s: only with --ocr";
// The background folder given.
constexpr char backgroundsWithSeparate[] =
    "%s: a folder of plain scans takes no background folder with --separate";
constexpr char emptyFolderName[] = "%s: an empty folder name";
constexpr char notWithJoin[] = "%s: cannot be given with --join";
constexpr char noPartsGiven[] = "%s: no parts to join given";
constexpr char bookRequired[] = "%s: the book to write is required";
// The first folder given.
constexpr char foldersWithList[] = "%s: folders cannot be given with --list";
constexpr char noFolderGiven[] = "%s: no folder of pages given";
// The third folder given.
constexpr char tooManyFolders[] = "%s: at most two folders can be given";
// The output refused before any page is read.  Value: the output, then
// the input it is.
constexpr char outputNotARegularFile[] =
    "--output %s: not a regular file (a device, a FIFO or a socket)";
constexpr char outputIsAnInput[] = "--output %s: the same file as the input %s";
// Printed by a twoply-book built with TWOPLY_LOSSY=OFF.
constexpr Message lossyNotBuilt = {
    "twoply-book: --lossy: this twoply-book was built without libminidjvu "
    "(TWOPLY_LOSSY=OFF)\n",
    standardError, bookFailed};
// Value: csepdjvu, djvm or djvused.
constexpr Message toolNotFound = {
    "twoply-book: %s not found on the search path; it is in Debian's "
    "djvulibre-bin package (apt-get install djvulibre-bin)\n",
    standardError, bookFailed};
// Value: why the pages, the text languages or the outline cannot be had,
// as the step that read them words it.
constexpr Message bookProblem = {"twoply-book: %s\n", standardError,
                                 bookFailed};

// ---- the pages, before any is made -----------------------------------------

// With -v.  Values: the file, one of the two reasons.
constexpr Message fileSkipped = {"twoply-book: %s: skipped: %s\n",
                                 standardError, runGoesOn};
constexpr char notAnImageNameWords[] = "not an image by its name";
constexpr char notARegularFileWords[] =
    "not a regular file (a device, a FIFO or a socket)";
// With -v.  Values: the page's label, its file, the page holding the name,
// the name it took.
constexpr Message pageRenamed = {
    "twoply-book: %s: renamed %s in the book: %s is %s\n", standardError,
    runGoesOn};
// Values: the page's label, its background.
constexpr Message backgroundWithSeparate = {
    "twoply-book: %s: given a background (%s); --separate makes each page's "
    "background from its scan\n",
    standardError, bookFailed};
// Values: the folder given, the folder of a layer, a scan in it.
constexpr Message layersOverScans = {
    "twoply-book: --keep-layers %s: %s holds the scans (%s), which the layers "
    "would replace\n",
    standardError, bookFailed};
// Values: the folder given, the folder of a layer, the system's reason.
constexpr Message layerFolderNotMade = {
    "twoply-book: --keep-layers %s: cannot make %s: %s\n", standardError,
    bookFailed};

// ---- the pages at once, with -v ---------------------------------------------

// Values: the jobs, "page" or "pages", the processors, a page's estimate
// and the memory free in MB, one of the two memory words.
constexpr Message jobsCappedByMemory = {
    "twoply-book: %d %s at once, not %d: a page may take %llu MB and %lld MB "
    "%s (-j sets the number)\n",
    standardError, runGoesOn};
// Values: the jobs, "page" or "pages", a page's estimate and the memory
// free in MB, one of the two memory words.
constexpr Message jobsChosenByMemory = {
    "twoply-book: %d %s at once: a page may take %llu MB and %lld MB %s\n",
    standardError, runGoesOn};
constexpr char memoryOfTheSystemWords[] = "are available";
constexpr char memoryOfTheGroupWords[] =
    "are left under the control group's limit";
// Values: the page's label, its estimate and the memory free in MB; the
// second adds what the pages just started leave of it.
constexpr Message pageWaitsForMemory = {
    "twoply-book: %s: waits for memory: it may take %llu MB and %lld MB are "
    "free\n",
    standardError, runGoesOn};
constexpr Message pageWaitsBesideStarted = {
    "twoply-book: %s: waits for memory: it may take %llu MB and %lld MB are "
    "free, %lld MB of them not taken by the pages just started\n",
    standardError, runGoesOn};

// ---- writing the book ------------------------------------------------------

// Value: the folder, the system's reason.
constexpr Message folderNotWritable = {"twoply-book: cannot write in %s: %s\n",
                                       standardError, bookFailed};
// Values: the book, why.
constexpr Message bookNotWrittenBecause = {"twoply-book: %s not written: %s\n",
                                           standardError, bookFailed};
// Reasons for bookNotWrittenBecause.  Value: the bytes of arguments the
// system allows.
constexpr char pageNamesTooLong[] =
    "the page names do not fit in the %zu bytes of arguments the system "
    "allows";
// Values: the joined file's bytes, the pages it holds and the pages it
// should.  --join reports it too, as a problem of the parts.
constexpr char joinedBookNotWhole[] =
    "the joined book is not whole (%lld bytes, %zu of %zu pages): is the "
    "disk full?";
// Value: the book.
constexpr Message pagesFailedWithoutKeepGoing = {
    "twoply-book: %s not written (--keep-going writes the pages that "
    "worked)\n",
    standardError, bookFailed};
constexpr Message noPageWorked = {"twoply-book: %s not written: no page "
                                  "worked\n",
                                  standardError, bookFailed};
// With --keep-going.  Value: the labels of the pages missing, each after a
// space.
constexpr Message pagesNotInTheBook = {"twoply-book: not in the book:%s\n",
                                       standardError, runGoesOn};
// Values: the signal's name without "SIG", the book.  The status is
// stoppedStatusBase + the signal.
constexpr Message bookStopped = {"twoply-book: stopped by SIG%s; %s not "
                                 "written\n",
                                 standardError, stoppedStatusBase};
// On a terminal or with -v.  Values: the book, its pages, "page" or
// "pages", its bytes, the bytes a page, the seconds.
constexpr Message bookSummary = {
    "twoply-book: %s: %zu %s, %lld bytes, %lld bytes a page, %.1f s\n",
    standardError, runGoesOn};

// ---- each page, by its label -----------------------------------------------

// With -v.  Values: the page's label, its bytes.
constexpr Message pageBytesNote = {"%s: %lld bytes\n", standardError,
                                   runGoesOn};
// Values: the page's label, why.
constexpr Message pageFailedLine = {"%s: %s\n", standardError, bookFailed};
constexpr Message pageWarning = {"%s: warning: %s\n", standardError, runGoesOn};
// With --lossy -v.  Values: the page's label, its bytes before, its bytes
// after as the block's worker reports them.
constexpr Message pageSharesShapes = {
    "%s: %lld -> %s bytes with shared shapes\n", standardError, runGoesOn};
// With --lossy -v.  Values: the page's label, why.
constexpr Message pageKeptExact = {"%s: kept exact: %s\n", standardError,
                                   runGoesOn};

// Why a page or a block of --lossy failed, for pageFailedLine and
// shapesNotShared.  Value: the system's reason.
constexpr char workerNotStarted[] = "cannot start a worker: %s";
// Value: --page-timeout.
constexpr char pageStoppedAfter[] = "stopped after %d s";
// Value: the block's limit in seconds.
constexpr char blockStoppedAfter[] = "stopped after %.0f s";
// Values: how the process ended ("signal 11 (Segmentation fault)"), then
// lastWordsHead and its last line where it left one, else two empty
// strings.
constexpr char pageProcessEndedBy[] = "the page's process ended by %s%s%s";
constexpr char blockProcessEndedBy[] = "the block's process ended by %s%s%s";
constexpr char lastWordsHead[] = "; its last words: ";
// Values: how the process ended, the address space it had in KiB.
constexpr char blockEndedUnderLimit[] =
    "the block's process ended by %s under the process's limit of %llu KiB "
    "of address space (ulimit -v): most likely it ran out of memory";
// Value: the worker's status, where it reported nothing.
constexpr char pageFailedWithStatus[] = "failed with status %d";
constexpr char noPageWasWritten[] = "no page was written";

// Why the page worker failed a page, handed to the book in its record.
// Values: the file, the system's reason or linkToNothingWords.
constexpr char pageFileNotOpened[] = "File \"%s\" cannot be opened: %s.";
constexpr char linkToNothingWords[] = "a symbolic link to nothing";
// Values: the background, its size, the foreground's size.
constexpr char proportionsDiffer[] =
    "the background %s is %u x %u pixels, the foreground %u x %u: their "
    "proportions differ (--stretch-background stretches it)";
// Values: the mode, then sixteenBitGrayHint for a 16-bit gray page.
constexpr char colorModeRefused[] =
    "the foreground is a %s image; pages take 1-bit, 8-bit gray, 24-bit and "
    "palette images%s";
constexpr char sixteenBitGrayHint[] =
    " (ImageMagick's convert -monochrome writes 16-bit TIFFs: add -depth 1 "
    "for a bitonal page)";
// Printed where twoply's line for a palette that overflows is the writer's
// own terse one.  Value: the colors a page's palette holds.
constexpr char paletteOverflows[] =
    "the foreground has more colors than the %u a page's palette holds: a "
    "whole color page must be split into layers first (text and line art as "
    "the foreground, the picture as the background)";
// Values: the scan, why.
constexpr char scanNotSeparated[] =
    "%s cannot be split into its ink and its picture: %s";
// Value: the layer's file.
constexpr char layerNotWritten[] = "cannot write the layer %s";
// Values: the tool, how it ended, then ": " and its last line where it
// left one, else two empty strings.
constexpr char pageToolEnded[] = "%s ended with %s%s%s";
// Value: the page's file.
constexpr char encoderWroteNoPage[] = "csepdjvu wrote no %s";
// Values: the tool, the page's bytes.
constexpr char pageNotWhole[] =
    "%s ended well, but the page it wrote is not whole (%lld bytes): is the "
    "disk full?";
// Values: the page's folder, the system's reason.
constexpr char pageFolderNotMade[] = "cannot create %s: %s";

// Why a block of --lossy failed, as its worker reports it.  Value: the page's
// label, then why.
constexpr char pageNotReadBack[] = "%s: cannot read the page back";
constexpr char pageNotDecoded[] =
    "%s: the page as encoded cannot be decoded: %s";
constexpr char dictionaryUnreadable[] =
    "the dictionary's encoding cannot be read";
// Values: the file, the system's reason.
constexpr char blockFileNotWritten[] = "cannot write %s: %s";
// Values: the page's label, the system's reason.
constexpr char blockPageNotWritten[] = "%s: cannot write the page: %s";
// Value: the system's reason.
constexpr char blockReportNotWritten[] = "cannot write the block's report: %s";

// Why djvm or djvused failed while the book was joined, for
// bookNotWrittenBecause and bookProblem.  Values: the tool, its limit in
// seconds; the tool, how it ended, its last line.
constexpr char joinToolStopped[] = "%s stopped after %.0f s";
constexpr char joinToolEnded[] = "%s ended with %s: %s";

// Why a page of --lossy was kept exact, for pageKeptExact.
constexpr char sharedFormUnreadable[] = "its shared form cannot be read back";
// Then why it does not.
constexpr char sharedFormUndecoded[] = "its shared form does not decode: ";
// Values: the size it decodes at, the page's size.
constexpr char sharedFormResized[] =
    "its shared form decodes at %d x %d, not %d x %d";
// Values: the ink changed and the most allowed, in percent.
constexpr char sharedFormChangesInk[] =
    "its shared form changes %.1f%% of the ink, more than %.0f%%";
// Values: its bytes with its share of the dictionary, the exact page's.
constexpr char sharedFormNotSmaller[] =
    "its shared form is not smaller (%lld bytes with its share of the "
    "dictionary, against %zu)";

// ---- the status line, on a terminal ---------------------------------------

// Drawn in place: each starts at the line's start and clears what is left
// of it.  Values: the pages done, the pages, "page" or "pages", the pages a
// second, then timeLeftWords once the rate is known.
constexpr Message pagesStatusLine = {
    "\rtwoply-book: %zu of %zu %s, %.1f pages/s%s\033[K", standardError,
    runGoesOn};
// Value: the seconds left.
constexpr char timeLeftWords[] = ", %.0f s left";
// Values: the stage, its units done, its units, their name.
constexpr Message stageStatusLine = {"\rtwoply-book: %s: %zu of %zu %s\033[K",
                                     standardError, runGoesOn};
// The --lossy stage and its units, for stageStatusLine.
constexpr char lossyStageWords[] = "--lossy";
constexpr char blocksWord[] = "blocks";
constexpr char blockWord[] = "block";
constexpr Message statusLineCleared = {"\r\033[K", standardError, runGoesOn};

// ---- --lossy ---------------------------------------------------------------

// Values, for each of these: the first and last page's labels of a block.
constexpr Message blockReportUnreadable = {
    "twoply-book: %s to %s: the block's report cannot be read\n", standardError,
    runGoesOn};
// Then why.
constexpr Message shapesNotShared = {
    "twoply-book: %s to %s: shapes not shared, the pages stay exact: %s\n",
    standardError, runGoesOn};
// On a terminal or with -v.  Values: the pages, their bytes a page before
// and after, then keptExactWords where some were kept exact.
constexpr Message shapesSummary = {
    "twoply-book: --lossy: %zu pages with shared shapes, %lld bytes a page "
    "before, %lld after%s\n",
    standardError, runGoesOn};
// Value: the pages kept exact.
constexpr char keptExactWords[] = ", %zu kept exact";

// ---- --join ----------------------------------------------------------------

// Value: the book.
constexpr Message bookIsAPart = {
    "twoply-book: %s: the book to write is one of the parts to join\n",
    standardError, bookRefused};
// Values: the book, its folder, the system's reason.
constexpr Message joinNoRoom = {
    "twoply-book: %s not written: cannot write in %s: %s\n", standardError,
    bookFailed};
// Printed after each of the parts' problems (bookProblem).  Value: the book.
constexpr Message joinNotWritten = {"twoply-book: %s not written\n",
                                    standardError, bookFailed};
// The problems of the parts, each printed with bookProblem before
// joinNotWritten.  Values: a path, the system's reason or
// notARegularFileReason.
constexpr char pathProblem[] = "%s: %s";
constexpr char notARegularFileReason[] = "not a regular file";
// Value: the folder.
constexpr char noPartsInFolder[] = "%s: no parts (.djvu files) in the folder";
// Values: the part, then the other name it was given by.
constexpr char partGivenTwice[] = "%s: given twice";
constexpr char partGivenTwiceAs[] = "%s: given twice, also as %s";
// Value: the part.
constexpr char partNotDjvu[] = "%s: not a DjVu document";
constexpr char partNotWhole[] = "%s: damaged: not a whole DjVu document";
constexpr char partNotOfTwoply[] = "%s: not a part made by twoply-book --part";
// Values: the part, djvused's limit in seconds.
constexpr char editorStoppedOnPart[] = "%s: djvused stopped after %.0f s on it";
// Values: the part, how djvused ended.
constexpr char editorCannotReadPart[] =
    "%s: damaged: djvused cannot read it (it ended with %s)";
// How a part and its pages are named in the lines below.  Values: its
// number and the parts; its first and last page.
constexpr char partWords[] = "part %d/%d";
constexpr char partPagesWords[] = "pages %zu-%zu";
// Values: the part, its partWords, the part it was held to.
constexpr char partOfAnotherBook[] =
    "%s: %s of another book, or of its pages since changed (not of the book "
    "of %s)";
// Then that part's partWords.
constexpr char partOfAnotherSplit[] =
    "%s: %s, of another split of the book than %s (%s)";
// Values: the part, its partWords, the setting it was made with, the part
// it was held to, the setting that one was made with.
constexpr char partMadeOtherwise[] = "%s: %s made %s, %s %s";
// Values: the part, the pages it holds and should, its partWords and
// partPagesWords.
constexpr char partPagesShort[] = "%s: holds %zu of the %zu pages of %s (%s)";
// Values: the part, its partWords, the part given first for it.
constexpr char partGivenAgain[] = "%s: %s again, as %s";
// Values: the partWords and partPagesWords of the part not given, the
// book's pages.
constexpr char partMissing[] = "%s (%s of %zu) is missing";
// Values: the part, its partWords, the page, the part that saw it later.
constexpr char partPageStale[] =
    "%s: %s was made from page %zu before it changed, or from another book's "
    "(%s saw other bytes later)";
constexpr char partNamesTooLong[] =
    "the parts' names do not fit in the arguments the system allows djvm";
// With -v.  Values: the book, the parts, its bytes.
constexpr Message partsJoined = {
    "twoply-book: %s: %zu parts joined, %lld bytes\n", standardError,
    runGoesOn};

// ---- reasons the page list, the survey and the titles give -----------------
// Each is printed through one of the rows above (bookProblem,
// optionsRefusal).  Values: as each row names them.
// How a page of a multi-page file is labelled in every line about it,
// after the file's own label.  Value: its number in the file, from 1.
constexpr char pageOfFileWords[] = " (page %zu)";

// Values, for each of these: the folder or file named, then as noted at
// the row.  The system's reason, or inputWaitWords.
constexpr char pageSourceUnreadable[] = "%s: %s";
constexpr char pageFolderMissing[] = "%s: not a folder";
constexpr char pageSourceEmpty[] = "%s: no pages";
constexpr char pageFileNameHasControl[] =
    "%s: a control character in the file name: rename the file";
// The other file of that name, "foreground" or "background".
constexpr char pageFileNamedTwice[] =
    "%s: has the same name as %s: which %s is meant?";
constexpr char backgroundWithoutForeground[] =
    "%s: a background without a foreground of the same name";
// maxBookPages.
constexpr char pagesPastTheLimit[] =
    "%s: more than %zu pages: split the book with --pages";
// Why a list or an outline from a pipe is given up.  Value:
// maxInputWaitSeconds.
constexpr char inputWaitWords[] =
    "nothing to read for %d s: whatever writes it is stuck or was never "
    "started";
// Values, for each of these: the list and the number of its line, then as
// noted at the row.
constexpr char listLineTooLong[] =
    "%s:%zu: a line too long for two paths and a title: the list is not one "
    "of pages";
constexpr char listLinesTooMany[] =
    "%s:%zu: more lines than a list of pages has";
constexpr char listLineHasNul[] = "%s:%zu: a NUL byte: the list is not text";
constexpr char listLineNotAPage[] =
    "%s:%zu: not a foreground path, optionally a tab and a background path, "
    "and a tab and a title";
// The title, escaped, and what it holds that a line of text may not.
constexpr char listTitleRefused[] = "%s:%zu: %s: the page's title %s";
// The path, escaped.
constexpr char listPathHasControl[] =
    "%s:%zu: %s: a control character in the file name: rename the file";
// The path.
constexpr char listPathNotAFile[] =
    "%s:%zu: %s: not a regular file (a device, a FIFO or a socket): no page";
// Values: the background, its pages, its foreground, that one's pages.
constexpr char backgroundPagesDiffer[] =
    "%s: %d pages, %s has %d: a background has one page or as many as its "
    "foreground";
// Values: the part of the rule at fault, its control characters escaped,
// then one of the reasons below.
constexpr char pageTitlesRefused[] = "--page-titles %s: %s";
constexpr char titleRangeUnread[] =
    "not RANGE=STYLE, with a range FIRST, FIRST-LAST or FIRST- of pages from "
    "1";
constexpr char titleStyleMissing[] =
    "no style after '=': i, I, a number to count from, or a title";
// The largest number (INT_MAX).
constexpr char titleCountTooLarge[] = "the number to count from is past %d";
// What the title holds that a line of text may not.
constexpr char titleTextRefused[] = "the title %s";
constexpr char titleRangesOverlap[] = "overlaps an earlier range";
// maxTitleRanges.
constexpr char titleRangesTooMany[] = "more than %zu ranges";
// The book's pages, "page" or "pages".
constexpr char titleRangePastTheBook[] = "the book has %ld %s";

// ---- reasons of the text layer and the OCR engine ---------------------------
// Printed in a page's warning or failure, or a refusal of --ocr.
// Values: as each row names them.

// Why --ocr is refused, for optionsRefusal or bookProblem.  Value: one of
// the reasons below.
constexpr char ocrOptionRefused[] = "--ocr: %s";
constexpr char ocrNotBuilt[] =
    "this twoply-book was built without OCR (TWOPLY_OCR=OFF)";
// Values: the characters of the list shown (at most 64), the list.
constexpr char ocrLanguagesMalformed[] =
    "\"%.*s\" is not a list of OCR languages such as eng or eng+deu";
constexpr char ocrDataFolderTooLong[] =
    "the OCR data folder's name is too long";
// Values: the language, the data file it needs.
constexpr char ocrLanguageUnknown[] = "unknown OCR language \"%s\" (no %s)";
// Values: the language, its Debian package.
constexpr char ocrLanguageNotInstalled[] =
    "the OCR language \"%s\" is not installed (Debian package %s)";
// Values: the language, its data file.
constexpr char ocrLanguageNotLoaded[] =
    "the OCR engine cannot load the language \"%s\" from %s";
// A page's warning when it gets no text layer, or not all of its words.
// Value: the system's reason.
constexpr char ocrEngineNotStarted[] =
    "cannot start the OCR engine (%s); the page has no text layer";
// Value: how the engine's process ended ("signal 11 (Segmentation
// fault)").
constexpr char ocrEngineEndedBy[] =
    "the OCR engine ended by %s; the page has no text layer";
constexpr char ocrEngineUnread[] =
    "the OCR engine could not read it; the page has no text layer";
constexpr char pageTextNotFound[] = "no text found; the page has no text layer";
// Values: the words, lines and paragraphs a page holds, its KiB of text.
constexpr char pageTextCut[] =
    "the text layer holds only the words that fit a page's limits (%u words, "
    "%u lines, %u paragraphs, %u KiB of text)";
constexpr char pageTextNotBuilt[] = "built without OCR; no text layer";
// A page's failure: the OCR helper could not write the words it read.
// Value: the system's reason.
constexpr char pageTextNotWritten[] = "cannot write the page's text: %s";
// Why a title, a metadata value or a bookmark is refused, after the words
// that name it ("the title ").
constexpr char textHoldsAControl[] = "holds a control character";
constexpr char textNotUtf8[] = "is not UTF-8";

// ---- reasons of --lossy's shapes --------------------------------------------
// Printed in a block's failure or why a page was kept exact.
// Values: as each row names them.
// The reasons of a twoply-book built without the libraries, which refuses
// --lossy (lossyNotBuilt) before any block could give them.
constexpr char shapesLibraryNotBuilt[] =
    "built without libminidjvu (TWOPLY_LOSSY=OFF)";
constexpr char decodingLibraryNotBuilt[] =
    "built without DjVuLibre's decoding library";
// The decoding library's reason, then the address space the process had
// in KiB: it reports "Out of memory", or nothing, when it is refused memory.
constexpr char decodedUnderLimit[] =
    "%s under the process's limit of %llu KiB of address space (ulimit -v): "
    "most likely it ran out of memory";
constexpr char decodingNotStarted[] = "the decoding library cannot start";
// Where the decoding library gives no reason of its own.
constexpr char pageNotDecodable[] = "the page cannot be decoded";
constexpr char maskNotOpenedInMemory[] = "cannot read a mask in memory";
// Value: libminidjvu's reason, or "".
constexpr char maskNotDecoded[] = "a mask cannot be decoded: %s";
// Values: the page's distinct shapes, the most the classifier takes.
constexpr char tooManyShapesToClassify[] =
    "%zu distinct shapes, more than the classifier takes (%zu)";
constexpr char sharedMaskUnreadable[] = "the shapes' encoding cannot be read";
constexpr char shapesTemporaryNotMade[] = "cannot create a temporary file";
// Value: libminidjvu's reason, or shapesTemporaryFailed.
constexpr char shapesNotEncoded[] = "cannot encode the shapes: %s";
constexpr char shapesTemporaryFailed[] = "a temporary file failed";

// ---- reasons of the book's data and the parts' identity ---------------------
// Printed through bookProblem or as a problem of the parts.
// Values: as each row names them.

// Why an outline file is refused, for bookProblem.  Values: the file,
// the system's reason or inputWaitReason's.
constexpr char outlineUnreadable[] = "%s: %s";
// Value: the file.
constexpr char outlineHasNoEntries[] = "%s: no entries";
// Values: the file, the line's number, one of the reasons below.
constexpr char outlineLineRefused[] = "%s:%zu: %s";
constexpr char outlineNotAnEntry[] = "not a title and a page number";
// Value: what the title holds that a line of text may not (textFault).
constexpr char outlineTitleRefused[] = "the title %s";
// Values: the page given, the book's pages.
constexpr char outlinePageNotInBook[] =
    "page %ld is not in the book, which has pages 1 to %zu";
constexpr char outlineIndentUnmatched[] =
    "an indentation that matches no entry above it";
// Value: maxOutlineEntries.
constexpr char outlineTooManyEntries[] = "more than %zu entries";
// Value: maxOutlineLineBytes.
constexpr char outlineLineTooLong[] = "a line longer than %zu bytes";
// Value: maxOutlineLines.
constexpr char outlineTooManyLines[] = "more than %zu lines";
// Why the book's data or a part's identity cannot go into the joined
// document, for bookNotWrittenBecause.  Values: the file for djvused, the
// system's reason; the private folder, the system's reason.
constexpr char bookDataNotWritten[] = "cannot write %s: %s";
constexpr char identityNotWritten[] = "cannot write in %s: %s";
// How partMadeOtherwise names the setting a part was made with.  Value:
// the option, then the value it was given.
constexpr char settingNotGiven[] = "without %s";
constexpr char settingGiven[] = "with %s";
constexpr char settingGivenAs[] = "with %s %s";

// ---- reasons of --separate ------------------------------------------------
// Printed in a page's note or failure.
// Values: as each row names them.
// Two warnings of one page, on its one line: why the separation kept it
// whole, and what its text layer met.  Values: the two.
constexpr char pageWarningsJoined[] = "%s; %s";

// Why a page was kept whole, the scan as its background, for its note with
// -v.
constexpr char scanTooSmall[] =
    "the page is too small to separate: kept whole as background";
constexpr char scanTooLarge[] =
    "the page is too large to separate: kept whole as background";
constexpr char scanNearlyAllDark[] =
    "the page is nearly all dark: kept whole as background";
constexpr char scanIsNoise[] =
    "the page is noise (too many specks for ink): kept whole as background";
constexpr char scanWithoutInk[] = "no ink found: the page is all background";
constexpr char scanInkLikePaper[] =
    "ink and paper cannot be told apart (too much of the page is dark): kept "
    "whole as background";
constexpr char scanRefusedByLibrary[] =
    "the page could not be separated (a step of the image library refused "
    "it): kept whole as background";
// Why a scan could not be split, for scanNotSeparated.
constexpr char scanWithoutPixels[] = "the scan has no pixels";
// Values: the fewest and most ink colours.
constexpr char inkColorsOutOfRange[] = "the ink colours must be from %d to %d";
constexpr char scanResolutionNotPositive[] = "the resolution must be positive";
constexpr char scanPixelsUnreadable[] =
    "the scan's pixels cannot be read as colours";
constexpr char separationOutOfMemory[] =
    "not enough memory to separate the page";

#endif
