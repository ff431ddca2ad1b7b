/*
 * Puts the limit and the peak file's name ahead of the command for peak_memory, then reads the
 * peak back from the same folder.
 */
#include "support/peak_memory_run.h"

#include <cstdlib>

ToolRun runUnderMemoryLimit(const WorkDir &dir, unsigned long megabytes,
                            const std::vector<std::string> &command)
{
    std::vector<std::string> measured = {std::to_string(megabytes),
                                         peakFileName};
    measured.insert(measured.end(), command.begin(), command.end());
    return runCommand(dir, TWOPLY_PEAK_MEMORY, measured);
}

long peakKibOf(const WorkDir &dir)
{
    // atol gives 0 when the text does not begin with a number.
    return atol(readFile(dir.file(peakFileName)).c_str());
}
