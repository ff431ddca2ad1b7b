#include "book/djvu_chunks.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// "FORM", the size and the kind.
constexpr size_t formHeaderBytes = 12;
constexpr size_t chunkHeaderBytes = 8;

static size_t readSize(const std::string &bytes, size_t at)
{
    const auto byte = [&](size_t i) {
        return static_cast<size_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

static void appendSize(std::string *out, size_t size)
{
    const auto value = static_cast<uint32_t>(size);
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<char>(value >> shift & 0xFF));
}

bool readChunks(const std::string &bytes, const char *kind,
                std::vector<DjvuChunk> *chunks)
{
    chunks->clear();
    // Files start with "AT&T"; components of a document, and the files
    // libminidjvu writes, start at the FORM.
    const size_t form = bytes.compare(0, 4, "AT&T") == 0 ? 4 : 0;
    if (bytes.size() < form + formHeaderBytes ||
        bytes.compare(form, 4, "FORM") != 0 ||
        bytes.compare(form + 8, 4, kind) != 0)
        return false;
    // The FORM's size counts from its kind to its end; a last odd chunk may
    // leave its pad out.
    const size_t end = form + 8 + readSize(bytes, form + 4);
    if (end != bytes.size() && end + 1 != bytes.size())
        return false;
    size_t at = form + formHeaderBytes;
    while (at < end) {
        if (end - at < chunkHeaderBytes)
            return false;
        DjvuChunk chunk;
        memcpy(chunk.id, bytes.data() + at, 4);
        chunk.id[4] = '\0';
        chunk.size = readSize(bytes, at + 4);
        chunk.offset = at + chunkHeaderBytes;
        if (chunk.size > end - chunk.offset)
            return false;
        chunks->push_back(chunk);
        at = chunk.offset + chunk.size;
        if (at % 2 != 0 && at < end)
            ++at;
    }
    return true;
}

const DjvuChunk *findChunk(const std::vector<DjvuChunk> &chunks, const char *id)
{
    for (const DjvuChunk &chunk : chunks)
        if (strcmp(chunk.id, id) == 0)
            return &chunk;
    return nullptr;
}

void appendChunk(std::string *body, const char *id, const char *data,
                 size_t size)
{
    // Chunks start at even offsets of the file; the body starts at 16.
    if (body->size() % 2 != 0)
        body->push_back('\0');
    body->append(id, 4);
    appendSize(body, size);
    body->append(data, size);
}

std::string formFile(const char *kind, const std::string &body)
{
    std::string file = "AT&TFORM";
    appendSize(&file, 4 + body.size());
    file.append(kind, 4);
    file += body;
    return file;
}

// A chunk's header read from file at its place: id and size.
static bool readChunkHeader(FILE *file, char id[4], size_t *size)
{
    unsigned char header[chunkHeaderBytes];
    if (fread(header, 1, sizeof header, file) != sizeof header)
        return false;
    memcpy(id, header, 4);
    *size = static_cast<size_t>(header[4]) << 24 | header[5] << 16 |
            header[6] << 8 | header[7];
    return true;
}

// Counts the pages among the chunks of a DJVM form, from where file stands
// to end; false when a chunk reaches past it.
static bool countPages(FILE *file, long end, size_t *pages)
{
    for (long at = ftell(file); at < end; at = ftell(file)) {
        char id[4];
        size_t size = 0;
        if (at < 0 || end - at < static_cast<long>(chunkHeaderBytes) ||
            !readChunkHeader(file, id, &size) ||
            static_cast<long>(size) >
                end - at - static_cast<long>(chunkHeaderBytes))
            return false;
        char kind[4] = {0, 0, 0, 0};
        if (memcmp(id, "FORM", 4) == 0 &&
            (size < 4 || fread(kind, 1, 4, file) != 4))
            return false;
        *pages += memcmp(id, "FORM", 4) == 0 && memcmp(kind, "DJVU", 4) == 0;
        const long next = at + static_cast<long>(chunkHeaderBytes + size);
        if (fseek(file, next + (next % 2 != 0 && next < end ? 1 : 0),
                  SEEK_SET) != 0)
            return false;
    }
    return ftell(file) == end;
}

bool isWholeDocument(const std::string &path, size_t *pages)
{
    *pages = 0;
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    unsigned char head[4 + formHeaderBytes];
    bool whole = fseek(file, 0, SEEK_END) == 0;
    const long length = whole ? ftell(file) : -1;
    whole = whole && length >= static_cast<long>(sizeof head) &&
            fseek(file, 0, SEEK_SET) == 0 &&
            fread(head, 1, sizeof head, file) == sizeof head &&
            memcmp(head, "AT&TFORM", 8) == 0;
    if (whole) {
        const long end =
            12 + static_cast<long>(static_cast<size_t>(head[8]) << 24 |
                                   head[9] << 16 | head[10] << 8 | head[11]);
        // A last odd chunk may leave its pad out.
        whole = (end == length || end + 1 == length);
        // A page's chunks must tile its form as a document's do.
        const bool page = memcmp(head + 12, "DJVU", 4) == 0;
        if (whole && (page || memcmp(head + 12, "DJVM", 4) == 0))
            whole = countPages(file, end, pages);
        else
            whole = false;
        if (whole && page)
            *pages = 1;
    }
    fclose(file);
    return whole;
}

bool readPageSize(const std::string &path, unsigned *width, unsigned *height)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    // "AT&T", the FORM's header, INFO's header and its first four bytes:
    // the width and the height, each two bytes big-endian.
    unsigned char head[4 + formHeaderBytes + chunkHeaderBytes + 4];
    const size_t got = fread(head, 1, sizeof head, file);
    fclose(file);
    if (got != sizeof head || memcmp(head, "AT&TFORM", 8) != 0 ||
        memcmp(head + 12, "DJVUINFO", 8) != 0)
        return false;
    const size_t infoSize = static_cast<size_t>(head[20]) << 24 |
                            head[21] << 16 | head[22] << 8 | head[23];
    if (infoSize < 4)
        return false;
    *width = static_cast<unsigned>(head[24] << 8 | head[25]);
    *height = static_cast<unsigned>(head[26] << 8 | head[27]);
    return true;
}
