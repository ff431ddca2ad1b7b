// Linux only: /proc/meminfo, /proc/self/cgroup and the unified hierarchy
// mounted at /sys/fs/cgroup.
#include "launch/free_memory.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The files read here are a few lines each; anything longer is cut.
constexpr size_t maxSystemFileBytes = 64 * 1024;
constexpr char unifiedMount[] = "/sys/fs/cgroup";

// Goes line by line and takes the first line that has the key at its start and a usable number;
// "MemAvailable:   2048 kB" gives 2097152. A line that fails a test is passed over, so a damaged
// figure ends as -1, not as zero.
long long memAvailableOf(const std::string &meminfo)
{
    const char key[] = "MemAvailable:";
    size_t at = 0;
    while (at < meminfo.size()) {
        const size_t end = meminfo.find('\n', at);
        const std::string line = meminfo.substr(
            at, end == std::string::npos ? std::string::npos : end - at);
        long long kibibytes = -1;
        // The upper bound is tested before the multiplication, which could otherwise overflow.
        if (line.compare(0, sizeof key - 1, key) == 0 &&
            sscanf(line.c_str() + sizeof key - 1, "%lld kB", &kibibytes) == 1 &&
            kibibytes >= 0 && kibibytes <= LLONG_MAX / 1024)
            return kibibytes * 1024;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return -1;
}

std::string unifiedCgroupOf(const std::string &cgroupText)
{
    const char mark[] = "0::";
    size_t at = 0;
    while (at < cgroupText.size()) {
        const size_t end = cgroupText.find('\n', at);
        const std::string line = cgroupText.substr(
            at, end == std::string::npos ? std::string::npos : end - at);
        // A bare "0::" is passed over, and so is a path containing "/..", which would lead out of
        // the mount once appended to it.
        if (line.compare(0, sizeof mark - 1, mark) == 0 &&
            line.size() > sizeof mark - 1 && line[sizeof mark - 1] == '/' &&
            line.find("/..") == std::string::npos)
            return line.substr(sizeof mark - 1);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return std::string();
}

std::vector<std::string> cgroupLevels(const std::string &path)
{
    std::vector<std::string> levels;
    if (path.empty() || path[0] != '/')
        return levels;
    std::string level = path;
    // Trailing slashes would yield the same folder twice; the size test keeps the root's own
    // slash.
    while (level.size() > 1 && level.back() == '/')
        level.pop_back();
    for (;;) {
        levels.push_back(level);
        if (level == "/")
            return levels;
        const size_t slash = level.rfind('/');
        // "/a/b" is cut at index 2 to "/a", whose slash at index 0 makes it "/", which ends the
        // loop. The leading slash checked above ensures that rfind finds one.
        level = slash == 0 ? std::string("/") : level.substr(0, slash);
    }
}

// A whole number of bytes alone on its line; false for "max" and the rest.
static bool bytesOf(const std::string &text, long long *bytes)
{
    const char *start = text.c_str();
    // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge value, so the
    // first character must be a digit.
    if (*start < '0' || *start > '9')
        return false;
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success.
    errno = 0;
    const unsigned long long value = strtoull(start, &end, 10);
    if (errno != 0 || value > static_cast<unsigned long long>(LLONG_MAX))
        return false;
    if (*end == '\n')
        ++end;
    if (*end != '\0')
        return false;
    *bytes = static_cast<long long>(value);
    return true;
}

long long cgroupRoomOf(const std::vector<CgroupMemory> &levels)
{
    long long room = -1;
    for (const CgroupMemory &level : levels) {
        long long max = 0;
        if (!bytesOf(level.max, &max))
            continue;
        long long current = 0;
        // A limit whose use cannot be read still bounds what there is.
        if (!bytesOf(level.current, &current))
            current = 0;
        // Use at or above the limit leaves 0, never a negative number, since -1 means no limit
        // here: max 100 with current 120 gives 0.
        const long long left = current < max ? max - current : 0;
        if (room < 0 || left < room)
            room = left;
    }
    return room;
}

long long lesserMemory(long long available, long long cgroupRoom)
{
    if (available < 0)
        return cgroupRoom;
    if (cgroupRoom < 0)
        return available;
    return available < cgroupRoom ? available : cgroupRoom;
}

FreeMemory freeMemoryOf(long long available, long long cgroupRoom)
{
    const long long bytes = lesserMemory(available, cgroupRoom);
    if (bytes < 0)
        return {-1, memoryUnknown};
    // On a tie the system is named as the source.
    const bool cgroupDecides =
        cgroupRoom >= 0 && (available < 0 || cgroupRoom < available);
    return {bytes, cgroupDecides ? memoryFromCgroup : memoryFromSystem};
}

// A file that cannot be opened gives "", which the parsers above take as a missing figure or no
// limit.
static std::string fileText(const std::string &name)
{
    std::string text;
    FILE *file = fopen(name.c_str(), "r");
    if (file == nullptr)
        return text;
    char buffer[4096];
    size_t got;
    while (text.size() < maxSystemFileBytes &&
           (got = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    fclose(file);
    return text;
}

static long long cgroupRoomNow()
{
    // Without a unified path there are no levels, and the result is -1.
    const std::string path = unifiedCgroupOf(fileText("/proc/self/cgroup"));
    std::vector<CgroupMemory> levels;
    for (const std::string &level : cgroupLevels(path)) {
        // The root adds nothing to the mount, so its files are looked for directly under it; "/a"
        // gives "/sys/fs/cgroup/a".
        const std::string folder =
            std::string(unifiedMount) + (level == "/" ? "" : level);
        levels.push_back({fileText(folder + "/memory.max"),
                          fileText(folder + "/memory.current")});
    }
    return cgroupRoomOf(levels);
}

FreeMemory freeMemoryNow()
{
    return freeMemoryOf(memAvailableOf(fileText("/proc/meminfo")),
                        cgroupRoomNow());
}
