// Runs the built twoply binary in a fresh working directory, as a user at a
// console would, records what it printed and how it ended, and checks what
// the run left behind.
#ifndef TWOPLY_TESTS_SUPPORT_TOOL_RUN_H
#define TWOPLY_TESTS_SUPPORT_TOOL_RUN_H

#include <FreeImage.h>

#include <initializer_list>
#include <string>
#include <vector>

// A fresh temporary directory, removed with everything in it at the end.
struct WorkDir {
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;
    std::string path;
    std::string file(const std::string &name) const;
};

// Writes an executable shell script dir/name.  The default body is a fake
// encoder: it writes its working directory to "encoder-cwd.txt" and its
// arguments, one a line and argv[0] first, to "encoder-args.txt".
void writeFakeEncoder(const WorkDir &dir,
                      const std::string &name = "csepdjvu.exe",
                      const std::string &extraBody = "");
// The lines of encoder-args.txt, or an empty list when the fake encoder
// never ran.
std::vector<std::string> encoderArguments(const WorkDir &dir);

// Links dir/csepdjvu.exe to the real encoder on the search path; false when
// it is not installed.
bool linkRealEncoder(const WorkDir &dir);

// page.png, a 25 x 13 1-bit foreground, and back.png, a 24-bit background
// of half its size rounded up: a size the encoder takes as it is, so runs
// without a factor go through, and one that differs from what any factor
// above 2 makes of it, so the background's size in output.sep shows the
// factor used.
constexpr unsigned usualPageWidth = 25;
constexpr unsigned usualPageHeight = 13;
constexpr unsigned usualBackWidth = 13;
constexpr unsigned usualBackHeight = 7;
FIBITMAP *drawUsualPage();
FIBITMAP *drawUsualBackground();
void writeUsualInputs(const WorkDir &dir);

struct ToolRun {
    int status = -1; // exit status, or 128 + signal
    bool signaled = false;
    std::string out; // standard output
    std::string err; // standard error
};

// Runs twoply with args in dir.  Standard output and error are pipes read
// to their end, so the call returns only when twoply and every process that
// inherited them (the encoder it started) have finished with them.
ToolRun runTool(const WorkDir &dir, const std::vector<std::string> &args);

// runTool with prepare(context) called in the child, in dir, just before
// twoply starts: to drop rights, set limits or an alarm.  When it returns
// false the child ends with childPreparationFailed instead.
using ChildPreparation = bool (*)(const void *context);
constexpr int childPreparationFailed = 125;
ToolRun runToolPrepared(const WorkDir &dir,
                        const std::vector<std::string> &args,
                        ChildPreparation prepare, const void *context);

// A preparation: no file the child writes may grow past the bytes context
// points to (an unsigned long long), as on a disk with no room left; the
// write past it fails with EFBIG instead of ending the child by SIGXFSZ.
bool limitFileBytes(const void *bytes);

// Runs another command the same way: program is a path, or a name looked
// up on the search path; argv[0] is program itself.
ToolRun runCommand(const WorkDir &dir, const std::string &program,
                   const std::vector<std::string> &args);
ToolRun runCommandPrepared(const WorkDir &dir, const std::string &program,
                           const std::vector<std::string> &args,
                           ChildPreparation prepare, const void *context);

// twoply-book run in dir through env, the settings (NAME=value, such as a
// search path with fake programs first) added to its environment.
ToolRun runBook(const WorkDir &dir, const std::vector<std::string> &args,
                const std::vector<std::string> &settings = {});

// The setting of the search path (PATH=...) with folder first: for fake
// programs in it.
std::string searchPathFirst(const std::string &folder);
// A fake program: the shell script dir/bin/name; returns that folder, to
// be put first on the search path.
std::string fakeProgram(const WorkDir &dir, const std::string &name,
                        const std::string &body);

// In a child about to start the tool: a large allocation past megabytes
// fails instead of going through.  The limit is RLIMIT_AS, on the whole
// address space, normally; under AddressSanitizer, whose terabytes of
// shadow memory rule RLIMIT_AS out, the allocator's own limit on one
// allocation, which fails the same large allocations.
void limitMemory(unsigned long megabytes);
// Appends more (":name=value" entries) to ASAN_OPTIONS, for every program
// started from this process afterwards.
void addSanitizerOptions(const std::string &more);
// Only the allocator's limit, through ASAN_OPTIONS, for every program
// started from this process afterwards: true under AddressSanitizer; false,
// with nothing done, elsewhere, where RLIMIT_AS has to serve.
bool limitSanitizerAllocations(unsigned long megabytes);

// The line with which the tool gives up on an image file it cannot load.
std::string notFound(const std::string &name);
std::string notIdentified(const std::string &name);
std::string notReadable(const std::string &name);
// A file read with part of its data missing or damaged.
std::string dataMissingLine(const std::string &name);
std::string dataDamagedLine(const std::string &name);
// The crash report's line while a file is read.
std::string crashLine(const std::string &name);

// Whether the fake encoder was started.
bool encoderRan(const WorkDir &dir);
// A run that stopped before starting the encoder leaves no trace behind.
void expectNothingWritten(const WorkDir &dir);
// The line that must end standard output, after whatever the image library
// may have printed first.
void expectOutputEndsWith(const ToolRun &run, const std::string &line);
// A run that gave up on an image file with status 1 and nothing written;
// message is the tool's line about the file: for one that is there, the
// library may have printed what it found wrong first.
void expectRefusedLoad(const WorkDir &dir, const ToolRun &run,
                       const std::string &message);

// The unprivileged user of Debian's base system, nobody:nogroup.
constexpr unsigned unprivilegedUser = 65534;
constexpr unsigned unprivilegedGroup = 65534;
// In a child: gives up root's rights for good (true when there were none).
bool dropToUnprivileged();
// The path of an executable name on the search path, or an empty string:
// how the tests find the DjVu tools they run themselves.
std::string findTool(const std::string &name);
// The first of programs that is not on the search path, or null when all
// are.
const char *missingProgram(std::initializer_list<const char *> programs);

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);
bool pathExists(const std::string &path);
// The entries of a folder, sorted, hidden ones included; none when it
// cannot be read.
std::vector<std::string> entriesOf(const std::string &folder);

#endif
