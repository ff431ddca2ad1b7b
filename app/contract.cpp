/*
 * Turns fault codes and message rows into the exact lines that callers read. A writer's fault
 * indexes a table, checked at compile time, whose row gives the text, the stream and the wording;
 * formatWriteFault builds the line from that row and sayWriteFault prints it. Other messages go
 * through say, and sayLaunchFailure picks the row for a failed hand-over, says it and returns its
 * status. Nothing here ends the run: acting on a status is left to the caller.
 */
#include "app/contract.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// A textAndReason row has no newline of its own, because that wording adds the reason and the
// newline. A textAlone row is printed as it stands, so a newline it needs must be in its text.
static constexpr WriteFaultMessage writeFaultMessages[] = {
    {outputNotCreated, "cannot create output.sep", standardError,
     textAndReason},
    {headerNotWritten, "failed to write the header of output.sep",
     standardError, textAndReason},
    {paletteNotWritten, "failed to write the palette of output.sep",
     standardError, textAndReason},
    // On standard output and with no newline, in the shape callers parse.
    {bitonalRunNotWritten, "failed to write to the RLE file", standardOutput,
     textAndErrorNumber},
    {scratchNotCreated, "cannot create the scratch file", standardError,
     textAndReason},
    // The palette form's runs are staged in the scratch file, called the
    // RLE file in the words callers know.
    {scratchNotWritten, "failed to write to the RLE file", standardError,
     textAndReason},
    // The function name and the missing newline are the words callers
    // match; twoply-book matches them too, to explain the limit.
    {tooManyColors, "getPalIndex: too many colors in input file", standardError,
     textAlone},
    {grayWithoutPalette, "the gray foreground has no palette\n", standardError,
     textAlone},
    {scratchNotRewound, "failed to rewind the scratch file", standardError,
     textAndReason},
    // No newline, as callers know it.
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
    // Catches rows missing at the end, which the loop cannot see: outputNotClosed is 19, so 19
    // rows are needed. A fault added after it must be named here instead, or its missing row would
    // go unnoticed.
    return faultRowCount == outputNotClosed;
}
static_assert(rowsFollowTheFaults(), "one row for each fault, in its order");

const WriteFaultMessage &writeFaultMessage(WriteFault fault)
{
    // There is no range check, so the fault must be one with a row: outputNotCreated, 1, takes row
    // 0.
    return writeFaultMessages[fault - 1];
}

// The row's text is passed as a value, not as the format, so a percent sign in it would print
// unchanged. A result of size or more means the line was cut.
int formatWriteFault(WriteOutcome outcome, char *text, size_t size)
{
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

// Prints with fputs, which adds no newline, so rows that end without one stay that way. The reason
// comes from the error stored in the outcome, not from errno, which later calls may have changed.
void sayWriteFault(WriteOutcome outcome)
{
    char text[writeFaultTextSize];
    formatWriteFault(outcome, text, sizeof text);
    FILE *stream = writeFaultMessage(outcome.fault).stream == standardOutput
                       ? stdout
                       : stderr;
    fputs(text, stream);
}

// The values must match the text's conversions in number, order and type. The message is taken by
// value because va_start may not be given a reference parameter.
void say(Message message, ...)
{
    va_list values;
    va_start(values, message);
    vfprintf(message.stream == standardOutput ? stdout : stderr, message.text,
             values);
    va_end(values);
}

int sayLaunchFailure(const LaunchFailure &failure, const EncoderFiles &files)
{
    switch (failure.fault) {
    case launchChunksTooLong:
        // The room is worked out from the names in files; for output.sep and demo.djvu it is 232.
        say(encoderChunksTooLong, encoderProgram,
            chunksRoomBeside(strlen(files.separated), strlen(files.page)));
        return encoderChunksTooLong.status;
    case launchNoEncoder:
        // Five values for five conversions: the encoder's name once, then once before each of the
        // four extensions.
        say(noEncoderToStart, encoderProgram, encoderProgram, encoderProgram,
            encoderProgram, encoderProgram);
        return noEncoderToStart.status;
    case launchOldPageStays:
        say(encoderOldPageStays, encoderProgram, files.page,
            strerror(failure.error));
        return encoderOldPageStays.status;
    case launchNotStarted:
        say(encoderNotStarted, failure.program, strerror(failure.error));
        return encoderNotStarted.status;
    }
    // A fault with no case above prints nothing and still ends as a failure.
    return failureStatus;
}
