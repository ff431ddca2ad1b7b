// The hand-off to the DjVu encoder and the file tests that go with it: the
// only code of twoply that knows how the operating system starts a process.
#ifndef TWOPLY_LAUNCH_LAUNCH_H
#define TWOPLY_LAUNCH_LAUNCH_H

#include "launch/command_text.h"

// The encoder is looked for in the working directory under this name before
// anything else is done; the hand-off then starts the first of its
// extensions that exists (launchEncoder).
constexpr char encoderProgram[] = "csepdjvu";
constexpr char encoderCheckedName[] = "csepdjvu.exe";

// True when a file of that name exists relative to the working directory.
bool fileExists(const char *name);

// Starts the encoder from the working directory on files.separated with the
// chunks string and ends the tool with status 0 at once, without waiting:
// the encoder goes on alone on the same console.  A files.page already there
// is removed first, so that only this run's encoder can leave one.  Returns
// -1, after saying why on standard error, only when the encoder could not be
// started (a page that cannot be removed included).
int launchEncoder(const char *chunksString, const EncoderFiles &files);

#endif
