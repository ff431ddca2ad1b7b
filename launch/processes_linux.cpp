#include "launch/children_linux.h"
#include "launch/processes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

void describeChildEnd(const ChildEnd &end, char *text, size_t size)
{
    if (end.signaled)
        snprintf(text, size, "signal %d (%s)", end.code, strsignal(end.code));
    else
        snprintf(text, size, "status %d", end.code);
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

void ignoreStopSignals()
{
    for (const int stop : stopSignals)
        setHandler(stop, SIG_IGN);
}

int stopSignal()
{
    return receivedStop;
}

int pendingStopSignal()
{
    waitForEvents(nullptr, 0, 0);
    return stopSignal();
}

const char *signalName(int signal)
{
    const char *name = sigabbrev_np(signal);
    return name != nullptr ? name : "a signal";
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

// Forks with a new pipe, both of its ends closed at an exec; -1 with errno
// set, and nothing left open, when either fails.  What stdio holds is
// written first, or both processes would write it.
static pid_t forkWithPipe(int ends[2])
{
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
    }
    return child;
}

pid_t forkInOwnGroup(int *output)
{
    const pid_t parent = getpid();
    int ends[2];
    const pid_t child = forkWithPipe(ends);
    if (child < 0)
        return -1;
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

void endWithWork(const std::function<int()> &work, bool exitHandlers)
{
    const int status = work();
    fflush(stdout);
    if (exitHandlers)
        exit(status);
    _exit(status);
}

bool runInHelper(const std::function<int()> &work, ChildEnd *end)
{
    const pid_t helper = forkHelper();
    if (helper == 0)
        endWithWork(work, false);
    if (helper < 0)
        return false;
    *end = waitForChild(helper);
    return true;
}

// Reads a blocking or non-blocking descriptor to its end into *text,
// waiting as needed; false on a read error.
static bool readToEnd(int fd, std::string *text)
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

bool runForOutput(const std::function<int()> &work, std::string *output)
{
    int fd = -1;
    const pid_t child = forkInOwnGroup(&fd);
    if (child == 0)
        endWithWork(work, false);
    if (child < 0)
        return false;
    readToEnd(fd, output);
    close(fd);
    waitForChild(child);
    return true;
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

// Starts program (a path) with argv in folder (null: here), standard input
// /dev/null, standard output and error outputFd, its signals at their
// defaults; in a process group of its own when ownGroup is set, otherwise
// in the caller's (so that stopping the caller's group stops it too).  The
// program is killed when the caller dies, even by SIGKILL.  Returns the
// pid, or -1 with errno set.  Fork and exec rather than posix_spawn: only a
// fork can tie the program's life to this process's (PR_SET_PDEATHSIG),
// which exec keeps.
static pid_t startProgram(const char *program, char *const argv[],
                          const char *folder, int outputFd, bool ownGroup)
{
    const pid_t parent = getpid();
    int report[2];
    const pid_t child = forkWithPipe(report);
    if (child < 0)
        return -1;
    if (child == 0) {
        close(report[0]);
        execProgram(program, argv, folder, outputFd, ownGroup, parent,
                    report[1]);
    }
    close(report[1]);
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

// The milliseconds a wait may last before deadline (0: none), at most a
// second, so that a child's end that no signal tells is seen soon too.
static int waitSlice(double deadline)
{
    if (deadline <= 0)
        return -1;
    const double left = deadline - monotonicSeconds();
    return left <= 0 ? 0 : static_cast<int>(std::min(left, 1.0) * 1000) + 1;
}

static bool isPastDeadline(double deadline)
{
    return deadline > 0 && monotonicSeconds() >= deadline;
}

// Whether the child has ended, left unreaped.
static bool hasChildEnded(pid_t child)
{
    siginfo_t info;
    memset(&info, 0, sizeof info);
    return waitid(P_PID, static_cast<id_t>(child), &info,
                  WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
}

bool runProgram(const char *program, char *const argv[], const char *folder,
                bool ownGroup, int forwardTo, LineTail *tail, ChildEnd *end)
{
    bool timedOut = false;
    return runProgramWithin(program, argv, folder, ownGroup, forwardTo, tail,
                            end, 0, &timedOut);
}

bool runProgramWithin(const char *program, char *const argv[],
                      const char *folder, bool ownGroup, int forwardTo,
                      LineTail *tail, ChildEnd *end, double seconds,
                      bool *timedOut)
{
    *timedOut = false;
    clearLineTail(tail);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *end = {false, 127};
        feedLineTail(tail, strerror(errno), strlen(strerror(errno)));
        return true;
    }
    const double deadline = seconds > 0 ? monotonicSeconds() + seconds : 0;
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
    while (output.fd >= 0 && !(*timedOut = isPastDeadline(deadline))) {
        output.revents = 0;
        waitForEvents(&output, 1, waitSlice(deadline));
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
    // A program that closed its output may still run: its end is waited
    // for within the same time.
    while (deadline > 0 && !*timedOut && stopSignal() == 0 &&
           !hasChildEnded(child)) {
        waitForEvents(nullptr, 0, waitSlice(deadline));
        *timedOut = isPastDeadline(deadline);
    }
    if (stopSignal() != 0 || *timedOut) {
        kill(ownGroup ? -child : child, SIGKILL);
        *end = waitForChild(child);
        return stopSignal() == 0;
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

unsigned long long addressSpaceLimit()
{
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<unsigned long long>(limit.rlim_cur);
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
