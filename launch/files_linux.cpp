/*
 * Wraps Linux file calls so that callers get a bool, a descriptor or a stream, with errno carrying
 * the reason for a failure. A descriptor from createReplacing or openNamelessFile can go straight
 * into streamOf, which passes a failure on and takes over the descriptor. Text that may come from
 * a pipe goes through openTextWithin, whose stdio stream waits in poll for a bounded time before
 * each read, and readBoundedLine then takes lines from it. The functions share no state except
 * errno, so error paths save it around close.
 */
#include "launch/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// Created files get the permissions fopen would give them.
constexpr mode_t createdFileMode = 0666;

FILE *streamOf(int descriptor, const char *mode)
{
    if (descriptor < 0)
        return nullptr;
    FILE *stream = fdopen(descriptor, mode);
    if (stream == nullptr) {
        // close may set errno itself, and the caller is to see why fdopen failed.
        const int error = errno;
        close(descriptor);
        errno = error;
    }
    return stream;
}

int createReplacing(const char *name)
{
    // O_EXCL closes the gap between the removal and the open: if the name reappears in between,
    // open fails with EEXIST instead of using what was put there.
    if (removeIfPresent(name))
        return open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    createdFileMode);
    // A name that stays for any other reason (a folder that may not be
    // written) may still lead to another file's data: it is not opened.
    if (errno != EISDIR)
        return -1;
    // Reached only when unlink reported a folder. Opening a folder for writing fails too, so the
    // caller gets -1 and open's own errno.
    return open(name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
}

// The hidden name's pattern: the folder, a slash, this, the terminator.
constexpr char namedScratchPattern[] = ".twoply-scratch-XXXXXX";
constexpr size_t scratchPathSize = 4096;

int openNamelessFile(const char *folder)
{
    const int nameless = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Older kernels and some file systems do not know O_TMPFILE and report
    // it with one of these errors; any other error is the folder's own.
    if (nameless >= 0 ||
        (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return nameless;
    char path[scratchPathSize];
    const int length =
        snprintf(path, sizeof path, "%s/%s", folder, namedScratchPattern);
    // snprintf returns the length the whole path needs without its terminator, so a result of
    // exactly 4096 is already cut short and must be refused.
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int named = mkostemp(path, O_CLOEXEC);
    // mkostemp has written the real name over the X's in path, so this removes the file just made.
    // Its data stays usable through the descriptor until that is closed.
    if (named >= 0)
        unlink(path);
    return named;
}

bool removeIfPresent(const char *name)
{
    // A name that was already absent counts as success. createReplacing reads the errno left here
    // to tell a folder from other failures.
    return unlink(name) == 0 || errno == ENOENT;
}

bool readWholeFile(const std::string &path, std::string *bytes)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    // Cleared only after the open succeeded, so a file that cannot be opened leaves the caller's
    // old contents alone.
    bytes->clear();
    char block[64 * 1024];
    for (size_t count; (count = fread(block, 1, sizeof block, file)) != 0;)
        bytes->append(block, count);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before fclose ends the stream.
    const bool read = !ferror(file);
    fclose(file);
    return read;
}

namespace
{

// A descriptor read through a stdio stream, each wait for its data bound.
struct WaitingReader {
    int descriptor;
    long long waitMilliseconds;
};

// The monotonic clock does not jump when the system time is set, so a wait is neither stretched
// nor cut by that. For example, 12 s and 345678901 ns give 12345.
long long monotonicMilliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until the descriptor has data or its writer has gone; false with
// errno ETIMEDOUT after the reader's wait, or with poll's own error.  A
// signal that cuts the wait short does not lengthen it.
bool waitForData(const WaitingReader &reader)
{
    // The end is fixed once, before the loop. With a wait of 5000 ms, a signal after 2000 ms
    // leaves 3000 ms for the next poll, not 5000 again.
    const long long end = monotonicMilliseconds() + reader.waitMilliseconds;
    for (;;) {
        const long long left = end - monotonicMilliseconds();
        // Must come before poll, which takes a negative timeout as no limit at all.
        if (left <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        struct pollfd watched = {reader.descriptor, POLLIN, 0};
        // poll takes an int, so a longer wait is cut to INT_MAX; when that runs out, ready is 0
        // and the loop goes on with what is left.
        const int ready = poll(
            &watched, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// A FIFO opened before any writer reads as ended at once: the wait comes
// first, and poll does not count a writer that never came as gone.
ssize_t readWaiting(void *cookie, char *buffer, size_t size)
{
    const auto *reader = static_cast<const WaitingReader *>(cookie);
    for (;;) {
        if (!waitForData(*reader))
            return -1;
        const ssize_t got = read(reader->descriptor, buffer, size);
        // Zero is passed on as the end of the stream. After EINTR or EAGAIN the loop waits again,
        // with a full new time limit.
        if (got >= 0 || (errno != EINTR && errno != EAGAIN))
            return got;
    }
}

int closeWaiting(void *cookie)
{
    const auto *reader = static_cast<const WaitingReader *>(cookie);
    const int closed = close(reader->descriptor);
    delete reader;
    return closed;
}

} // namespace

FILE *openTextWithin(const char *path, int waitSeconds)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer, without bound.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    // The long long factor makes the product 64-bit, so a large number of seconds does not
    // overflow int; 30 seconds become 30000.
    auto *reader = new WaitingReader{descriptor, waitSeconds * 1000LL};
    cookie_io_functions_t functions = {};
    functions.read = readWaiting;
    functions.close = closeWaiting;
    // From here the stream owns reader: fclose calls closeWaiting, which closes the descriptor and
    // deletes it.
    FILE *stream = fopencookie(reader, "r", functions);
    // No stream exists to call closeWaiting, so it is called by hand, with errno kept for the
    // caller.
    if (stream == nullptr) {
        const int error = errno;
        closeWaiting(reader);
        errno = error;
    }
    return stream;
}

bool fileExists(const char *name)
{
    return access(name, F_OK) == 0;
}

bool writeWholeFile(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written =
        fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that it runs even after a short write. It also flushes stdio's
    // buffer, so a full disk may show only here.
    return fclose(file) == 0 && written;
}

bool readBoundedLine(FILE *file, size_t maxBytes, std::string *line,
                     bool *tooLong)
{
    line->clear();
    *tooLong = false;
    // An int, not a char, so that the byte 0xFF is not taken for EOF.
    int c;
    while ((c = getc(file)) != EOF && c != '\n') {
        // Checked before appending, so a line of exactly maxBytes is whole. With maxBytes 4,
        // "abcde" yields "abcd"; the "e" has been consumed, and the next call goes on after it.
        if (line->size() == maxBytes) {
            *tooLong = true;
            return true;
        }
        *line += static_cast<char>(c);
    }
    // An empty line ended by a newline is still a line, and so is a last line without one. A read
    // error also ends here; ferror on the file tells it from the end.
    return c != EOF || !line->empty();
}

// ---- the book's files and folders -------------------------------------------

bool findOnSearchPath(const char *program, std::string *path)
{
    const char *places = getenv("PATH");
    if (places == nullptr)
        places = "/usr/local/bin:/usr/bin:/bin";
    const char *start = places;
    for (;;) {
        const char *colon = strchr(start, ':');
        // With PATH "/usr/bin::/bin" the lengths are 8, 0 and 4, so the places tried are /usr/bin,
        // the working folder and /bin, in that order.
        const size_t length = colon != nullptr
                                  ? static_cast<size_t>(colon - start)
                                  : strlen(start);
        // An empty entry is the working directory, as for the shell; the
        // result is made absolute, since workers run elsewhere.  Without a
        // name for the working folder, relative entries find nothing.
        std::string candidate =
            length == 0 ? std::string(program)
                        : std::string(start, length) + "/" + program;
        if (candidate[0] != '/') {
            const std::string base = workingFolder();
            candidate = base.empty() ? std::string() : base + "/" + candidate;
        }
        // The regular file test is needed beside X_OK, because a folder that may be entered passes
        // X_OK too.
        if (!candidate.empty() && isRegularFile(candidate) &&
            access(candidate.c_str(), X_OK) == 0) {
            *path = candidate;
            return true;
        }
        if (colon == nullptr)
            return false;
        start = colon + 1;
    }
}

bool isFolder(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isSpecialFile(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
           !S_ISDIR(info.st_mode);
}

bool listRegularFiles(const std::string &folder,
                      std::vector<std::string> *names,
                      std::vector<std::string> *others)
{
    DIR *directory = opendir(folder.c_str());
    if (directory == nullptr)
        return false;
    // readdir returns null both at the end and on an error, and only errno differs. The lookups in
    // the loop may set it, so it is cleared again after each entry they examine.
    errno = 0;
    while (const dirent *entry = readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = folder + "/" + entry->d_name;
        if (isRegularFile(path) ||
            (entryKindOf(path) == entryLink && lookupError(path) != 0))
            names->push_back(entry->d_name);
        else if (others != nullptr && isSpecialFile(path))
            others->push_back(entry->d_name);
        errno = 0;
    }
    const int error = errno;
    closedir(directory);
    errno = error;
    return error == 0;
}

EntryKind entryKindOf(const std::string &path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return entryAbsent;
    if (S_ISREG(info.st_mode))
        return entryRegular;
    if (S_ISDIR(info.st_mode))
        return entryFolder;
    if (S_ISLNK(info.st_mode))
        return entryLink;
    return entryOther;
}

static FileIdentity identityFrom(int result, const struct stat &info)
{
    // After a failed lookup info is unfilled, so result is tested before any field is read.
    if (result != 0)
        return {0, 0, false};
    return {static_cast<unsigned long long>(info.st_dev),
            static_cast<unsigned long long>(info.st_ino), true};
}

FileIdentity identityOf(const std::string &path)
{
    struct stat info;
    return identityFrom(stat(path.c_str(), &info), info);
}

FileIdentity entryIdentityOf(const std::string &path)
{
    struct stat info;
    return identityFrom(lstat(path.c_str(), &info), info);
}

bool fileStartsWith(const std::string &path, const char *magic, size_t length)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<char> start(length);
    ssize_t got;
    while ((got = read(fd, start.data(), length)) < 0 && errno == EINTR) {
    }
    close(fd);
    // A file shorter than length gives a smaller count and so does not match.
    return got == static_cast<ssize_t>(length) &&
           memcmp(start.data(), magic, length) == 0;
}

int lookupError(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? 0 : errno;
}

int permissionBits(const std::string &path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return -1;
    // Drops the file type and the set-user-id, set-group-id and sticky bits: 0100644 becomes 0644.
    return static_cast<int>(info.st_mode & 0777);
}

bool setPermissionBits(const std::string &path, int bits)
{
    return chmod(path.c_str(), static_cast<mode_t>(bits)) == 0;
}

long long fileSize(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<long long>(info.st_size);
}

static long long changeNanoseconds(const struct stat &info)
{
    return static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL +
           info.st_ctim.tv_nsec;
}

long long fileChangeTime(const std::string &path)
{
    struct stat name;
    struct stat file;
    // For a link, lstat gives the link's own change and stat that of its target, so replacing
    // either shows. A dangling link gives -1.
    if (lstat(path.c_str(), &name) != 0 || stat(path.c_str(), &file) != 0)
        return -1;
    return std::max(changeNanoseconds(name), changeNanoseconds(file));
}

bool sameFile(const std::string &a, const std::string &b)
{
    struct stat first;
    struct stat second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

static bool copyBytes(int in, int out)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t put = 0; put < got;) {
            const ssize_t wrote =
                write(out, buffer + put, static_cast<size_t>(got - put));
            if (wrote < 0 && errno != EINTR)
                return false;
            // write may take only part: of 65536 bytes, 40000 taken leaves 25536 to write from
            // offset 40000. An interrupted write adds nothing and is tried again.
            put += wrote > 0 ? wrote : 0;
        }
    }
}

bool copyFile(const std::string &from, const std::string &to)
{
    // Without O_NONBLOCK a FIFO would wait for a writer that never comes;
    // a regular file reads the same either way.
    const int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info;
    // Asked of the open descriptor, not the name, so the file checked is the one that will be
    // read.
    const int kind = fstat(in, &info) != 0    ? errno
                     : S_ISDIR(info.st_mode)  ? EISDIR
                     : !S_ISREG(info.st_mode) ? EINVAL
                                              : 0;
    if (kind != 0) {
        close(in);
        errno = kind;
        return false;
    }
    // O_EXCL makes this fail when the name exists, so the unlink below can only follow a file
    // created here.
    const int out =
        open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        close(in);
        errno = error;
        return false;
    }
    bool copied = copyBytes(in, out);
    int error = errno;
    // Some file systems report a failed write only at close. An earlier error from copyBytes is
    // kept in preference to this one.
    if (close(out) != 0 && copied) {
        copied = false;
        error = errno;
    }
    close(in);
    if (!copied) {
        unlink(to.c_str());
        errno = error;
    }
    return copied;
}

std::string workingFolder()
{
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) == nullptr) {
        // Longer than any path the system takes: report that, not "out of
        // range".
        if (errno == ERANGE)
            errno = ENAMETOOLONG;
        return std::string();
    }
    return path;
}

bool makeFolder(const std::string &path)
{
    return mkdir(path.c_str(), 0700) == 0;
}

bool renameFile(const std::string &from, const std::string &to)
{
    // The replacement is atomic, but both names must lie on one file system; otherwise rename
    // fails with EXDEV.
    return rename(from.c_str(), to.c_str()) == 0;
}

int openPrivateFile(const std::string &path)
{
    // The mode counts only when the file is created; one already there is emptied and keeps its
    // permissions.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void closeFile(int fd)
{
    close(fd);
}
