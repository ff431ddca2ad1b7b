/*
 * Turns what happened in a run into the lines printed for it, taking each text, stream and status
 * from a message row. An outcome of loading, of the foreground path or of a writer becomes a
 * WordedLine, which the caller can print with sayLine or pass on; say formats and prints a row at
 * once, as the launch failures do. Write faults have their own table, indexed by the fault's value
 * and checked for order at compile time. Nothing here ends the run: a status is only handed back.
 */
#include "app/contract.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The wording decides who supplies the line's end: textAndReason adds a colon, the reason and a
// newline, while a textAlone row is printed exactly as it stands, so its newline, if wanted, must
// be in the text.
static constexpr WriteFaultMessage writeFaultMessages[] = {
    {outputNotCreated, "cannot create output.sep", standardError,
     textAndReason},
    {headerNotWritten, "failed to write the header of output.sep",
     standardError, textAndReason},
    {paletteNotWritten, "failed to write the palette of output.sep",
     standardError, textAndReason},
    // On standard output and with no newline, in the shape the scripts
    // that run twoply parse.
    {bitonalRunNotWritten, "failed to write to the RLE file", standardOutput,
     textAndErrorNumber},
    {scratchNotCreated, "cannot create the scratch file", standardError,
     textAndReason},
    // The palette form's runs are staged in the scratch file, called the
    // RLE file here because scripts match that name.
    {scratchNotWritten, "failed to write to the RLE file", standardError,
     textAndReason},
    // Scripts match the function name and the missing newline;
    // twoply-book's page worker prints a line that explains the limit.
    {tooManyColors, "getPalIndex: too many colors in input file", standardError,
     textAlone},
    {grayWithoutPalette, "the gray foreground has no palette\n", standardError,
     textAlone},
    {scratchNotRewound, "failed to rewind the scratch file", standardError,
     textAndReason},
    // No newline, as the scripts that match it expect.
    {scratchNotMerged, "Merge file error: (disk full?)", standardError,
     textAlone},
    {scratchNotReadBack, "failed to read back the scratch file", standardError,
     textAndReason},
    {backgroundStreamNotOpened,
     "cannot open a memory stream for the background\n", standardError,
     textAlone},
    {backgroundNotEightBits,
     "failed to bring the background to 8 bits a channel\n", standardError,
     textAlone},
    {backgroundNotTwentyFourBits,
     "failed to convert the background to 24 bits\n", standardError, textAlone},
    {backgroundNotReduced, "failed to reduce the background\n", standardError,
     textAlone},
    {backgroundNotSaved, "failed to save the background as PPM\n",
     standardError, textAlone},
    {backgroundNotWritten, "failed to write the background to output.sep",
     standardError, textAndReason},
    {outputNotFlushed, "failed to write output.sep", standardError,
     textAndReason},
    {outputNotClosed, "failed to close output.sep", standardError,
     textAndReason},
};

constexpr size_t faultRowCount =
    sizeof writeFaultMessages / sizeof writeFaultMessages[0];

// Row i holds fault i + 1, so a fault finds its row by its value.
constexpr bool rowsFollowTheFaults()
{
    for (size_t i = 0; i < faultRowCount; ++i)
        if (writeFaultMessages[i].fault != static_cast<WriteFault>(i + 1))
            return false;
    // Catches rows left off the end, which the loop cannot see; it relies on outputNotClosed being
    // the last fault.
    return faultRowCount == outputNotClosed;
}
static_assert(rowsFollowTheFaults(), "one row for each fault, in its order");

// The fault must not be writeFaultNone, which has no row. For example headerNotWritten has the
// value 2 and is found at index 1.
const WriteFaultMessage &writeFaultMessage(WriteFault fault)
{
    return writeFaultMessages[fault - 1];
}

int formatWriteFault(WriteOutcome outcome, char *text, size_t size)
{
    // The row's text goes in as a value, never as the format. As with snprintf, the result is the
    // full length without the terminator, even when the text was cut to size.
    const WriteFaultMessage &message = writeFaultMessage(outcome.fault);
    switch (message.wording) {
    case textAlone:
        return snprintf(text, size, "%s", message.text);
    case textAndReason:
        return snprintf(text, size, "%s: %s\n", message.text,
                        strerror(outcome.error));
    case textAndErrorNumber:
        return snprintf(text, size, "%s.  Errno=%d (%s)", message.text,
                        outcome.error, strerror(outcome.error));
    }
    return 0;
}

// Room for the longest row and the longest reason the system gives.
constexpr size_t writeFaultTextSize = 256;

// The format sits in the row, so each caller must pass values that match its specifiers in number,
// order and type. The message is taken by value because va_start may not be given a reference
// parameter.
void say(Message message, ...)
{
    va_list values;
    va_start(values, message);
    vfprintf(message.stream == standardOutput ? stdout : stderr, message.text,
             values);
    va_end(values);
}

void sayLine(const WordedLine &line)
{
    // The text is already formatted, so it must not pass through printf again: a percent sign in a
    // file name would be read as a specifier.
    fputs(line.text.c_str(), line.stream == standardOutput ? stdout : stderr);
}

// The message with its values put in, whatever their length (file names
// take up to the system's longest path).
static WordedLine worded(Message message, ...)
{
    va_list values;
    va_start(values, message);
    // Measuring uses up the first list, so the second pass needs its own copy, taken before the
    // first is read.
    va_list again;
    va_copy(again, values);
    const int length = vsnprintf(nullptr, 0, message.text, values);
    va_end(values);
    // A formatting error gives a negative length and so an empty text. For imageNotFound with the
    // name a.png the length is 24, newline included.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // One more than the size leaves room for the terminator; without it the last character would
    // be lost.
    if (length > 0)
        vsnprintf(&text[0], text.size() + 1, message.text, again);
    va_end(again);
    return WordedLine{text, message.stream, message.status};
}

WordedLine loadOutcomeLine(const LoadOutcome &outcome)
{
    const char *name = outcome.file;
    switch (outcome.problem) {
    case imagesLoaded:
        break;
    case loadMissing:
        return worded(imageNotFound, name);
    case loadNotARegularFile:
        return worded(imageNotARegularFile, name);
    case loadNotIdentified:
        return worded(imageNotIdentified, name);
    case loadUnreadable:
        return worded(imageUnreadable, name);
    case loadOutOfMemory:
        return worded(imageOutOfMemory, name, outcome.processLimitKiB);
    case loadDataLost:
        // Any meaning other than dataMissing is worded as damaged.
        return worded(imageDataLost, name,
                      outcome.dataMeaning == dataMissing ? "missing"
                                                         : "damaged");
    case loadPageBeyondCut:
        return worded(pageBeyondCutChain, name, outcome.page,
                      outcome.pagesGiven);
    case loadPageBeyondLoop:
        return worded(pageBeyondLoopedChain, name, outcome.page,
                      outcome.pagesGiven);
    case loadPageBeyondClaim:
        // The claimed count comes before the given one, as in page 5 missing from a file that says
        // it has 7 pages and gives 4.
        return worded(pageBeyondGivenPages, name, outcome.page,
                      outcome.pagesClaimed, outcome.pagesGiven);
    case loadTooManyPixels:
        return worded(imageTooManyPixels, name, outcome.width, outcome.height,
                      maxImagePixels);
    case loadTooWide:
        return worded(pageTooLarge, name, outcome.width, outcome.height,
                      maxPageSide, maxPageSide);
    }
    // Reached when the images loaded; printing this line with sayLine puts out nothing.
    return WordedLine{"", standardOutput, 0};
}

// Fault rows carry no status, so failureStatus is set here for all of them. The text is copied
// into the line's string, so it outlives the local buffer.
static WordedLine writeFaultLine(WriteOutcome outcome)
{
    char text[writeFaultTextSize];
    formatWriteFault(outcome, text, sizeof text);
    return WordedLine{text, writeFaultMessage(outcome.fault).stream,
                      failureStatus};
}

void sayWriteFault(WriteOutcome outcome)
{
    sayLine(writeFaultLine(outcome));
}

WordedLine pathOutcomeLine(const PathOutcome &outcome)
{
    switch (outcome.kind) {
    case foregroundWritten:
        break;
    case foregroundUnsupported:
        return worded(unsupportedColorModeLine);
    case foregroundFailed:
        return worded(foregroundNotConverted);
    case backgroundMismatched:
        // The background's size goes first, then the foreground's; all four print alike, so a swap
        // would go unnoticed.
        return worded(backgroundSizeRefused, outcome.backgroundWidth,
                      outcome.backgroundHeight, outcome.foregroundWidth,
                      outcome.foregroundHeight, maxBackgroundReduction,
                      maxBackgroundReduction);
    // This kind must come with a real fault in written, since its value picks the table row.
    case foregroundNotWritten:
        return writeFaultLine(outcome.written);
    }
    return WordedLine{"", standardOutput, 0};
}

int sayLaunchFailure(const LaunchFailure &failure, const EncoderFiles &files)
{
    switch (failure.fault) {
    case launchChunksTooLong:
        // The limit printed is worked out from the lengths of this run's two file names, which
        // share the command text with the chunks string.
        say(encoderChunksTooLong, encoderProgram,
            chunksRoomBeside(strlen(files.separated), strlen(files.page)));
        return encoderChunksTooLong.status;
    case launchNoEncoder:
        // Once for the encoder's name, then once for each of the four extensions tried.
        say(noEncoderToStart, encoderProgram, encoderProgram, encoderProgram,
            encoderProgram, encoderProgram);
        return noEncoderToStart.status;
    case launchOldPageStays:
        say(encoderOldPageStays, encoderProgram, files.page,
            strerror(failure.error));
        return encoderOldPageStays.status;
    case launchNotStarted:
        // Names the program found rather than the general encoder name used by the other cases.
        say(encoderNotStarted, failure.program, strerror(failure.error));
        return encoderNotStarted.status;
    }
    return failureStatus;
}
