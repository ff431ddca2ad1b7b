// One run of a DjVuLibre tool (djvm, djvused) in the book's private
// folder, and the reason it failed.
#ifndef TWOPLY_BOOK_JOIN_DJVU_TOOL_H
#define TWOPLY_BOOK_JOIN_DJVU_TOOL_H

#include <cstddef>
#include <string>
#include <vector>

// How a step run by a tool ended.  A stop signal is no failure of the
// step: the run reports it once, as it stops.
enum StepEnd {
    stepDone,
    stepFailed,  // why holds what went wrong
    stepStopped, // a stop signal came first; why is left as it was
};

// The seconds a DjVu tool of the join may run on files of that many bytes,
// for a --page-timeout of pageTimeout seconds; 0 (no limit) with none.
double joinToolSeconds(int pageTimeout, long long bytes);

// Runs program with argv (argv[0] its name) in folder, its output kept only
// for a failure.  Done when it ended with status 0 and, where made names a
// file of folder, that file is there and not empty.  Otherwise failed with
// why ("NAME ended with HOW: the message of its error block", no newline,
// or "NAME stopped after N s" past seconds, 0 for no limit), or stopped
// when a stop signal came first.
StepEnd runDjvuToolWithin(const std::string &program, char *const argv[],
                          const std::string &folder, const std::string &made,
                          double seconds, std::string *why);

// Runs joiner (djvm) -c joined files... in folder, as runDjvuToolWithin
// runs a tool, within joinToolSeconds of the files' bytes.
StepEnd runJoinCommandWithin(const std::string &joiner,
                             const std::string &joined,
                             const std::vector<std::string> &files,
                             const std::string &folder, int pageTimeout,
                             std::string *why);

#endif
