/*
 * Runs a DjVuLibre program through runProgram and turns its end into success, a stop or a one-line
 * reason. runJoinCommand only builds the djvm argument list and hands it to runDjvuTool.
 */
#include "book/djvu_tool.h"
#include "launch/files.h"
#include "launch/processes.h"

#include <cstdio>

bool runDjvuTool(const std::string &program, char *const argv[],
                 const std::string &folder, const std::string &made,
                 bool *stopped, char *why, size_t whySize)
{
    LineTail tail;
    ChildEnd end;
    *stopped = !runProgram(program.c_str(), argv, folder.c_str(), true, -1,
                           &tail, &end);
    // why is not filled in here, so callers look at *stopped before using it.
    if (*stopped)
        return false;
    if (!end.signaled && end.code == 0 &&
        (made.empty() || fileSize(folder + "/" + made) > 0))
        return true;
    char how[64];
    describeChildEnd(end, how, sizeof how);
    snprintf(why, whySize, "%s ended with %s: %s", argv[0], how,
             failureLine(&tail));
    return false;
}

bool runJoinCommand(const std::string &joiner, const std::string &joined,
                    const std::vector<std::string> &files,
                    const std::string &folder, bool *stopped, char *why,
                    size_t whySize)
{
    std::vector<char *> argv;
    // argv takes pointers to writable characters, hence local arrays rather than literals.
    char name[] = "djvm";
    char create[] = "-c";
    argv.push_back(name);
    argv.push_back(create);
    argv.push_back(const_cast<char *>(joined.c_str()));
    for (const std::string &file : files)
        argv.push_back(const_cast<char *>(file.c_str()));
    argv.push_back(nullptr);
    // Passing joined as the file made turns a missing or empty result into a failure, even with
    // status 0.
    return runDjvuTool(joiner, argv.data(), folder, joined, stopped, why,
                       whySize);
}
