#include "launch/process_posix.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

void describeChildEnd(const ChildEnd &end, char *text, size_t size)
{
    if (end.signaled)
        snprintf(text, size, "signal %d (%s)", end.code, strsignal(end.code));
    else
        snprintf(text, size, "status %d", end.code);
}

// ---- the last line ----------------------------------------------------------

void clearLineTail(LineTail *tail)
{
    tail->last[0] = '\0';
    tail->current[0] = '\0';
    tail->lastLength = 0;
    tail->currentLength = 0;
}

static bool isBlankLine(const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
            return false;
    return true;
}

static void endCurrentLine(LineTail *tail)
{
    if (!isBlankLine(tail->current, tail->currentLength)) {
        memcpy(tail->last, tail->current, tail->currentLength);
        tail->lastLength = tail->currentLength;
        // A carriage return before the newline is not part of the text.
        while (tail->lastLength > 0 && tail->last[tail->lastLength - 1] == '\r')
            --tail->lastLength;
        tail->last[tail->lastLength] = '\0';
    }
    tail->currentLength = 0;
}

void feedLineTail(LineTail *tail, const char *bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') {
            endCurrentLine(tail);
            continue;
        }
        if (tail->currentLength < lineTailSize - 1)
            tail->current[tail->currentLength++] = bytes[i];
    }
}

const char *lastLine(LineTail *tail)
{
    // A text that ends without a newline is a line too.
    if (tail->currentLength > 0)
        endCurrentLine(tail);
    return tail->last;
}

// ---- signals ----------------------------------------------------------------

static volatile sig_atomic_t receivedStop = 0;

static void noteStop(int signal)
{
    if (receivedStop == 0)
        receivedStop = signal;
}

// SIGCHLD needs a handler, not the default, to interrupt the wait.
static void noteChild(int)
{
}

static const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t stopSignalCount = sizeof stopSignals / sizeof *stopSignals;
// A stop signal ignored when the book started (nohup, a script's background
// job) stays ignored, by the book and by everything it starts.
static bool stopCaught[stopSignalCount];

static sigset_t eventSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int stop : stopSignals)
        sigaddset(&set, stop);
    sigaddset(&set, SIGCHLD);
    return set;
}

static void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

static bool isIgnored(int signal)
{
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 &&
           current.sa_handler == SIG_IGN;
}

void prepareBookSignals()
{
    const sigset_t blocked = eventSignals();
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    for (size_t i = 0; i < stopSignalCount; ++i) {
        stopCaught[i] = !isIgnored(stopSignals[i]);
        if (stopCaught[i])
            setHandler(stopSignals[i], noteStop);
    }
    setHandler(SIGCHLD, noteChild);
    // A closed standard error must not end the run before it has cleaned up.
    setHandler(SIGPIPE, SIG_IGN);
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

void waitForEvents(pollfd *fds, size_t count, int timeoutMs)
{
    if (receivedStop != 0)
        return;
    timespec timeout = {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    sigset_t open;
    sigprocmask(SIG_SETMASK, nullptr, &open);
    const sigset_t events = eventSignals();
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&events, signal))
            sigdelset(&open, signal);
    ppoll(fds, count, timeoutMs < 0 ? nullptr : &timeout, &open);
}

int stopSignal()
{
    return receivedStop;
}

// ---- children ---------------------------------------------------------------

// The signals this process handles itself, which its children get back at
// their defaults.
static sigset_t childDefaults()
{
    sigset_t set;
    sigemptyset(&set);
    for (size_t i = 0; i < stopSignalCount; ++i)
        if (stopCaught[i])
            sigaddset(&set, stopSignals[i]);
    sigaddset(&set, SIGCHLD);
    sigaddset(&set, SIGPIPE);
    return set;
}

static void restoreChildSignals()
{
    const sigset_t defaults = childDefaults();
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&defaults, signal))
            setHandler(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

pid_t forkInOwnGroup(int *output)
{
    const pid_t parent = getpid();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(ends[0]);
        close(ends[1]);
        errno = error;
        return -1;
    }
    if (child == 0) {
        setpgid(0, 0);
        // A page has no use once the book's process is gone, even killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (getppid() != parent)
            _exit(1);
        restoreChildSignals();
        receivedStop = 0;
        prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
        const int nothing = open("/dev/null", O_RDONLY);
        if (nothing >= 0 && nothing != 0) {
            dup2(nothing, 0);
            close(nothing);
        }
        dup2(ends[1], 1);
        dup2(ends[1], 2);
        close(ends[0]);
        close(ends[1]);
        return 0;
    }
    // Set on both sides: whichever runs first, the group exists before the
    // parent may have to kill it.
    setpgid(child, child);
    close(ends[1]);
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    *output = ends[0];
    return child;
}

pid_t forkHelper()
{
    fflush(stdout);
    fflush(stderr);
    return fork();
}

pid_t startProgram(const char *program, char *const argv[], const char *folder,
                   int outputFd, bool ownGroup)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    if (folder != nullptr)
        posix_spawn_file_actions_addchdir_np(&actions, folder);

    sigset_t none;
    sigemptyset(&none);
    const sigset_t defaults = childDefaults();
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t child = -1;
    const int error =
        posix_spawn(&child, program, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return child;
}

// Linux takes three quarters of 8 MiB at most for a new program's
// arguments and environment, whatever the stack limit that sysconf goes by.
constexpr size_t kernelArgumentLimit = 6u << 20;
// What the kernel counts beyond the strings (the final pointers), and
// room for the environment a child is started with to differ slightly.
constexpr size_t argumentMargin = 4096;

size_t argumentRoom()
{
    const long limit = sysconf(_SC_ARG_MAX);
    size_t room = limit > 0 ? static_cast<size_t>(limit) : 0;
    room = std::min(room, kernelArgumentLimit);
    size_t used = argumentMargin;
    for (char **entry = environ; *entry != nullptr; ++entry)
        used += argumentBytes(*entry);
    return room > used ? room - used : 0;
}

static ChildEnd endFromStatus(int status)
{
    if (WIFSIGNALED(status))
        return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

ChildEnd waitForChild(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return {false, 127};
    return endFromStatus(status);
}

void killChildGroup(pid_t child)
{
    kill(-child, SIGKILL);
}

static void forward(int fd, const char *bytes, size_t count)
{
    while (fd >= 0 && count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

bool runProgram(const char *program, char *const argv[], const char *folder,
                bool ownGroup, int forwardTo, LineTail *tail, ChildEnd *end)
{
    clearLineTail(tail);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *end = {false, 127};
        feedLineTail(tail, strerror(errno), strlen(strerror(errno)));
        return true;
    }
    const pid_t child = startProgram(program, argv, folder, ends[1], ownGroup);
    close(ends[1]);
    if (child < 0) {
        const char *why = strerror(errno);
        close(ends[0]);
        feedLineTail(tail, why, strlen(why));
        *end = {false, 127};
        return true;
    }
    pollfd output = {ends[0], POLLIN, 0};
    char buffer[4096];
    while (output.fd >= 0) {
        output.revents = 0;
        waitForEvents(&output, 1, -1);
        // A stop signal, or another child's end, wakes the wait too: read
        // only what is there, or a silent program holds up the stop.
        if (stopSignal() != 0)
            break;
        if (output.revents == 0)
            continue;
        const ssize_t got = read(output.fd, buffer, sizeof buffer);
        if (got > 0) {
            feedLineTail(tail, buffer, static_cast<size_t>(got));
            forward(forwardTo, buffer, static_cast<size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            output.fd = -1;
        }
    }
    close(ends[0]);
    if (stopSignal() != 0) {
        kill(ownGroup ? -child : child, SIGKILL);
        waitForChild(child);
        return false;
    }
    if (ownGroup) {
        // The program's group goes with it, whatever it left running; the
        // group's id stays reserved until the program is reaped.
        siginfo_t info;
        memset(&info, 0, sizeof info);
        while (waitid(P_PID, static_cast<id_t>(child), &info,
                      WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        killChildGroup(child);
    }
    *end = waitForChild(child);
    return true;
}

bool reapEndedChild(pid_t *pid, ChildEnd *end)
{
    siginfo_t info;
    memset(&info, 0, sizeof info);
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0)
        return false;
    *pid = info.si_pid;
    killChildGroup(*pid);
    *end = waitForChild(*pid);
    return true;
}

void reapAllChildren()
{
    int status;
    while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
}

bool drainOutput(int fd, LineTail *tail)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            feedLineTail(tail, buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && errno == EAGAIN;
    }
}

bool readToEnd(int fd, std::string *text)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text->append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return false;
        pollfd ready = {fd, POLLIN, 0};
        poll(&ready, 1, -1);
    }
}

// ---- files and folders ------------------------------------------------------

bool findOnSearchPath(const char *program, std::string *path)
{
    const char *places = getenv("PATH");
    if (places == nullptr)
        places = "/usr/local/bin:/usr/bin:/bin";
    const char *start = places;
    for (;;) {
        const char *colon = strchr(start, ':');
        const size_t length = colon != nullptr
                                  ? static_cast<size_t>(colon - start)
                                  : strlen(start);
        // An empty entry is the working directory, as for the shell; the
        // result is made absolute, since workers run elsewhere.  Without a
        // name for the working folder, relative entries find nothing.
        std::string candidate =
            length == 0 ? std::string(program)
                        : std::string(start, length) + "/" + program;
        if (candidate[0] != '/') {
            const std::string base = workingFolder();
            candidate = base.empty() ? std::string() : base + "/" + candidate;
        }
        if (!candidate.empty() && isRegularFile(candidate) &&
            access(candidate.c_str(), X_OK) == 0) {
            *path = candidate;
            return true;
        }
        if (colon == nullptr)
            return false;
        start = colon + 1;
    }
}

bool isFolder(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool listRegularFiles(const std::string &folder,
                      std::vector<std::string> *names)
{
    DIR *directory = opendir(folder.c_str());
    if (directory == nullptr)
        return false;
    errno = 0;
    while (const dirent *entry = readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        if (isRegularFile(folder + "/" + entry->d_name))
            names->push_back(entry->d_name);
        errno = 0;
    }
    const int error = errno;
    closedir(directory);
    errno = error;
    return error == 0;
}

long long fileSize(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<long long>(info.st_size);
}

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

void removeTree(const std::string &path)
{
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string workingFolder()
{
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) == nullptr) {
        // Longer than any path the system takes: say so, not "out of range".
        if (errno == ERANGE)
            errno = ENAMETOOLONG;
        return std::string();
    }
    return path;
}

int usableProcessors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

long long availableMemory()
{
    FILE *info = fopen("/proc/meminfo", "r");
    if (info == nullptr)
        return -1;
    long long kibibytes = -1;
    char line[256];
    while (fgets(line, sizeof line, info) != nullptr)
        if (sscanf(line, "MemAvailable: %lld kB", &kibibytes) == 1)
            break;
    fclose(info);
    return kibibytes >= 0 ? kibibytes * 1024 : -1;
}

bool isTerminal(int fd)
{
    return isatty(fd) == 1;
}
