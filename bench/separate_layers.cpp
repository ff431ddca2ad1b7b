// twoply_bench_separate: separates scans into the layers twoply-book takes.
//
//   twoply_bench_separate OUT SCAN...
//
// writes OUT/foreground/NAME.png and OUT/background/NAME.png for each scan
// (NAME: the scan's file name up to its last dot), at the resolution the
// scan states, and prints one line a page: its name, the resolution it was
// separated at (stated, or assumed from its size), the ink colours and,
// when the page was kept whole, why, in the words of twoply-book -v.
#include "book/run/page_worker.h"
#include "book/separate/separate.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace
{

std::string baseName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    std::string name =
        slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool separateOne(const std::string &path, const std::string &out)
{
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    FIBITMAP *scan = format == FIF_UNKNOWN
                         ? nullptr
                         : FreeImage_Load(format, path.c_str(), 0);
    if (scan == nullptr) {
        fprintf(stderr, "%s: cannot be read as an image\n", path.c_str());
        return false;
    }
    SeparationSettings settings;
    settings.dpi = scanDpi(scan);
    SeparatedPage page;
    const SeparationFault fault = separatePage(scan, settings, &page);
    FreeImage_Unload(scan);
    if (fault != SeparationFault::none) {
        fprintf(stderr, "%s: %s\n", path.c_str(),
                separationFaultReason(fault).c_str());
        return false;
    }
    const std::string name = baseName(path);
    const bool saved =
        FreeImage_Save(FIF_PNG, page.foreground,
                       (out + "/foreground/" + name + ".png").c_str(), 0) &&
        FreeImage_Save(FIF_PNG, page.background,
                       (out + "/background/" + name + ".png").c_str(), 0);
    printf("%s %d %d %s\n", name.c_str(), settings.dpi, page.inkColors,
           keptWholeReason(page.keptWhole).c_str());
    releaseSeparatedPage(&page);
    if (!saved)
        fprintf(stderr, "%s: the layers could not be written\n", path.c_str());
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUT SCAN...\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    mkdir(out.c_str(), 0755);
    mkdir((out + "/foreground").c_str(), 0755);
    mkdir((out + "/background").c_str(), 0755);
    quietSeparationLibrary();
    bool ok = true;
    for (int i = 2; i < argc; ++i)
        ok &= separateOne(argv[i], out);
    return ok ? 0 : 1;
}
