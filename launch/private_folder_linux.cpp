// The book's private folder and the cleanup process that removes it if the
// book's process is killed.  Linux only: prctl's PR_SET_CHILD_SUBREAPER
// keeps the book from adopting that process.
#include "launch/children_linux.h"
#include "launch/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

bool makePrivateFolder(const std::string &parent, const char *prefix,
                       std::string *path)
{
    std::string pattern = parent + "/." + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        return false;
    *path = name.data();
    return true;
}

static int removeEntry(const char *path, const struct stat *, int type, FTW *)
{
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

// Removes a folder and everything in it, symbolic links not followed.
static void removeTree(const std::string &path)
{
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Once the cleanup's pipe has no writer left, the programs the page
// workers ran (killed as their workers die) may still be writing into the
// folder: the cleanup removes it again this many times, this long apart.
constexpr int cleanupSweeps = 5;
constexpr useconds_t cleanupPauseUs = 100000;

[[noreturn]] static void removeFolderWhenOrphaned(const std::string &folder,
                                                  int watch)
{
    // Away from the terminal's process group and its signals: a Ctrl-C is
    // the book's to handle, and the book then stops the cleanup itself.
    setsid();
    ignoreStopSignals();
    const int nothing = open("/dev/null", O_RDWR);
    for (int fd = 0; nothing >= 0 && fd <= 2; ++fd)
        dup2(nothing, fd);
    if (nothing > 2)
        close(nothing);
    char byte = 0;
    ssize_t got;
    while ((got = read(watch, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (got == 1)
        _exit(0);
    for (int sweep = 0; sweep < cleanupSweeps; ++sweep) {
        usleep(cleanupPauseUs);
        removeTree(folder);
    }
    _exit(0);
}

int startFolderCleanup(const std::string &folder)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    // The cleanup is a grandchild, orphaned at once; this process must not
    // adopt it, as it adopts the orphans of its pages.
    prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
    fflush(stdout);
    fflush(stderr);
    const pid_t middle = fork();
    if (middle == 0) {
        close(ends[1]);
        if (fork() == 0)
            removeFolderWhenOrphaned(folder, ends[0]);
        _exit(0);
    }
    close(ends[0]);
    if (middle > 0)
        waitForChild(middle);
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    if (middle < 0) {
        close(ends[1]);
        return -1;
    }
    return ends[1];
}

static void stopFolderCleanup(int cleanup)
{
    if (cleanup < 0)
        return;
    const char done = 1;
    while (write(cleanup, &done, 1) < 0 && errno == EINTR) {
    }
    close(cleanup);
}

void removePrivateFolder(const std::string &path, int cleanup)
{
    if (!path.empty())
        removeTree(path);
    stopFolderCleanup(cleanup);
}
