// Linux only: the address space in use is read from /proc/self/statm.
#include "launch/load_bounds.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TWOPLY_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TWOPLY_ADDRESS_SANITIZER 1
#endif
#endif

unsigned long long loadByteAllowance(unsigned long long declaredPixels,
                                     unsigned long long fileBytes)
{
    return loadFixedBytes + fileBytes + loadBytesPerPixel * declaredPixels;
}

unsigned long long loadSecondAllowance(unsigned long long declaredPixels)
{
    return loadFixedSeconds + declaredPixels / loadPixelsPerSecond;
}

// The soft limit that gives allowance on top of used, below the hard limit
// and never above the soft limit already set.
static rlim_t loweredSoftLimit(const rlimit &limit, unsigned long long used,
                               unsigned long long allowance, rlim_t belowHard)
{
    rlim_t soft = static_cast<rlim_t>(used + allowance);
    if (limit.rlim_max != RLIM_INFINITY) {
        const rlim_t ceiling = limit.rlim_max > belowHard
                                   ? limit.rlim_max - belowHard
                                   : limit.rlim_max;
        if (soft > ceiling)
            soft = ceiling;
    }
    if (limit.rlim_cur != RLIM_INFINITY && soft > limit.rlim_cur)
        soft = limit.rlim_cur;
    return soft;
}

#if !defined(TWOPLY_ADDRESS_SANITIZER)
// The process's address space now, from the first field of
// /proc/self/statm (in pages); false when it cannot be read, and then no
// bound can be set above it.
static bool addressSpaceInUse(unsigned long long *bytes)
{
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return false;
    unsigned long long pages = 0;
    const bool read = fscanf(statm, "%llu", &pages) == 1;
    fclose(statm);
    *bytes = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    return read;
}
#endif

static unsigned long long processorSecondsUsed()
{
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    // Whole seconds, rounded up: the limit counts whole seconds.
    return static_cast<unsigned long long>(usage.ru_utime.tv_sec +
                                           usage.ru_stime.tv_sec) +
           1;
}

static void boundAddressSpace(unsigned long long byteAllowance,
                              LoadBounds *bounds)
{
#if defined(TWOPLY_ADDRESS_SANITIZER)
    static_cast<void>(byteAllowance);
    static_cast<void>(bounds);
#else
    unsigned long long inUse = 0;
    if (!addressSpaceInUse(&inUse))
        return;
    rlimit bound = bounds->addressSpace;
    bound.rlim_cur =
        loweredSoftLimit(bounds->addressSpace, inUse, byteAllowance, 0);
    bounds->addressSpaceBounded = setrlimit(RLIMIT_AS, &bound) == 0;
    if (bound.rlim_cur < inUse + byteAllowance) {
        bounds->addressSpaceByProcessLimit = true;
        bounds->processAddressSpaceLimit = bound.rlim_cur;
    }
#endif
}

LoadBounds boundLoad(unsigned long long byteAllowance,
                     unsigned long long secondAllowance)
{
    LoadBounds bounds = {};
    if (getrlimit(RLIMIT_AS, &bounds.addressSpace) == 0)
        boundAddressSpace(byteAllowance, &bounds);
    if (getrlimit(RLIMIT_CPU, &bounds.processorTime) == 0) {
        // At the hard limit the kernel sends SIGKILL, which no report can
        // follow; the soft limit stays a second below it.
        const unsigned long long used = processorSecondsUsed();
        rlimit bound = bounds.processorTime;
        bound.rlim_cur =
            loweredSoftLimit(bounds.processorTime, used, secondAllowance, 1);
        bounds.processorTimeBounded = setrlimit(RLIMIT_CPU, &bound) == 0;
        bounds.processorSeconds =
            bound.rlim_cur > used ? bound.rlim_cur - used : 0;
    }
    return bounds;
}

void liftLoadBounds(const LoadBounds &bounds)
{
    if (bounds.addressSpaceBounded)
        setrlimit(RLIMIT_AS, &bounds.addressSpace);
    if (bounds.processorTimeBounded)
        setrlimit(RLIMIT_CPU, &bounds.processorTime);
}

unsigned long long fileBytes(const char *name)
{
    struct stat status;
    if (stat(name, &status) != 0 || status.st_size < 0)
        return 0;
    return static_cast<unsigned long long>(status.st_size);
}
