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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

static double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) +
           static_cast<double>(t.tv_nsec) * 1e-9;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr,
                "usage: twoply_bench_measure DIR PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        fprintf(stderr, "twoply_bench_measure: %s: %s\n", argv[1],
                strerror(errno));
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    const double start = now();
    pid_t child;
    const int error =
        posix_spawn(&child, argv[2], &actions, nullptr, argv + 2, environ);
    if (error != 0) {
        fprintf(stderr, "twoply_bench_measure: %s: %s\n", argv[2],
                strerror(error));
        return 2;
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) {
            perror("twoply_bench_measure: wait4");
            return 2;
        }
    const double wall = now() - start;
    posix_spawn_file_actions_destroy(&actions);

    const int code =
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double cpu =
        static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) *
            1e-6;
    printf("%.4f %ld %d %.4f\n", wall, usage.ru_maxrss, code, cpu);
    return 0;
}
