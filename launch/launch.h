// launch/ holds all of the tools' operating-system code: files and
// folders (files.h), processes, signals and the system's own figures
// (processes.h, process_set.h), bounds on a load (load_bounds.h), the crash
// report (crash_report.h), free memory (free_memory.h).  This header is the
// one-page tool's part of it: how twoply starts csepdjvu and ends, leaving
// the encoder to run.
#ifndef TWOPLY_LAUNCH_LAUNCH_H
#define TWOPLY_LAUNCH_LAUNCH_H

#include "launch/command_text.h"

// The encoder is looked for in the working directory under this name before
// anything else is done; launchEncoder then starts the first of its
// extensions that exists.
constexpr char encoderProgram[] = "csepdjvu";
constexpr char encoderCheckedName[] = "csepdjvu.exe";

// Why the encoder could not be started.
enum LaunchFault {
    launchChunksTooLong, // the command text cannot hold the chunks string
    launchNoEncoder,     // no csepdjvu with one of the extensions tried
    launchOldPageStays,  // files.page is there and cannot be removed
    launchNotStarted,    // the system refused to start the program found
};

// "./" + the name + a 4-character extension + the terminating zero.
constexpr size_t encoderPathSize = 2 + sizeof encoderProgram + 4;

struct LaunchFailure {
    LaunchFault fault;
    int error;                     // errno, for the last two
    char program[encoderPathSize]; // the program found, for the last
};

// Starts the encoder from the working directory on files.separated with the
// chunks string and ends the tool with status 0 at once, without waiting:
// the encoder goes on alone on the same console.  A files.page already there
// is removed first, so that only this run's encoder can leave one.  Returns
// only when the encoder could not be started, with why; the caller prints
// it.
LaunchFailure launchEncoder(const char *chunksString,
                            const EncoderFiles &files);

#endif
