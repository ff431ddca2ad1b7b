// The chunks of a single DjVu file (one page, or a shared dictionary), read
// and written in memory: what the shared shapes stage takes apart and puts
// back together, and what the page worker and the join read to know that
// a file the tools wrote is whole.
//
//   "AT&T" "FORM" <size, 4 bytes big-endian> <kind: "DJVU" or "DJVI">
//   ("AT&T" left out by components of documents and by libminidjvu)
//   chunks: <id, 4 bytes> <size, 4 bytes big-endian> <size bytes>
//           a pad byte after an odd size, so that each chunk starts even
//
// The size of the FORM counts its kind and its chunks with their pads.
#ifndef TWOPLY_BOOK_DJVU_CHUNKS_H
#define TWOPLY_BOOK_DJVU_CHUNKS_H

#include <cstddef>
#include <string>
#include <vector>

struct DjvuChunk {
    char id[5];    // four letters and a terminator
    size_t offset; // of the chunk's data in the file
    size_t size;   // of its data, the pad left out
};

// The chunks of a file of that kind, in order; false when bytes are not one
// whole FORM of the kind (a chunk cut short, bytes after the FORM and its
// pad).
bool readChunks(const std::string &bytes, const char *kind,
                std::vector<DjvuChunk> *chunks);

// The first chunk of that id, or null.
const DjvuChunk *findChunk(const std::vector<DjvuChunk> &chunks,
                           const char *id);

// Appends one chunk, its pad included, to a FORM's body.
void appendChunk(std::string *body, const char *id, const char *data,
                 size_t size);
// The whole file of a FORM of that kind around the body.
std::string formFile(const char *kind, const std::string &body);

// Whether the file at path is one whole DjVu document, read by its chunks'
// headers alone: a bundled document (FORM:DJVM) or a single page
// (FORM:DJVU) whose sizes add up to the file's, with its pages counted.
// The tools that write documents may end well with their file cut short
// on a full disk.
bool isWholeDocument(const std::string &path, size_t *pages);

// A page's width and height in pixels, from the INFO chunk that opens the
// FORM:DJVU of the file at path, read from the file's head alone; false
// when the file does not open so.
bool readPageSize(const std::string &path, unsigned *width, unsigned *height);

#endif
