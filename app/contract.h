// twoply's contract with the scripts and programs that call it: every line
// it prints, the stream the line goes to and the status the run ends with.
// The texts are kept byte for byte, quirks included, because the scripts
// that run twoply parse them, and twoply-book's page worker matches some;
// a row tells why where a text looks like a slip.
#ifndef TWOPLY_APP_CONTRACT_H
#define TWOPLY_APP_CONTRACT_H

#include "app/foreground_paths.h"
#include "app/image_loading.h"
#include "launch/launch.h"
#include "separated/format.h"

#include <cstddef>
#include <string>

enum MessageStream { standardOutput, standardError };

// A refusal (255 to the shell) is a command line or a set-up the tool will
// not work with; a failure is every other run that ends without handing a
// complete output.sep to the encoder.
constexpr int refusalStatus = -1;
constexpr int failureStatus = 1;

// One line of the contract: a printf format where the line takes values,
// the stream it goes to, and the status the run ends with once it is
// printed.
struct Message {
    const char *text;
    MessageStream stream;
    int status;
};

// Prints the message on its stream, its values put in.
void say(Message message, ...);

// A line as a row words it, values put in, for a caller to print or to
// hand on (twoply-book's page worker hands its pages' lines to the book).
struct WordedLine {
    std::string text;
    MessageStream stream;
    int status;
};
void sayLine(const WordedLine &line);

// ---- answers and refusals before the images are read -----------------------

// Values: minDownsampleFactor, maxDownsampleFactor.  "Usage :", with the
// space, is the line the scripts that run twoply match.
constexpr Message usageRefusal = {
    "Usage : twoply <foreground file> <background file> "
    "[background downsample factor %d-%d] [chunks string]\n",
    standardOutput, refusalStatus};
// "--help": the usage line (status 0 here), then this.
constexpr Message helpAnswer = {
    "Writes output.sep from the two images and starts ./csepdjvu on it,\n"
    "which writes demo.djvu; csepdjvu.exe must be in the working folder.\n"
    "  --help     this text\n"
    "  --version  the version\n",
    standardOutput, 0};
// Value: the version.
constexpr Message versionAnswer = {"twoply %s\n", standardOutput, 0};
// Value: the file name.  Printed for the encoder, looked for before
// anything else, and for an input image.
constexpr char fileNotFoundText[] = "File \"%s\" not found.\n";
constexpr Message encoderNotFound = {fileNotFoundText, standardOutput,
                                     refusalStatus};
// Value: maxChunksLength.
constexpr Message chunksTooLong = {
    "Chunks string too long - at most %zu characters.\n", standardOutput,
    refusalStatus};

// ---- refusals after both images are loaded ---------------------------------

// "-q" with nothing after it is answered with usageRefusal.
// Values: minDownsampleFactor, maxDownsampleFactor.
constexpr Message factorOutOfRange = {
    "Wrong background downsample factor - not in range %d-%d.\n",
    standardOutput, refusalStatus};

// ---- the images ------------------------------------------------------------

// Values: an image's name, the name it stands at that twoply writes
// (output.sep or demo.djvu), which is removed and made anew.
constexpr Message imageIsAnOutput = {
    "File \"%s\" is %s, which twoply writes: give the image another name.\n",
    standardOutput, failureStatus};
// Value: the file name, for each of these.
constexpr Message imageNotFound = {fileNotFoundText, standardOutput,
                                   failureStatus};
constexpr Message imageNotARegularFile = {
    "File \"%s\" is not a regular file (a device, a FIFO or a socket).\n",
    standardOutput, failureStatus};
constexpr Message imageNotIdentified = {
    "File \"%s\" is not an image the image library can identify.\n",
    standardOutput, failureStatus};
constexpr Message imageUnreadable = {
    "File \"%s\" could not be read: it is damaged, or of a kind the image "
    "library cannot read.\n",
    standardOutput, failureStatus};
// Values: the file name, the address space the process was given in KiB.
// Printed where that limit (ulimit -v), lower than what the load is
// allowed, refused the library's memory: the file may be sound.
constexpr Message imageOutOfMemory = {
    "File \"%s\" could not be read: the image library ran out of memory "
    "under the process's limit of %llu KiB of address space (ulimit -v).\n",
    standardOutput, failureStatus};
// Values: the file name, "missing" or "damaged".
constexpr Message imageDataLost = {
    "File \"%s\" could not be read whole: part of its data is %s.\n",
    standardOutput, failureStatus};
// A page of a multi-page file that the file cannot give.  Values: the file
// name, the page (from 1), the last page it gives.
constexpr Message pageBeyondCutChain = {
    "File \"%s\" could not be read whole: its page %d is missing (the "
    "chain of its pages ends in damage after page %d).\n",
    standardOutput, failureStatus};
constexpr Message pageBeyondLoopedChain = {
    "File \"%s\" could not be read whole: its page %d is missing (the "
    "chain of its pages loops back after page %d).\n",
    standardOutput, failureStatus};
// Values: the file name, the page (from 1), the pages the file declares,
// the pages it gives.
constexpr Message pageBeyondGivenPages = {
    "File \"%s\" could not be read whole: its page %d is missing (it says "
    "it has %d pages and gives %d).\n",
    standardOutput, failureStatus};
// Values: the file name, its width and height, maxImagePixels.
constexpr Message imageTooManyPixels = {
    "File \"%s\" is %u x %u pixels: more than the %llu pixels an image may "
    "have.\n",
    standardOutput, failureStatus};
// Values: the file name, its width and height, maxPageSide twice.
constexpr Message pageTooLarge = {
    "File \"%s\" is %u x %u pixels: a DjVu page is at most %u pixels wide "
    "and %u pixels tall.\n",
    standardOutput, failureStatus};

// The row of a load that stopped, its values put in; a load that worked
// has none (an empty text, status 0).
WordedLine loadOutcomeLine(const LoadOutcome &outcome);

// ---- a crash or a runaway read inside the image library -------------------

// Printed by a signal handler (launch/crash_report) from a line prepared when
// the read starts, since the handler may not format: the pieces around the
// file names.  A line naming one file is head, the name, tail; one naming
// two is head, the first, between, the second, tail.  A name too long for
// the line is cut, never the line's end.
struct ReportMessage {
    const char *head;
    const char *between; // null where the line names one file
    const char *tail;
    MessageStream stream;
    int status;
};

constexpr ReportMessage libraryCrashed = {
    "File \"", nullptr, "\": the image library crashed reading it.\n",
    standardOutput, failureStatus};
// Printed when the heap's damage may be older than the file read now, or
// is found once both images are in: either file may have done it.
constexpr ReportMessage libraryCrashedOnOneOfTwo = {
    "Files \"", "\" and \"", "\": the image library crashed on one of them.\n",
    standardOutput, failureStatus};
// The tail's value: the processor-time bound in whole seconds.
constexpr ReportMessage libraryTookTooLong = {
    "File \"", nullptr,
    "\": the image library took more than %llu s of processor time reading "
    "it.\n",
    standardOutput, failureStatus};

// ---- the image library's own messages --------------------------------------

// Every message FreeImage or the TIFF library gives is shown on standard
// output as a block in the form scripts parse, whatever the run does next:
// a newline, "*** <format> Format", the library's text, " ***".
struct LibraryBlockWords {
    const char *head;        // then the format's name
    const char *afterFormat; // then the library's text
    const char *tail;
};
constexpr LibraryBlockWords libraryMessageBlock = {"\n*** ", " Format\n",
                                                   " ***\n"};

// ---- the foreground path ---------------------------------------------------

constexpr Message unsupportedColorModeLine = {"Unsupported color mode.\n",
                                              standardOutput, failureStatus};
constexpr Message foregroundNotConverted = {
    "failed to convert the foreground to 24 bits\n", standardError,
    failureStatus};
// Values: the background's width and height, the foreground's,
// maxBackgroundReduction twice.
constexpr Message backgroundSizeRefused = {
    "The background is %u x %u pixels, which the encoder cannot place behind "
    "a %u x %u foreground: it takes the foreground's size or that size "
    "divided by 2 to %u, rounded up.  A factor from 2 to %u resizes the "
    "background.\n",
    standardError, failureStatus};

// The row of a path that did not write output.sep (its writer's fault
// among them), its values put in; a path that wrote it has none.
WordedLine pathOutcomeLine(const PathOutcome &outcome);

// ---- what stopped a writer -------------------------------------------------

// How a writer's fault is worded: the text alone, the text and the system's
// reason ("<text>: <reason>\n"), or the text and errno in the words of the
// bitonal runs ("<text>.  Errno=<n> (<reason>)", no newline).
enum FaultWording { textAlone, textAndReason, textAndErrorNumber };

struct WriteFaultMessage {
    WriteFault fault;
    const char *text;
    MessageStream stream;
    FaultWording wording;
};

// The row of a fault other than writeFaultNone; every fault ends the run
// with failureStatus.
const WriteFaultMessage &writeFaultMessage(WriteFault fault);

// What stopped a writer, as its row words it, into text (cut to size);
// the length the whole of it has.
int formatWriteFault(WriteOutcome outcome, char *text, size_t size);
// Prints it on the row's stream.
void sayWriteFault(WriteOutcome outcome);

// ---- starting the encoder --------------------------------------------------

// The encoder could not be started; output.sep stays complete.  Values:
// encoderProgram, maxChunksLength.
constexpr Message encoderChunksTooLong = {
    "cannot start the encoder %s: the chunks string is longer than %zu "
    "characters\n",
    standardError, failureStatus};
// Values: encoderProgram, five times.
constexpr Message noEncoderToStart = {
    "cannot start the encoder %s: no %s.com, %s.exe, %s.bat or %s.cmd in the "
    "working directory\n",
    standardError, failureStatus};
// Values: encoderProgram, the page's name, the system's reason.
constexpr Message encoderOldPageStays = {
    "cannot start the encoder %s: cannot remove the old %s: %s\n",
    standardError, failureStatus};
// Values: the program found ("./csepdjvu.exe"), the system's reason.
constexpr Message encoderNotStarted = {"cannot start the encoder %s: %s\n",
                                       standardError, failureStatus};

// Prints why the encoder could not be started, by its row; returns the
// row's status.
int sayLaunchFailure(const LaunchFailure &failure, const EncoderFiles &files);

#endif
