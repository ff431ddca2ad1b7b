/*
 * Starts a program in a temporary directory, captures both of its output streams, and supplies the
 * inputs, fake programs and expectations for judging the run. The run functions lead to runIn,
 * which forks and execs the child, collects its output through drainPipes and turns the wait
 * status into a ToolRun. The working directory carries state between steps: the fake encoder's
 * script leaves record files there, which encoderArguments and encoderRan look for afterwards.
 * Resource limits and environment changes stay with the process that makes them, so those meant
 * for one run belong in a ChildPreparation.
 */
#include "support/tool_run.h"

#include "support/test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

WorkDir::WorkDir()
{
    const char *base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr ? base : "/tmp") + "/twoply-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy. If it fails,
    // path stays empty, which the destructor takes as nothing to remove.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr)
        path = name.data();
}

WorkDir::~WorkDir()
{
    if (path.empty())
        return;
    // Restore rights a test took away, so that everything can be removed.
    const std::string command =
        "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", path.c_str());
}

std::string WorkDir::file(const std::string &name) const
{
    return path + "/" + name;
}

void writeFakeEncoder(const WorkDir &dir, const std::string &name,
                      const std::string &extraBody)
{
    const std::string script = dir.file(name);
    std::ofstream out(script);
    // Each record is written under a .part name and then renamed, so a reader finds a whole file
    // or none. extraBody comes last: even if it exits with an error, both records are already in
    // place.
    out << "#!/bin/sh\n"
           "pwd > encoder-cwd.txt.part && mv encoder-cwd.txt.part "
           "encoder-cwd.txt\n"
           "printf '%s\\n' \"$0\" \"$@\" > encoder-args.txt.part\n"
           "mv encoder-args.txt.part encoder-args.txt\n"
        << extraBody;
    out.close();
    chmod(script.c_str(), 0755);
}

std::vector<std::string> encoderArguments(const WorkDir &dir)
{
    std::vector<std::string> lines;
    std::ifstream in(dir.file("encoder-args.txt"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool linkRealEncoder(const WorkDir &dir)
{
    // The result is also false when csepdjvu.exe already exists in dir, because symlink does not
    // replace an entry.
    const std::string encoder = findTool("csepdjvu");
    return !encoder.empty() &&
           symlink(encoder.c_str(), dir.file("csepdjvu.exe").c_str()) == 0;
}

FIBITMAP *drawUsualPage()
{
    FIBITMAP *image = newBitonal(usualPageWidth, usualPageHeight, true);
    for (unsigned y = 0; y < usualPageHeight; ++y)
        for (unsigned x = 0; x < usualPageWidth; ++x)
            setBit(image, x, y, (x * y + x) % 7 == 0);
    return image;
}

FIBITMAP *drawUsualBackground()
{
    FIBITMAP *image = newColor(usualBackWidth, usualBackHeight);
    for (unsigned y = 0; y < usualBackHeight; ++y)
        for (unsigned x = 0; x < usualBackWidth; ++x)
            setColor(image, x, y, static_cast<BYTE>(x * 6),
                     static_cast<BYTE>(y * 8), 90);
    return image;
}

void writeUsualInputs(const WorkDir &dir)
{
    Image page(drawUsualPage());
    Image back(drawUsualBackground());
    // A failed ASSERT returns from this function only; the calling test goes on unless it checks
    // for the failure itself.
    ASSERT_FALSE(saveImage(page.get(), dir.path, "page.png", FIF_PNG).empty());
    ASSERT_FALSE(saveImage(back.get(), dir.path, "back.png", FIF_PNG).empty());
}

// Waits on both pipes at once: reading one to its end first could hang, with the child blocked on
// writing to the other, full one. Closes each descriptor at its end of file.
static void drainPipes(int outFd, int errFd, ToolRun *run)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string *sinks[2] = {&run->out, &run->err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a hang-up without data then gives 0
            // bytes, which closes that pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished pipe no longer wakes the loop
                // while the other is still open.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Shared by the run functions; searchPath chooses execvp over execv. When the pipes cannot be
// made, the returned run keeps its status of -1.
static ToolRun runIn(const WorkDir &dir, const char *file, bool searchPath,
                     const char *name, const std::vector<std::string> &args,
                     ChildPreparation prepare = nullptr,
                     const void *context = nullptr)
{
    ToolRun run;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return run;
    // The entries point into name and args, which must stay alive and unchanged until the exec;
    // the closing null marks the end of the list.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(name));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        // Reading standard input gives end of file at once, so a program that asks for input
        // cannot wait on the test's terminal.
        const int nullIn = open("/dev/null", O_RDONLY);
        dup2(nullIn, 0);
        // From here on, a relative file containing a slash is resolved against the working
        // directory, not the folder the tests were started in.
        if (chdir(dir.path.c_str()) != 0)
            _exit(126);
        // Preparation comes after the redirections and chdir, so dropped rights or tight limits
        // cannot hinder those. The child leaves by _exit, which neither flushes stdio buffers
        // copied from the parent nor runs its exit handlers.
        if (prepare != nullptr && !prepare(context))
            _exit(childPreparationFailed);
        if (searchPath)
            execvp(file, argv.data());
        else
            execv(file, argv.data());
        _exit(127);
    }
    // The parent has to give up its own write ends, or the pipes would never reach end of file and
    // drainPipes would not return.
    close(outPipe[1]);
    close(errPipe[1]);
    // Draining comes before waitpid because a child with more output than a pipe holds cannot exit
    // until someone reads it.
    drainPipes(outPipe[0], errPipe[0], &run);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signaled = true;
        // A child killed by SIGKILL (9) gives 137, as in a shell; signaled tells it apart from a
        // program that exits with 137 itself.
        run.status = 128 + WTERMSIG(status);
    }
    return run;
}

ToolRun runTool(const WorkDir &dir, const std::vector<std::string> &args)
{
    return runIn(dir, TWOPLY_BINARY, false, "twoply", args);
}

ToolRun runToolPrepared(const WorkDir &dir,
                        const std::vector<std::string> &args,
                        ChildPreparation prepare, const void *context)
{
    return runIn(dir, TWOPLY_BINARY, false, "twoply", args, prepare, context);
}

ToolRun runCommand(const WorkDir &dir, const std::string &program,
                   const std::vector<std::string> &args)
{
    return runIn(dir, program.c_str(), true, program.c_str(), args);
}

ToolRun runCommandPrepared(const WorkDir &dir, const std::string &program,
                           const std::vector<std::string> &args,
                           ChildPreparation prepare, const void *context)
{
    return runIn(dir, program.c_str(), true, program.c_str(), args, prepare,
                 context);
}

ToolRun runBook(const WorkDir &dir, const std::vector<std::string> &args,
                const std::vector<std::string> &settings)
{
    // env takes leading NAME=value words as settings and the first other word as the program, so
    // the settings must precede the binary and args follow it.
    std::vector<std::string> command = settings;
    command.push_back(TWOPLY_BOOK_BINARY);
    command.insert(command.end(), args.begin(), args.end());
    return runCommand(dir, "env", command);
}

void addSanitizerOptions(const std::string &more)
{
    const char *given = getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(given != nullptr ? given : "") + more;
    setenv("ASAN_OPTIONS", options.c_str(), 1);
}

bool limitSanitizerAllocations(unsigned long megabytes)
{
#if defined(__SANITIZE_ADDRESS__)
    // The check above concerns how the tests themselves were built. With
    // allocator_may_return_null=1, an allocation over the limit returns null instead of ending the
    // program with a report.
    addSanitizerOptions(":allocator_may_return_null=1:max_allocation_size_mb=" +
                        std::to_string(megabytes));
    return true;
#else
    static_cast<void>(megabytes);
    return false;
#endif
}

std::string searchPathFirst(const std::string &folder)
{
    return "PATH=" + folder + ":" + getenv("PATH");
}

std::string fakeProgram(const WorkDir &dir, const std::string &name,
                        const std::string &body)
{
    // The result is ignored so that several fake programs can share one bin folder: a second call
    // finds it there and just adds its script.
    mkdir(dir.file("bin").c_str(), 0755);
    const std::string script = dir.file("bin/" + name);
    writeFile(script, "#!/bin/sh\n" + body);
    chmod(script.c_str(), 0755);
    return dir.file("bin");
}

void limitMemory(unsigned long megabytes)
{
    if (limitSanitizerAllocations(megabytes))
        return;
    // Shifting by 20 turns megabytes into bytes: 512 becomes 536870912. The hard limit is set as
    // well, so an unprivileged process cannot raise it again.
    const rlimit limit = {megabytes << 20, megabytes << 20};
    setrlimit(RLIMIT_AS, &limit);
}

// These message builders include the final newline, since expectOutputEndsWith compares the end of
// the output exactly.
std::string notFound(const std::string &name)
{
    return "File \"" + name + "\" not found.\n";
}

std::string notIdentified(const std::string &name)
{
    return "File \"" + name +
           "\" is not an image the image library can identify.\n";
}

std::string notReadable(const std::string &name)
{
    return "File \"" + name +
           "\" could not be read: it is damaged, or of a kind the image "
           "library cannot read.\n";
}

std::string dataMissingLine(const std::string &name)
{
    return "File \"" + name +
           "\" could not be read whole: part of its data is missing.\n";
}

std::string dataDamagedLine(const std::string &name)
{
    return "File \"" + name +
           "\" could not be read whole: part of its data is damaged.\n";
}

std::string crashLine(const std::string &name)
{
    return "File \"" + name + "\": the image library crashed reading it.\n";
}

bool encoderRan(const WorkDir &dir)
{
    return pathExists(dir.file("encoder-args.txt"));
}

void expectNothingWritten(const WorkDir &dir)
{
    EXPECT_FALSE(pathExists(dir.file("output.sep")));
    // Even an encoder started without arguments records its own name as the first line, so an
    // empty list means no record was left.
    EXPECT_TRUE(encoderArguments(dir).empty());
}

void expectOutputEndsWith(const ToolRun &run, const std::string &line)
{
    // Has to stop here when the output is shorter than line: the unsigned subtraction below would
    // wrap, and substr would throw.
    ASSERT_GE(run.out.size(), line.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - line.size()), line);
}

void expectRefusedLoad(const WorkDir &dir, const ToolRun &run,
                       const std::string &message)
{
    EXPECT_EQ(run.status, 1);
    expectOutputEndsWith(run, message);
    expectNothingWritten(dir);
}

bool dropToUnprivileged()
{
    if (geteuid() != 0)
        return true;
    // The order matters: setgroups and setgid need root's rights, so setuid comes after them. The
    // last setuid(0) must fail, which proves that the rights cannot be regained.
    return setgroups(0, nullptr) == 0 && setgid(unprivilegedGroup) == 0 &&
           setuid(unprivilegedUser) == 0 && setuid(0) != 0;
}

std::string findTool(const std::string &name)
{
    const char *path = getenv("PATH");
    std::istringstream places(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string place; std::getline(places, place, ':');) {
        // An empty entry in the search path stands for the current directory, so it gives
        // "./name".
        const std::string candidate =
            (place.empty() ? std::string(".") : place) + "/" + name;
        struct stat info;
        // Folders usually pass the X_OK test too, hence the check for a regular file. stat follows
        // links, so a link to a program counts.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

const char *missingProgram(std::initializer_list<const char *> programs)
{
    for (const char *program : programs)
        if (findTool(program).empty())
            return program;
    return nullptr;
}

// A file that cannot be opened gives an empty string, the same as an empty file; pathExists tells
// them apart.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<std::string> entriesOf(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *directory = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(directory))
            if (strcmp(entry->d_name, ".") != 0 &&
                strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(directory);
    }
    // readdir gives entries in no set order; sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

bool pathExists(const std::string &path)
{
    struct stat info;
    // lstat does not follow links, so a dangling link left by a run still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

bool limitFileBytes(const void *bytes)
{
    const rlim_t most = *static_cast<const unsigned long long *>(bytes);
    const struct rlimit limit = {most, most};
    // Both the ignored signal and the limit survive exec, so they still hold in the program
    // started afterwards.
    return signal(SIGXFSZ, SIG_IGN) != SIG_ERR &&
           setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
