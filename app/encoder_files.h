// The files twoply hands the encoder: the separated file it writes and the
// page csepdjvu makes of it, both in the working directory under names that
// cannot be changed from outside.
#ifndef TWOPLY_APP_ENCODER_FILES_H
#define TWOPLY_APP_ENCODER_FILES_H

#include "launch/command_text.h"

constexpr char separatedFileName[] = "output.sep";
constexpr char encoderOutputName[] = "demo.djvu";

constexpr EncoderFiles encoderFiles = {separatedFileName, encoderOutputName};

// The most of a chunks string that fits beside the two names: 232.
constexpr size_t maxChunksLength = chunksRoomBeside(
    sizeof separatedFileName - 1, sizeof encoderOutputName - 1);

#endif
