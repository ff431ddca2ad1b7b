// twoply-book started and watched from the outside: not waited for, so
// that a test can signal it, read its terminal or see what it leaves
// running.
#ifndef TWOPLY_TESTS_SUPPORT_BOOK_PROCESSES_H
#define TWOPLY_TESTS_SUPPORT_BOOK_PROCESSES_H

#include "support/tool_run.h"

#include <sys/types.h>

#include <string>
#include <vector>

// Where a started book's standard error goes: a pipe the test reads, a
// pseudo-terminal the test reads, or nowhere (/dev/null).
enum class BookErrors { pipe, terminal, nowhere };

struct StartedBook {
    pid_t pid = -1;
    int err = -1; // the test's end of the pipe or terminal; -1: nowhere
};

// twoply-book started in dir in a session of its own, with bin first on
// its search path.  A signal given as ignored is ignored when it starts,
// as nohup or a script's background job leave it.
StartedBook startBook(const WorkDir &dir, const std::vector<std::string> &args,
                      const std::string &bin, BookErrors errors,
                      int ignored = 0);
// Reads the book's standard error, if it has one, to its end into err and
// waits for the book: its exit status, or 128 + the signal that ended it.
int finishBook(const StartedBook &started, std::string *err = nullptr);

// Waits ten seconds at most for the file to appear.
bool waitForFile(const std::string &path);
// Waits three seconds at most for the process to be gone altogether.
bool waitUntilGone(pid_t pid);
// Whether the process has ended: gone, or a zombie no one has reaped yet.
bool hasEnded(pid_t pid);
// Waits three seconds at most for the process to end.
bool endsSoon(pid_t pid);

// The entries of the folder but those left out.
std::vector<std::string> entriesBut(const std::string &folder,
                                    const std::vector<std::string> &left);
// entriesBut, once they are those expected or three seconds have passed.
std::vector<std::string>
entriesSettled(const std::string &folder, const std::vector<std::string> &left,
               const std::vector<std::string> &expected);

// In a child, before twoply-book starts (runCommandPrepared): the stack
// limit of `ulimit -s 512`, which leaves a new program the least room for
// its arguments Linux gives (128 KiB), and two minutes to run.
bool smallStack(const void *);

#endif
