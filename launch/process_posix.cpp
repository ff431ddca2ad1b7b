#include "launch/process_posix.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sched.h>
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
    tail->message[0] = '\0';
    tail->lastLength = 0;
    tail->currentLength = 0;
    tail->inErrorBlock = false;
}

static bool isBlankLine(const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
            return false;
    return true;
}

// DjVuLibre's error blocks: "*** " before every line of the block; the
// message first, then where it was raised, "*** (File.cpp:747)" and
// "*** 'signature'".  Messages may carry their catalogue number,
// "[1-11711] ", which says nothing to a user.
constexpr char errorBlockMark[] = "*** ";
constexpr size_t errorBlockMarkLength = sizeof errorBlockMark - 1;

static const char *withoutCatalogueNumber(const char *text)
{
    if (*text != '[')
        return text;
    const char *end = text + 1;
    while ((*end >= '0' && *end <= '9') || *end == '-')
        ++end;
    return end > text + 1 && end[0] == ']' && end[1] == ' ' ? end + 2 : text;
}

// Consecutive message lines are one message, whose first line is kept; a
// line naming where the error was raised ends it.
static void noteErrorBlockLine(LineTail *tail, const char *line)
{
    if (strncmp(line, errorBlockMark, errorBlockMarkLength) != 0)
        return;
    const char *text = line + errorBlockMarkLength;
    if (*text == '(' || *text == '\'') {
        tail->inErrorBlock = false;
        return;
    }
    if (tail->inErrorBlock)
        return;
    tail->inErrorBlock = true;
    snprintf(tail->message, sizeof tail->message, "%s",
             withoutCatalogueNumber(text));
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
        noteErrorBlockLine(tail, tail->last);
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

const char *failureLine(LineTail *tail)
{
    const char *last = lastLine(tail);
    return tail->message[0] != '\0' ? tail->message : last;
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

// In a new child: killed when the process that forked it dies; false when
// that has already happened.
static bool diesWithParent(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    return getppid() == parent;
}

static void readNothing()
{
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing >= 0 && nothing != 0) {
        dup2(nothing, 0);
        close(nothing);
    }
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
        if (!diesWithParent(parent))
            _exit(1);
        restoreChildSignals();
        receivedStop = 0;
        prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
        readNothing();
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
    const pid_t parent = getpid();
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child == 0 && !diesWithParent(parent))
        _exit(1);
    return child;
}

// The child's side of startProgram; reports why on report when the program
// cannot be started.
[[noreturn]] static void execProgram(const char *program, char *const argv[],
                                     const char *folder, int outputFd,
                                     bool ownGroup, pid_t parent, int report)
{
    if (ownGroup)
        setpgid(0, 0);
    if (!diesWithParent(parent))
        _exit(127);
    restoreChildSignals();
    readNothing();
    dup2(outputFd, 1);
    dup2(outputFd, 2);
    if (outputFd > 2)
        close(outputFd);
    if (folder == nullptr || chdir(folder) == 0)
        execve(program, argv, environ);
    const int error = errno;
    while (write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
}

// Started with fork and exec rather than posix_spawn: only a fork can
// tie the program's life to this process's (PR_SET_PDEATHSIG), which
// exec keeps.
pid_t startProgram(const char *program, char *const argv[], const char *folder,
                   int outputFd, bool ownGroup)
{
    const pid_t parent = getpid();
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        execProgram(program, argv, folder, outputFd, ownGroup, parent,
                    report[1]);
    }
    const int forkError = errno;
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        errno = forkError;
        return -1;
    }
    // The report's end closes at the exec: nothing read means it ran.
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 &&
           errno == EINTR) {
    }
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        waitForChild(child);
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

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) +
           static_cast<double>(now.tv_nsec) * 1e-9;
}

void openClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
}

// Debian's glibc has this locale built in.
constexpr char utf8Locale[] = "C.UTF-8";

void startProgramsInUtf8()
{
    setenv("LC_ALL", utf8Locale, 1);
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
        const std::string path = folder + "/" + entry->d_name;
        if (isRegularFile(path) ||
            (entryKindOf(path) == entryLink && lookupError(path) != 0))
            names->push_back(entry->d_name);
        errno = 0;
    }
    const int error = errno;
    closedir(directory);
    errno = error;
    return error == 0;
}

EntryKind entryKindOf(const std::string &path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return entryAbsent;
    if (S_ISREG(info.st_mode))
        return entryRegular;
    if (S_ISDIR(info.st_mode))
        return entryFolder;
    if (S_ISLNK(info.st_mode))
        return entryLink;
    return entryOther;
}

static FileIdentity identityFrom(int result, const struct stat &info)
{
    if (result != 0)
        return {0, 0, false};
    return {static_cast<unsigned long long>(info.st_dev),
            static_cast<unsigned long long>(info.st_ino), true};
}

FileIdentity identityOf(const std::string &path)
{
    struct stat info;
    return identityFrom(stat(path.c_str(), &info), info);
}

FileIdentity entryIdentityOf(const std::string &path)
{
    struct stat info;
    return identityFrom(lstat(path.c_str(), &info), info);
}

bool fileStartsWith(const std::string &path, const char *magic, size_t length)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<char> start(length);
    ssize_t got;
    while ((got = read(fd, start.data(), length)) < 0 && errno == EINTR) {
    }
    close(fd);
    return got == static_cast<ssize_t>(length) &&
           memcmp(start.data(), magic, length) == 0;
}

int lookupError(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? 0 : errno;
}

int permissionBits(const std::string &path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}

bool setPermissionBits(const std::string &path, int bits)
{
    return chmod(path.c_str(), static_cast<mode_t>(bits)) == 0;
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

bool sameFile(const std::string &a, const std::string &b)
{
    struct stat first;
    struct stat second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

static bool copyBytes(int in, int out)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t put = 0; put < got;) {
            const ssize_t wrote =
                write(out, buffer + put, static_cast<size_t>(got - put));
            if (wrote < 0 && errno != EINTR)
                return false;
            put += wrote > 0 ? wrote : 0;
        }
    }
}

bool copyFile(const std::string &from, const std::string &to)
{
    // Without O_NONBLOCK a FIFO would wait for a writer that never comes;
    // a regular file reads the same either way.
    const int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info;
    const int kind = fstat(in, &info) != 0    ? errno
                     : S_ISDIR(info.st_mode)  ? EISDIR
                     : !S_ISREG(info.st_mode) ? EINVAL
                                              : 0;
    if (kind != 0) {
        close(in);
        errno = kind;
        return false;
    }
    const int out =
        open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        close(in);
        errno = error;
        return false;
    }
    bool copied = copyBytes(in, out);
    int error = errno;
    if (close(out) != 0 && copied) {
        copied = false;
        error = errno;
    }
    close(in);
    if (!copied) {
        unlink(to.c_str());
        errno = error;
    }
    return copied;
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

// Once the keeper's pipe has no writer left, the programs the page workers
// ran (killed as their workers die) may still be ending: the keeper looks
// again this many times, this long apart.
constexpr int keeperSweeps = 5;
constexpr useconds_t keeperPauseUs = 100000;

[[noreturn]] static void keepFolder(const std::string &folder, int watch)
{
    // Away from the terminal's process group and its signals: a Ctrl-C is
    // the book's to handle, and the book then dismisses the keeper.
    setsid();
    for (const int stop : stopSignals)
        setHandler(stop, SIG_IGN);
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
    for (int sweep = 0; sweep < keeperSweeps; ++sweep) {
        usleep(keeperPauseUs);
        removeTree(folder);
    }
    _exit(0);
}

int startFolderKeeper(const std::string &folder)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    // The keeper is a grandchild, orphaned at once; this process must not
    // adopt it, as it adopts the orphans of its pages.
    prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
    fflush(stdout);
    fflush(stderr);
    const pid_t middle = fork();
    if (middle == 0) {
        close(ends[1]);
        if (fork() == 0)
            keepFolder(folder, ends[0]);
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

void dismissFolderKeeper(int keeper)
{
    if (keeper < 0)
        return;
    const char done = 1;
    while (write(keeper, &done, 1) < 0 && errno == EINTR) {
    }
    close(keeper);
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
