// twoply_bench_measure DIR PROGRAM [ARGUMENT...]: runs PROGRAM in the
// working directory DIR, waits for it, and prints one line:
//
//   <wall seconds> <peak resident KiB> <exit status> <CPU seconds>
//
// The wall time runs from just before the process is started to just after
// it has ended (a monotonic clock); the peak and the CPU time (user and
// system) are the kernel's ru_maxrss and ru_utime + ru_stime of that
// process alone (wait4), so an encoder it starts and does not wait for is
// not counted.  The program's standard output goes to /dev/null; its
// standard error stays.
//
// twoply_bench_measure --tree DIR PROGRAM [ARGUMENT...] follows the whole
// tree instead, for programs that run others (twoply-book, a shell loop):
//
//   <wall seconds> <peak total resident KiB> <exit status> <CPU seconds>
//   <peak single process KiB>
//
// Every 5 ms it adds up the resident memory of every process descended from
// this one (it adopts orphans, so a process whose parent has ended still
// counts); the total is sampled, so a peak shorter than that can be missed.
// The CPU time is that of every process of the tree.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) +
           static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Process {
    pid_t parent;
    long residentKiB;
};

// ppid from /proc/PID/stat (after the command's closing parenthesis) and
// the resident set from /proc/PID/statm.
bool readProcess(pid_t pid, Process *process)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE *stat = fopen(path, "r");
    if (stat == nullptr)
        return false;
    char text[1024];
    const size_t length = fread(text, 1, sizeof text - 1, stat);
    fclose(stat);
    text[length] = '\0';
    const char *close = strrchr(text, ')');
    int parent = 0;
    if (close == nullptr || sscanf(close + 2, "%*c %d", &parent) != 1)
        return false;
    snprintf(path, sizeof path, "/proc/%d/statm", pid);
    FILE *statm = fopen(path, "r");
    if (statm == nullptr)
        return false;
    long size = 0, resident = 0;
    const bool read = fscanf(statm, "%ld %ld", &size, &resident) == 2;
    fclose(statm);
    process->parent = parent;
    process->residentKiB = resident * (sysconf(_SC_PAGESIZE) / 1024);
    return read;
}

// The resident memory of this process's descendants: total and largest.
void sampleTree(long *total, long *largest)
{
    std::map<pid_t, Process> processes;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return;
    while (const dirent *entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        Process process;
        if (pid > 0 && readProcess(pid, &process))
            processes[pid] = process;
    }
    closedir(proc);
    const pid_t self = getpid();
    *total = 0;
    *largest = 0;
    for (const auto &each : processes) {
        pid_t ancestor = each.second.parent;
        for (int depth = 0; depth < 64 && ancestor > 1 && ancestor != self;
             ++depth) {
            auto found = processes.find(ancestor);
            ancestor = found == processes.end() ? 0 : found->second.parent;
        }
        if (ancestor != self)
            continue;
        *total += each.second.residentKiB;
        if (each.second.residentKiB > *largest)
            *largest = each.second.residentKiB;
    }
}

double cpuSeconds(const rusage &usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec +
                               usage.ru_stime.tv_usec) *
               1e-6;
}

int exitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Samples the tree until the child and every orphan it left have ended.
void followTree(pid_t child, double start)
{
    long peakTotal = 0, peakSingle = 0;
    int code = -1;
    for (;;) {
        long total = 0, largest = 0;
        sampleTree(&total, &largest);
        if (total > peakTotal)
            peakTotal = total;
        if (largest > peakSingle)
            peakSingle = largest;
        int status = 0;
        pid_t ended;
        while ((ended = waitpid(-1, &status, WNOHANG)) > 0)
            if (ended == child)
                code = exitCode(status);
        if (code >= 0 && ended < 0)
            break;
        usleep(5000);
    }
    const double wall = now() - start;
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    printf("%.4f %ld %d %.4f %ld\n", wall, peakTotal, code, cpuSeconds(usage),
           peakSingle);
}

} // namespace

int main(int argc, char **argv)
{
    const bool tree = argc > 1 && strcmp(argv[1], "--tree") == 0;
    if (tree) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: twoply_bench_measure [--tree] DIR PROGRAM "
                        "[ARGUMENT...]\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        fprintf(stderr, "twoply_bench_measure: %s: %s\n", argv[1],
                strerror(errno));
        return 2;
    }
    if (tree)
        prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    const double start = now();
    pid_t child;
    const int error =
        posix_spawn(&child, argv[2], &actions, nullptr, argv + 2, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        fprintf(stderr, "twoply_bench_measure: %s: %s\n", argv[2],
                strerror(error));
        return 2;
    }
    if (tree) {
        followTree(child, start);
        return 0;
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) {
            perror("twoply_bench_measure: wait4");
            return 2;
        }
    const double wall = now() - start;
    printf("%.4f %ld %d %.4f\n", wall, usage.ru_maxrss, exitCode(status),
           cpuSeconds(usage));
    return 0;
}
