// The name of the separated file, shared by its writer and the hand-off
// that passes it to the encoder.
#ifndef TWOPLY_SEPARATED_SEPARATED_NAME_H
#define TWOPLY_SEPARATED_SEPARATED_NAME_H

// Written in the working directory and replaced on every run; it cannot be
// changed from outside.
constexpr char separatedFileName[] = "output.sep";

#endif
