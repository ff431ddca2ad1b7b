// Bounds on what reading one image may take: address space and processor
// time.  A damaged file can make the image library allocate or loop
// without end whatever size it declares (a TIFF of a few pixels in one
// tile of gigabytes, a header that sends a decoder round and round), and
// no check of the header alone sees every such case; the bounds hold for
// every format.  They are set just before the library reads a file and
// lifted as soon as it is done, so that nothing after the load (the
// encoder, the OCR engine) runs under them.
#ifndef TWOPLY_LAUNCH_LOAD_BOUNDS_H
#define TWOPLY_LAUNCH_LOAD_BOUNDS_H

#include <sys/resource.h>

// Address space a load may add to what the process already has: a fixed
// allowance for the library's tables, buffers and metadata, the file's own
// size (some readers hold the whole file), and per declared pixel four
// times the largest pixel the library has (16 bytes of 32-bit float RGBA),
// room for a reader that decodes into one layout and converts to another.
constexpr unsigned long long loadFixedBytes = 256ull << 20;
constexpr unsigned long long loadBytesPerPixel = 64;
// Processor time a load may take: a fixed allowance for the library's own
// work, and one second more for every million declared pixels, many times
// what its slowest reader (JPEG 2000, some 0.03 s a million pixels of a
// drawn page) takes.
constexpr unsigned long long loadFixedSeconds = 120;
constexpr unsigned long long loadPixelsPerSecond = 1000000;

unsigned long long loadByteAllowance(unsigned long long declaredPixels,
                                     unsigned long long fileBytes);
unsigned long long loadSecondAllowance(unsigned long long declaredPixels);

// The limits in force before the bounds, to put back.
struct LoadBounds {
    rlimit addressSpace;
    rlimit processorTime;
    bool addressSpaceBounded;
    bool processorTimeBounded;
    // The processor time the load may take, in whole seconds: the
    // allowance, or less where a limit already set was lower.
    unsigned long long processorSeconds;
    // Whether the address space the process was given (ulimit -v), not the
    // allowance, bounds the load, and that limit in bytes: memory refused
    // then is no sign of a damaged file.
    bool addressSpaceByProcessLimit;
    unsigned long long processAddressSpaceLimit;
};

// Bounds the next load by the allowances, lowering only the soft limits
// (never raising one the user set), and returns the limits to put back.
// The processor-time bound ends a load that overruns it by SIGXCPU: arm
// the time report (launch/crash_report) first, and again with the seconds
// the bound came to.  Under AddressSanitizer,
// whose shadow memory takes terabytes of address space, only processor
// time is bounded.
LoadBounds boundLoad(unsigned long long byteAllowance,
                     unsigned long long secondAllowance);
void liftLoadBounds(const LoadBounds &bounds);

// The size of a file in bytes, or 0 when it cannot be told.
unsigned long long fileBytes(const char *name);

#endif
