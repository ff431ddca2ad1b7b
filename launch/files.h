// Files and folders: the files twoply makes in its working folder, opened
// so that no name placed there beforehand can redirect what is written;
// the file tests, identities and copies of the book; and the book's
// private folder with the cleanup process that removes it however the
// book ends.  Linux only where marked so: nameless files (O_TMPFILE) and
// the cleanup process (prctl).
#ifndef TWOPLY_LAUNCH_FILES_H
#define TWOPLY_LAUNCH_FILES_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Creates name afresh for writing and returns its descriptor, or -1 with
// errno set.  Whatever had the name (a symbolic link, a link to another
// file's data, a FIFO) is removed first and a new file made in its place,
// so nothing is ever written through it; only what cannot be removed (a
// folder) is opened as it is, never following a link, and then fails.
int createReplacing(const char *name);

// A read-and-write file in folder that has no name, so that it is gone
// however the process ends; -1 with errno set.  Where the file system
// cannot make a nameless file, one is made under a hidden name and removed
// at once.
int openNamelessFile(const char *folder);

// A stream over a descriptor one of the above just gave (-1 when it
// failed), in an fopen mode; null with errno set, the descriptor closed,
// when there is none.
FILE *streamOf(int descriptor, const char *mode);

// Removes name from the working folder when it is there; false with errno
// set when something by that name stays.
bool removeIfPresent(const char *name);

// The whole of a small file the book's tools wrote or read (a page, a
// script, a listing), read into bytes; false with errno set.
bool readWholeFile(const std::string &path, std::string *bytes);
// The next line of file, without its newline, into *line; false at the
// end.  A line longer than maxBytes is cut there and *tooLong set, so that
// a stream without newlines (a device, a damaged file) never fills memory.
bool readBoundedLine(FILE *file, size_t maxBytes, std::string *line,
                     bool *tooLong);
// Opens path to be read as text (with readBoundedLine), whatever it is: a
// file, or a pipe or FIFO (a shell's <(...), /dev/stdin), whose writer may
// be stuck or never come.  Opening does not wait for a writer, and each
// wait for data lasts at most waitSeconds: a read that would wait longer
// fails, the stream's error set and errno ETIMEDOUT.  Null with errno set
// when it cannot be opened.
FILE *openTextWithin(const char *path, int waitSeconds);
// Writes bytes as the whole of path; false with errno set.
bool writeWholeFile(const std::string &path, const std::string &bytes);

// Linux file systems take names of this many bytes at most.
constexpr size_t maxFileNameBytes = 255;

// ---- the book's files and folders -------------------------------------------

// The absolute path of program on the search path, or false.
bool findOnSearchPath(const char *program, std::string *path);
bool isFolder(const std::string &path);
// True when a file of that name exists (relative names from the working
// directory), whatever it is.
bool fileExists(const char *name);
bool isRegularFile(const std::string &path);
// The names of the regular files (symbolic links to them included) of a
// folder that do not start with '.', in no particular order, and of the
// symbolic links that lead nowhere (dangling, or in a loop), which the
// caller must not drop in silence; false with errno set when the folder
// cannot be read.
// The names of its other entries but folders (FIFOs, sockets, devices,
// and links to them), which are no pages, go to others when given.
bool listRegularFiles(const std::string &folder,
                      std::vector<std::string> *names,
                      std::vector<std::string> *others = nullptr);
// Whether the name leads to something that is neither a regular file nor
// a folder: a FIFO, a socket or a device, whose reading may wait for ever
// or never end.
bool isSpecialFile(const std::string &path);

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
// When the name or the file it leads to last changed (the later of the
// two status change times), in nanoseconds since the epoch, or -1.  No
// one can set a change time back, so a file put in place of another, by
// any means, has a later one.
long long fileChangeTime(const std::string &path);
// Whether two paths name one file (the same device and inode); false when
// either cannot be looked at.
bool sameFile(const std::string &a, const std::string &b);
// Copies the bytes of the regular file from into a new file to (mode
// 0600, never one already there); false with errno set, nothing left at
// to.
bool copyFile(const std::string &from, const std::string &to);
// The working directory, or an empty string with errno saying why.
std::string workingFolder();

// Makes a folder only its owner may enter; false with errno set.
bool makeFolder(const std::string &path);
// Gives the file from the name to, replacing what had it; false with errno
// set.
bool renameFile(const std::string &from, const std::string &to);
// Opens path for writing, emptied, or made readable by its owner alone,
// and returns its descriptor, or -1 with errno set; closeFile closes it.
int openPrivateFile(const std::string &path);
void closeFile(int fd);

// ---- the private folder -----------------------------------------------------

// Creates a private folder parent/.prefixXXXXXX; false with errno set.
bool makePrivateFolder(const std::string &parent, const char *prefix,
                       std::string *path);
// Starts a cleanup process for folder: it removes the folder, and
// everything in it, once this process and its forks have ended without
// stopping it (removePrivateFolder), however they ended, SIGKILL included.
// It is no child of this process (waiting for every child does not wait
// for it) and stops no signal meant for this process.  Returns the handle
// to stop it with, or -1 when none could be started.
int startFolderCleanup(const std::string &folder);
// Removes the private folder at path (when one was made: path is not
// empty) and everything in it, symbolic links not followed, and stops its
// cleanup process (-1: none), which then ends doing nothing.
void removePrivateFolder(const std::string &path, int cleanup);

#endif
