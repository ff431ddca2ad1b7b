/*
 * Runs a DjVuLibre tool as a child process under a time limit that grows with its input, and turns
 * the way it ended into done, failed with a reason, or stopped.
 */
#include "book/join/djvu_tool.h"
#include "book/book_limits.h"
#include "book/contract.h"
#include "launch/files.h"
#include "launch/processes.h"

double joinToolSeconds(int pageTimeout, long long bytes)
{
    if (pageTimeout <= 0)
        return 0;
    // A negative byte count adds nothing, so the limit is at least pageTimeout.
    return pageTimeout +
           static_cast<double>(bytes > 0 ? bytes : 0) / joinToolBytesPerSecond;
}

StepEnd runDjvuToolWithin(const std::string &program, char *const argv[],
                          const std::string &folder, const std::string &made,
                          double seconds, std::string *why)
{
    LineTail tail;
    ChildEnd end;
    bool timedOut = false;
    if (!runProgramWithin(program.c_str(), argv, folder.c_str(), true, -1,
                          &tail, &end, seconds, &timedOut))
        return stepStopped;
    // Tested before the exit status, so that a run past its limit is reported as such, whatever
    // end holds.
    if (timedOut) {
        *why = worded(joinToolStopped, argv[0], seconds);
        return stepFailed;
    }
    if (!end.signaled && end.code == 0 &&
        (made.empty() || fileSize(folder + "/" + made) > 0))
        return stepDone;
    char how[64];
    describeChildEnd(end, how, sizeof how);
    *why = worded(joinToolEnded, argv[0], how, failureLine(&tail));
    return stepFailed;
}

StepEnd runJoinCommandWithin(const std::string &joiner,
                             const std::string &joined,
                             const std::vector<std::string> &files,
                             const std::string &folder, int pageTimeout,
                             std::string *why)
{
    // These pointers borrow from the local arrays, joined and files, which all outlive the run
    // below.
    std::vector<char *> argv;
    char name[] = "djvm";
    char create[] = "-c";
    argv.push_back(name);
    argv.push_back(create);
    argv.push_back(const_cast<char *>(joined.c_str()));
    long long bytes = 0;
    for (const std::string &file : files) {
        argv.push_back(const_cast<char *>(file.c_str()));
        // The tool gets bare names because it runs in folder; this process needs the folder in
        // front.
        bytes += fileSize(folder + "/" + file);
    }
    // The null ends the argument list, so it goes in after the last file.
    argv.push_back(nullptr);
    return runDjvuToolWithin(joiner, argv.data(), folder, joined,
                             joinToolSeconds(pageTimeout, bytes), why);
}
