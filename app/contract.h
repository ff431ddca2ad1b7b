// twoply's contract with the scripts and programs that call it: every line
// it says, the stream the line goes to and the status the run ends with.
// The texts are kept byte for byte, quirks included, because callers parse
// them; a row says why where a text looks like a slip.
#ifndef TWOPLY_APP_CONTRACT_H
#define TWOPLY_APP_CONTRACT_H

#include "separated/format.h"

enum MessageStream { standardOutput, standardError };

// A refusal (255 to the shell) is a command line or a set-up the tool will
// not work with; a failure is every other run that ends without handing a
// complete output.sep to the encoder.
constexpr int refusalStatus = -1;
constexpr int failureStatus = 1;

// ---- what stopped a writer -------------------------------------------------

// How a writer's fault is said: the text alone, the text and the system's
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

// Says what stopped a writer, as its row words it.
void sayWriteFault(WriteOutcome outcome);

#endif
