// The files twoply hands the encoder: the separated file it writes and the
// page csepdjvu makes of it, both in the working directory under names that
// cannot be changed from outside; and how the writer opens its files there.
#ifndef TWOPLY_APP_ENCODER_FILES_H
#define TWOPLY_APP_ENCODER_FILES_H

#include "launch/command_text.h"
#include "separated/paths.h"

constexpr char separatedFileName[] = "output.sep";
constexpr char encoderOutputName[] = "demo.djvu";

constexpr EncoderFiles encoderFiles = {separatedFileName, encoderOutputName};

// The most of a chunks string that fits beside the two names: 232.
constexpr size_t maxChunksLength = chunksRoomBeside(
    sizeof separatedFileName - 1, sizeof encoderOutputName - 1);

// output.sep made anew each run, never written through whatever had the
// name before (a link to another file would otherwise be overwritten), and
// the palette form's scratch file beside it, in the working folder, which
// the user chose and which holds output.sep's own size anyway; the scratch
// file has no name, so it is gone however the run ends.
extern const PathFiles workingFolderFiles;

#endif
