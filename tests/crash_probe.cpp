// crash_probe FOREGROUND BACKGROUND [after]: twoply's loading step with one
// more image format registered, whose reader faults on purpose, so that the
// crash report can be seen doing its work on a real fault.  A file of that
// format holds "TWOPLY-FAULT <when> <how>": when is "header" (the read of
// the declared size) or "pixels" (the full load), how is one of segv,
// stack, bus, ill, fpe and abort, or hog (asks for 64 blocks of 1 GiB,
// never touched, and fails the load when one is refused) or spin (never
// ends by itself).  The probe prints "loaded" when both
// images load; with "after" it then faults with segv itself, once the
// report should be disarmed.
#include "app/contract.h"
#include "app/image_loading.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace
{

const char faultSignature[] = "TWOPLY-FAULT ";

void segmentationFault()
{
    // A real access to a page that may not be touched.
    void *page =
        mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char *>(page) = 1;
}

// Deep enough to run into the guard page whatever the stack's size; the
// depth depends on a value the compiler cannot see through.
int overflowStack(volatile int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth < 0)
        return 0;
    return overflowStack(depth + 1) + frame[0];
}

void busError()
{
    // A mapped page past the end of an empty file.
    FILE *file = tmpfile();
    void *page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0);
    static_cast<void>(*static_cast<volatile char *>(page));
}

__attribute__((no_sanitize("undefined"))) void divideByZero()
{
    volatile int one = 1;
    volatile int zero = 0;
    volatile int quotient = one / zero;
    static_cast<void>(quotient);
}

// True when all the blocks were given.
bool hogMemory()
{
    constexpr int blocks = 64;
    constexpr size_t blockBytes = size_t(1) << 30;
    void *given[blocks] = {};
    bool all = true;
    for (int i = 0; i < blocks && all; ++i)
        all = (given[i] = malloc(blockBytes)) != nullptr;
    for (void *block : given)
        free(block);
    return all;
}

void spin()
{
    for (volatile unsigned long turns = 0;; turns = turns + 1) {
    }
}

void fault(const char *how)
{
    if (strcmp(how, "segv") == 0)
        segmentationFault();
    else if (strcmp(how, "stack") == 0)
        overflowStack(0);
    else if (strcmp(how, "bus") == 0)
        busError();
    else if (strcmp(how, "ill") == 0)
        __builtin_trap();
    else if (strcmp(how, "fpe") == 0)
        divideByZero();
    else if (strcmp(how, "abort") == 0)
        abort(); // the end of a heap corruption the C library detects
    else if (strcmp(how, "spin") == 0)
        spin();
}

BOOL DLL_CALLCONV validateFault(FreeImageIO *io, fi_handle handle)
{
    char start[sizeof faultSignature - 1];
    return io->read_proc(start, 1, sizeof start, handle) == sizeof start &&
           memcmp(start, faultSignature, sizeof start) == 0;
}

FIBITMAP *DLL_CALLCONV loadFault(FreeImageIO *io, fi_handle handle, int,
                                 int flags, void *)
{
    char text[64] = {};
    io->read_proc(text, 1, sizeof text - 1, handle);
    char when[16] = {}, how[16] = {};
    if (sscanf(text + sizeof faultSignature - 1, "%15s %15s", when, how) != 2)
        return nullptr;
    const bool header = (flags & FIF_LOAD_NOPIXELS) != 0;
    if (header == (strcmp(when, "header") == 0)) {
        if (strcmp(how, "hog") == 0 && !hogMemory())
            return nullptr;
        fault(how);
    }
    return FreeImage_Allocate(8, 8, 24);
}

BOOL DLL_CALLCONV readsHeadersAlone()
{
    return TRUE;
}

const char *DLL_CALLCONV faultFormat()
{
    return "FAULT";
}

void DLL_CALLCONV initFaultPlugin(Plugin *plugin, int)
{
    plugin->format_proc = faultFormat;
    plugin->validate_proc = validateFault;
    plugin->load_proc = loadFault;
    plugin->supports_no_pixels_proc = readsHeadersAlone;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: crash_probe FOREGROUND BACKGROUND [after]\n");
        return 2;
    }
    installLibraryMessages();
    FreeImage_RegisterLocalPlugin(initFaultPlugin, "FAULT", "faulting reader",
                                  "fault", nullptr);
    FIBITMAP *foreground = nullptr;
    FIBITMAP *background = nullptr;
    const LoadOutcome loaded =
        loadImages(argv[1], argv[2], 0, &foreground, &background);
    if (loaded.problem != imagesLoaded) {
        sayLine(loadOutcomeLine(loaded));
        return 3;
    }
    printf("loaded\n");
    fflush(stdout);
    FreeImage_Unload(foreground);
    FreeImage_Unload(background);
    if (argc > 3 && strcmp(argv[3], "after") == 0)
        segmentationFault();
    return 0;
}
