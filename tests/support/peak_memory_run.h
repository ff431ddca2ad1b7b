// Programs run through peak_memory (tests/peak_memory.cpp), which sets an
// address-space limit on them and keeps their peak resident memory.
#ifndef TWOPLY_TESTS_SUPPORT_PEAK_MEMORY_RUN_H
#define TWOPLY_TESTS_SUPPORT_PEAK_MEMORY_RUN_H

#include "support/tool_run.h"

#include <string>
#include <vector>

// The file of the run's folder in which peak_memory keeps the peak (KiB).
constexpr char peakFileName[] = "peak-kib.txt";

// Runs command (a program's path and its arguments) in dir through
// peak_memory, under an address-space limit of megabytes (0: none).
ToolRun runUnderMemoryLimit(const WorkDir &dir, unsigned long megabytes,
                            const std::vector<std::string> &command);
// The peak resident memory of the last such run in dir, in KiB.
long peakKibOf(const WorkDir &dir);

#endif
