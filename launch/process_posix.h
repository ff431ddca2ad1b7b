// Processes and files for twoply-book: starting programs and page workers,
// waiting for them, stopping them, and the file-system tests the book needs.
// Every child is started in a process group of its own, so that stopping a
// page stops everything it started; the book's process adopts orphans
// (a child subreaper), so that everything it started is waited for.
#ifndef TWOPLY_LAUNCH_PROCESS_POSIX_H
#define TWOPLY_LAUNCH_PROCESS_POSIX_H

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// ---- how a child ended ------------------------------------------------------

struct ChildEnd {
    bool signaled; // killed by a signal (then code is the signal)
    int code;      // exit status, or the signal
};

// "status 3" or "signal 11 (Segmentation fault)", for messages.
void describeChildEnd(const ChildEnd &end, char *text, size_t size);

// ---- the last line of a child's output --------------------------------------

// Keeps the last non-empty line of a stream of text, whether or not it ends
// in a newline; longer lines keep their first lineTailSize - 1 bytes.
// DjVuLibre's tools end with an error block whose first line holds the
// message ("*** [1-11711] Failed to open ...") and whose last lines are
// where it was raised; that message is kept too.
constexpr size_t lineTailSize = 400;
struct LineTail {
    char last[lineTailSize];
    char current[lineTailSize];
    char message[lineTailSize]; // of the last error block, or ""
    size_t lastLength;
    size_t currentLength;
    bool inErrorBlock;
};
void clearLineTail(LineTail *tail);
void feedLineTail(LineTail *tail, const char *bytes, size_t count);
// The last non-empty line, without its newline ("" when there was none).
const char *lastLine(LineTail *tail);
// What says why a program failed: the message of its last error block
// when it wrote one, otherwise its last line.
const char *failureLine(LineTail *tail);

// ---- signals ----------------------------------------------------------------

// Blocks SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGCHLD outside
// waitForEvents and ignores SIGPIPE, so that a stop request is seen only
// where it can be acted on; a stop signal ignored when this process started
// stays ignored.  Also makes this process the reaper of its orphaned
// descendants.
void prepareBookSignals();
// Waits until one of fds is readable, a child changes state, a stop signal
// arrives or timeoutMs pass (-1: no limit).  fds with fd < 0 are skipped.
struct pollfd;
void waitForEvents(pollfd *fds, size_t count, int timeoutMs);
// The stop signal received so far (SIGINT, SIGTERM, SIGHUP or SIGQUIT), or
// 0.
int stopSignal();

// ---- children ---------------------------------------------------------------

// Forks a child in a process group of its own, its signals back to their
// defaults, its standard input /dev/null and its standard output and error
// the write end of a new pipe whose read end (non-blocking) is *output.
// Returns the child's pid in the parent, 0 in the child, -1 on failure.
pid_t forkInOwnGroup(int *output);

// Forks a helper of this process: in its process group, with its output,
// so that whatever stops this process stops the helper too, and killed
// when this process dies, however it dies.  Returns as fork does.
pid_t forkHelper();
// Waits for a child of this process to end.
ChildEnd waitForChild(pid_t child);

// Starts program (a path) with argv in folder (null: here), standard input
// /dev/null, standard output and error outputFd, its signals at their
// defaults; in a process group of its own when ownGroup is set, otherwise
// in the caller's (so that stopping the caller's group stops it too).  The
// program is killed when the caller dies, even by SIGKILL.  Returns the
// pid, or -1 with errno set.
pid_t startProgram(const char *program, char *const argv[], const char *folder,
                   int outputFd, bool ownGroup);

// The bytes of arguments a program started from here may get: the
// system's limit less this process's environment, every string counted
// as argumentBytes counts it.
size_t argumentRoom();
inline size_t argumentBytes(const std::string &argument)
{
    return argument.size() + 1 + sizeof(char *); // terminator and pointer
}

// Runs program (startProgram) to its end with its output forwarded to
// forwardTo (-1: nowhere) and its last line kept in *tail; a program
// that cannot be started ends with status 127 and the reason as its line.
// In a process that called prepareBookSignals, a stop signal kills the
// program and returns false at once; otherwise returns true and how it
// ended.
bool runProgram(const char *program, char *const argv[], const char *folder,
                bool ownGroup, int forwardTo, LineTail *tail, ChildEnd *end);

// The next child that has ended, without waiting: true with its pid and how
// it ended.  Its process group is killed before it is reaped, so that
// nothing it started outlives it (its id cannot be reused until then).
bool reapEndedChild(pid_t *pid, ChildEnd *end);
// Kills the process group of a child not yet reaped.
void killChildGroup(pid_t child);
// Waits for every remaining child, orphans adopted from the page workers
// included.
void reapAllChildren();

// Monotonic seconds, for the deadlines of children.
double monotonicSeconds();

// Opens /dev/null on whichever of the standard streams is closed, so that
// no pipe made later takes their numbers (a child's output dup'ed onto
// them would then close itself).
void openClosedStandardStreams();

// Programs started afterwards read file names as UTF-8, whatever the
// locale this process was started in: DjVuLibre's tools cannot open names
// their locale cannot decode.
void startProgramsInUtf8();

// Reads what is available on a non-blocking descriptor into tail; false at
// the end of the stream (or an error), when the descriptor can be closed.
bool drainOutput(int fd, LineTail *tail);

// Reads a blocking or non-blocking descriptor to its end into *text,
// waiting as needed; false on a read error.
bool readToEnd(int fd, std::string *text);

// ---- files and folders ------------------------------------------------------

// The absolute path of program on the search path, or false.
bool findOnSearchPath(const char *program, std::string *path);
bool isFolder(const std::string &path);
bool isRegularFile(const std::string &path);
// The names of the regular files (symbolic links to them included) of a
// folder that do not start with '.', in no particular order, and of the
// symbolic links that lead nowhere (dangling, or in a loop), which the
// caller must not drop in silence; false with errno set when the folder
// cannot be read.
bool listRegularFiles(const std::string &folder,
                      std::vector<std::string> *names);

// What a name is, the name itself, symbolic links not followed.
enum EntryKind {
    entryAbsent,
    entryRegular,
    entryFolder,
    entryLink,
    entryOther, // a device, a FIFO, a socket
};
EntryKind entryKindOf(const std::string &path);

// A file by its identity: links and other spellings of it are the same.
struct FileIdentity {
    unsigned long long device;
    unsigned long long inode;
    bool known; // false: the name leads to nothing
};
// The file a name leads to (symbolic links followed), or the name itself
// (not followed).
FileIdentity identityOf(const std::string &path);
FileIdentity entryIdentityOf(const std::string &path);
inline bool sameFile(const FileIdentity &a, const FileIdentity &b)
{
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}
// Whether the file starts with the bytes magic..magic+length.
bool fileStartsWith(const std::string &path, const char *magic, size_t length);
// Why a name cannot be opened (its errno), 0 when it can be looked up.
int lookupError(const std::string &path);

// The read, write and execute bits of a file for its owner, group and
// others (symbolic links not followed), or -1.
int permissionBits(const std::string &path);
bool setPermissionBits(const std::string &path, int bits);
// Size of a file in bytes, or -1.
long long fileSize(const std::string &path);
// Creates a private folder parent/.prefixXXXXXX; false with errno set.
bool makePrivateFolder(const std::string &parent, const char *prefix,
                       std::string *path);
// Whether two paths name one file (the same device and inode); false when
// either cannot be looked at.
bool sameFile(const std::string &a, const std::string &b);
// Copies the bytes of the regular file from into a new file to (mode
// 0600, never one already there); false with errno set, nothing left at
// to.
bool copyFile(const std::string &from, const std::string &to);
// Removes a folder and everything in it, symbolic links not followed.
void removeTree(const std::string &path);
// Starts a keeper of folder: a process that removes it (removeTree) once
// this process and its forks have ended without dismissing the keeper,
// however they ended, SIGKILL included.  The keeper is no child of this
// process (waiting for every child does not wait for it) and stops no
// signal meant for this process.  Returns the handle to dismiss it with,
// or -1 when none could be started.
int startFolderKeeper(const std::string &folder);
// This process has removed the folder itself: the keeper ends, doing
// nothing.
void dismissFolderKeeper(int keeper);
// The working directory, or an empty string with errno saying why.
std::string workingFolder();
// The processors this process may run on.
int usableProcessors();
// The memory the system can give new work without swapping (MemAvailable
// of /proc/meminfo), in bytes; -1 when it does not say.
long long availableMemory();
bool isTerminal(int fd);

#endif
