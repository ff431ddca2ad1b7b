// The files twoply makes in its working folder, opened so that no name
// placed there beforehand can redirect what is written.
#ifndef TWOPLY_LAUNCH_FILES_H
#define TWOPLY_LAUNCH_FILES_H

#include <cstddef>
#include <cstdio>
#include <string>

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
// Writes bytes as the whole of path; false with errno set.
bool writeWholeFile(const std::string &path, const std::string &bytes);

#endif
