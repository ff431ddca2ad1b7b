#include "launch/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// Created files get the permissions fopen would give them.
constexpr mode_t createdFileMode = 0666;

int createReplacing(const char *name)
{
    if (removeIfPresent(name))
        return open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    createdFileMode);
    // A name that stays for any other reason (a folder that may not be
    // written) may still lead to another file's data: it is not opened.
    if (errno != EISDIR)
        return -1;
    return open(name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
}

// The hidden name's pattern: the folder, a slash, this, the terminator.
constexpr char namedScratchPattern[] = ".twoply-scratch-XXXXXX";
constexpr size_t scratchPathSize = 4096;

int openNamelessFile(const char *folder)
{
    const int nameless = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Older kernels and some file systems do not know O_TMPFILE and say so
    // in one of these ways; any other error is the folder's own.
    if (nameless >= 0 ||
        (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return nameless;
    char path[scratchPathSize];
    const int length =
        snprintf(path, sizeof path, "%s/%s", folder, namedScratchPattern);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int named = mkostemp(path, O_CLOEXEC);
    if (named >= 0)
        unlink(path);
    return named;
}

bool removeIfPresent(const char *name)
{
    return unlink(name) == 0 || errno == ENOENT;
}

bool readWholeFile(const std::string &path, std::string *bytes)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    bytes->clear();
    char block[64 * 1024];
    for (size_t count; (count = fread(block, 1, sizeof block, file)) != 0;)
        bytes->append(block, count);
    const bool read = !ferror(file);
    fclose(file);
    return read;
}

bool writeWholeFile(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written =
        fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

bool readBoundedLine(FILE *file, size_t maxBytes, std::string *line,
                     bool *tooLong)
{
    line->clear();
    *tooLong = false;
    int c;
    while ((c = getc(file)) != EOF && c != '\n') {
        if (line->size() == maxBytes) {
            *tooLong = true;
            return true;
        }
        *line += static_cast<char>(c);
    }
    return c != EOF || !line->empty();
}
