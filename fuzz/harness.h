// What every fuzz harness of twoply provides besides libFuzzer's entry
// point, so that one replay program can drive any of them without libFuzzer.
#ifndef TWOPLY_FUZZ_HARNESS_H
#define TWOPLY_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// The harness's seed corpus, made from scratch (images drawn with the
// library, hand-built inputs), never taken from outside.
std::vector<std::string> seedInputs();

#endif
