// peak_memory LIMIT_MB PEAK_FILE PROGRAM [ARGUMENT...]: runs PROGRAM with
// an address-space limit of LIMIT_MB (none when 0), waits for it, writes its
// peak resident memory in KiB to PEAK_FILE and ends as it ended.  Standard
// input, output and error are the program's own.  A small process of its
// own starts the program, so the peak is the program's, not that of a
// large process it was forked from.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(
            stderr,
            "usage: peak_memory LIMIT_MB PEAK_FILE PROGRAM [ARGUMENT...]\n");
        return 125;
    }
    const unsigned long limitMb = strtoul(argv[1], nullptr, 10);
    const pid_t child = fork();
    if (child < 0) {
        perror("peak_memory: fork");
        return 125;
    }
    if (child == 0) {
        if (limitMb != 0) {
            const rlimit limit = {limitMb << 20, limitMb << 20};
            setrlimit(RLIMIT_AS, &limit);
        }
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) {
            perror("peak_memory: wait4");
            return 125;
        }
    FILE *peak = fopen(argv[2], "w");
    if (peak == nullptr || fprintf(peak, "%ld\n", usage.ru_maxrss) < 0 ||
        fclose(peak) != 0) {
        perror("peak_memory: cannot write the peak");
        return 125;
    }
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
