/*
 * Starts twoply-book by fork and exec without waiting for it, and offers polling checks on the
 * files and processes around it. startBook hands back the process id and the test's end of the
 * error stream; finishBook takes both, so it is called once for each book. The waiting functions
 * look every 10 ms and give up after a fixed number of tries.
 */
#include "support/book_processes.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The book's end of its standard error, and the test's.
bool openErrors(BookErrors errors, int *ours, int *theirs)
{
    int ends[2] = {-1, -1};
    switch (errors) {
    case BookErrors::terminal:
        return openpty(ours, theirs, nullptr, nullptr, nullptr) == 0;
    case BookErrors::pipe:
        if (pipe(ends) != 0)
            return false;
        *ours = ends[0];
        *theirs = ends[1];
        return true;
    case BookErrors::nowhere:
        *theirs = open("/dev/null", O_WRONLY);
        return *theirs >= 0;
    }
    return false;
}

} // namespace

StartedBook startBook(const WorkDir &dir, const std::vector<std::string> &args,
                      const std::string &bin, BookErrors errors, int ignored)
{
    StartedBook started;
    int follower = -1;
    if (!openErrors(errors, &started.err, &follower))
        return started;
    // Has to live until execv, since putenv keeps the pointer and makes no copy.
    const std::string path = searchPathFirst(bin);
    std::vector<char *> argv = {const_cast<char *>(TWOPLY_BOOK_BINARY)};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    started.pid = fork();
    if (started.pid == 0) {
        setsid();
        dup2(follower, 2);
        // If the book kept the test's end too, its pipe would still have a reader after the test
        // had closed its own.
        if (started.err >= 0)
            close(started.err);
        close(follower);
        putenv(const_cast<char *>(path.c_str()));
        // An ignored signal stays ignored across execv, whereas a handler would be reset.
        if (ignored != 0)
            signal(ignored, SIG_IGN);
        if (chdir(dir.path.c_str()) != 0)
            _exit(126);
        execv(TWOPLY_BOOK_BINARY, argv.data());
        _exit(127);
    }
    // While the test holds this end, the read in finishBook never meets the end of the stream.
    close(follower);
    return started;
}

int finishBook(const StartedBook &started, std::string *err)
{
    // Reading comes before waitpid: a book blocked on a full pipe would never exit. A terminal
    // closed at the other side ends the loop with an error instead of 0.
    if (started.err >= 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(started.err, buffer, sizeof buffer)) > 0 ||
               (got < 0 && errno == EINTR))
            if (got > 0 && err != nullptr)
                err->append(buffer, static_cast<size_t>(got));
        close(started.err);
    }
    int status = 0;
    waitpid(started.pid, &status, 0);
    // A book ended by SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool waitForFile(const std::string &path)
{
    for (int i = 0; i < 1000 && !pathExists(path); ++i)
        usleep(10000);
    return pathExists(path);
}

bool waitUntilGone(pid_t pid)
{
    // Signal 0 only asks whether the process exists; a zombie still does.
    for (int i = 0; i < 300 && kill(pid, 0) == 0; ++i)
        usleep(10000);
    return kill(pid, 0) != 0;
}

bool hasEnded(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name may itself contain ')', so the last one counts; the state letter stands two
    // places on.
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ||
           stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

bool endsSoon(pid_t pid)
{
    for (int i = 0; i < 300 && !hasEnded(pid); ++i)
        usleep(10000);
    return hasEnded(pid);
}

std::vector<std::string> entriesBut(const std::string &folder,
                                    const std::vector<std::string> &left)
{
    std::vector<std::string> entries = entriesOf(folder);
    for (const std::string &name : left)
        entries.erase(std::remove(entries.begin(), entries.end(), name),
                      entries.end());
    return entries;
}

std::vector<std::string>
entriesSettled(const std::string &folder, const std::vector<std::string> &left,
               const std::vector<std::string> &expected)
{
    std::vector<std::string> entries;
    // The comparison includes the order of the entries.
    for (int i = 0; i < 300; ++i, usleep(10000))
        if ((entries = entriesBut(folder, left)) == expected)
            break;
    return entries;
}

bool smallStack(const void *)
{
    rlimit stack;
    if (getrlimit(RLIMIT_STACK, &stack) != 0)
        return false;
    // Only the soft limit changes; it and the alarm both outlast execv.
    stack.rlim_cur = 512 << 10;
    alarm(120);
    return setrlimit(RLIMIT_STACK, &stack) == 0;
}
