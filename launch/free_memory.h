// The memory new work can take without swapping or being killed: the
// system's MemAvailable, and no more than what the control group this
// process runs in still allows (a container's or a batch job's limit,
// cgroup v2's memory.max less memory.current, at every level up to the
// root).  The reading is split from the arithmetic so that the arithmetic
// can be checked on the texts the system gives.
#ifndef TWOPLY_LAUNCH_FREE_MEMORY_H
#define TWOPLY_LAUNCH_FREE_MEMORY_H

#include <string>
#include <vector>

// MemAvailable of /proc/meminfo's text, in bytes; -1 when it is missing.
long long memAvailableOf(const std::string &meminfo);

// The process's folder in the unified hierarchy (the "0::PATH" line of
// /proc/self/cgroup), as "/a/b"; "" when the text has none.
std::string unifiedCgroupOf(const std::string &cgroupText);

// The folders from path up to the root ("/a/b", "/a", "/"), nearest
// first.
std::vector<std::string> cgroupLevels(const std::string &path);

// One level's memory.max and memory.current texts; "max" or text that is
// no number is no limit.
struct CgroupMemory {
    std::string max;
    std::string current;
};

// What the levels still allow (the least of max - current over those with
// a limit), in bytes; -1 when none has a limit that can be read.
long long cgroupRoomOf(const std::vector<CgroupMemory> &levels);

// The lesser of the two where both are known; the one known, or -1.
long long lesserMemory(long long available, long long cgroupRoom);

// Where free memory came from, for -v.
enum MemorySource { memoryUnknown, memoryFromSystem, memoryFromCgroup };
struct FreeMemory {
    long long bytes; // -1 when unknown
    MemorySource source;
};
FreeMemory freeMemoryOf(long long available, long long cgroupRoom);

// Reads the system's figures now.
FreeMemory freeMemoryNow();

#endif
