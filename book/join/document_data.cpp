#include "book/join/document_data.h"
#include "book/book_limits.h"
#include "book/book_text.h"
#include "book/contract.h"
#include "book/join/djvu_tool.h"
#include "launch/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The files given to djvused, beside the document in the private folder.
constexpr char metaFileName[] = "meta.txt";
constexpr char outlineFileName[] = "outline.txt";
constexpr char scriptFileName[] = "script.txt";

// Columns a tab moves the indentation to a multiple of, as terminals show
// it.
constexpr size_t tabColumns = 8;

std::string djvusedString(const std::string &text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            // Always three digits: a digit after the escape stays itself.
            char escape[5];
            snprintf(escape, sizeof escape, "\\%03o", byte);
            quoted += escape;
        } else {
            quoted += c; // UTF-8 goes through as it is
        }
    }
    return quoted + "\"";
}

bool hasDocumentData(const BookData &data, const std::vector<BookPage> &pages)
{
    if (data.metaCount > 0 || data.outlineFile != nullptr)
        return true;
    for (const BookPage &page : pages)
        if (!page.title.empty())
            return true;
    return false;
}

// ---- the outline file -------------------------------------------------------

static bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

static size_t indentationOf(const std::string &line, size_t *textStart)
{
    size_t columns = 0;
    size_t i = 0;
    for (; i < line.size() && isBlank(line[i]); ++i)
        columns = line[i] == '\t' ? (columns / tabColumns + 1) * tabColumns
                                  : columns + 1;
    *textStart = i;
    return columns;
}

// "Title words 12" into the title and the number; false without both.
static bool splitEntry(const std::string &text, std::string *title, long *page)
{
    size_t end = text.size();
    while (end > 0 && isBlank(text[end - 1]))
        --end;
    size_t start = end;
    while (start > 0 && !isBlank(text[start - 1]))
        --start;
    const std::string number = text.substr(start, end - start);
    size_t titleEnd = start;
    while (titleEnd > 0 && isBlank(text[titleEnd - 1]))
        --titleEnd;
    if (titleEnd == 0 || number.empty() ||
        number.find_first_not_of("0123456789") != std::string::npos ||
        number.size() > 9)
        return false;
    *title = text.substr(0, titleEnd);
    *page = strtol(number.c_str(), nullptr, 10);
    return true;
}

// The depth of an entry indented by columns, given the indentations of
// the entries above it still open (one a depth); -1 when it matches none:
// less indented than the first entry, or between two open levels.
// Deeper than the entry above makes it that entry's child, however far it
// is indented.
static int depthOf(size_t columns, std::vector<size_t> *open)
{
    bool closed = false;
    while (!open->empty() && open->back() > columns) {
        open->pop_back();
        closed = true;
    }
    if (open->empty() && closed)
        return -1;
    if (open->empty() || open->back() < columns) {
        if (closed)
            return -1;
        open->push_back(columns);
    }
    return static_cast<int>(open->size()) - 1;
}

// One line of the outline: true when it is an entry or skipped; false with
// the reason.
static bool readEntry(std::string line, size_t bookPages,
                      std::vector<size_t> *open,
                      std::vector<OutlineEntry> *entries, std::string *reason)
{
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    size_t start = 0;
    const size_t columns = indentationOf(line, &start);
    if (start == line.size() || line[start] == '#')
        return true;
    OutlineEntry entry;
    long page = 0;
    if (!splitEntry(line.substr(start), &entry.title, &page)) {
        *reason = outlineNotAnEntry;
        return false;
    }
    const char *fault = textFault(entry.title);
    if (fault != nullptr) {
        *reason = worded(outlineTitleRefused, fault);
        return false;
    }
    if (page < 1 || static_cast<size_t>(page) > bookPages) {
        *reason = worded(outlinePageNotInBook, page, bookPages);
        return false;
    }
    entry.depth = depthOf(columns, open);
    if (entry.depth < 0) {
        *reason = outlineIndentUnmatched;
        return false;
    }
    entry.page = static_cast<size_t>(page);
    if (entries->size() == maxOutlineEntries) {
        *reason = worded(outlineTooManyEntries, maxOutlineEntries);
        return false;
    }
    entries->push_back(entry);
    return true;
}

bool readOutline(const char *file, size_t bookPages,
                 std::vector<OutlineEntry> *entries, std::string *why)
{
    FILE *outline = openTextWithin(file, maxInputWaitSeconds);
    if (outline == nullptr) {
        *why = worded(outlineUnreadable, file, strerror(errno));
        return false;
    }
    std::vector<size_t> open; // the indentations of the entries still open
    std::string line;
    bool tooLong = false;
    bool good = true;
    for (size_t number = 1;
         good && readBoundedLine(outline, maxOutlineLineBytes, &line, &tooLong);
         ++number) {
        std::string reason;
        if (tooLong)
            reason = worded(outlineLineTooLong, maxOutlineLineBytes);
        else if (number > maxOutlineLines)
            reason = worded(outlineTooManyLines, maxOutlineLines);
        else
            readEntry(line, bookPages, &open, entries, &reason);
        if (!reason.empty()) {
            *why = worded(outlineLineRefused, file, number, reason.c_str());
            good = false;
        }
    }
    if (good && ferror(outline)) {
        const std::string reason = errno == ETIMEDOUT
                                       ? inputWaitReason()
                                       : std::string(strerror(errno));
        *why = worded(outlineUnreadable, file, reason.c_str());
        good = false;
    }
    fclose(outline);
    if (good && entries->empty()) {
        *why = worded(outlineHasNoEntries, file);
        good = false;
    }
    return good;
}

// ---- into the document ------------------------------------------------------

// Where each page of the book is in the document: pages left out take the
// place of the next page that is in it (or the last one).
static std::vector<size_t> documentPositions(const std::vector<bool> &inBook)
{
    std::vector<size_t> positions(inBook.size());
    size_t present = 0;
    for (const bool each : inBook)
        present += each;
    size_t next = present;
    for (size_t page = inBook.size(); page-- > 0;) {
        if (inBook[page])
            next = present--;
        positions[page] = next;
    }
    return positions;
}

static std::string metaText(const BookData &book)
{
    std::string text;
    for (int i = 0; i < book.metaCount; ++i) {
        const char *equals = strchr(book.meta[i], '=');
        text += std::string(book.meta[i], equals) + "\t" +
                djvusedString(equals + 1) + "\n";
    }
    return text;
}

// The ids of the pages in the document, in its order: each page's file
// name, which the names made apart keep unique.
static std::vector<std::string>
documentPageIds(const std::vector<BookPage> &pages,
                const std::vector<bool> &inBook)
{
    std::vector<std::string> ids;
    for (size_t page = 0; page < pages.size(); ++page)
        if (inBook[page])
            ids.push_back(bookFileName(pages[page].name));
    return ids;
}

// The outline as djvused's print-outline writes it: (bookmarks (TITLE
// "#ID" CHILDREN...) ...), each entry's children right after it.  A link
// names its page by its id: readers resolve "#N" to a page titled N before
// page N, and page titles are numbers as often as not.
static std::string outlineText(const std::vector<OutlineEntry> &entries,
                               const std::vector<size_t> &positions,
                               const std::vector<std::string> &ids)
{
    std::string text = "(bookmarks";
    for (size_t i = 0; i < entries.size(); ++i) {
        const OutlineEntry &entry = entries[i];
        const std::string &id = ids[positions[entry.page - 1] - 1];
        text += "\n" + std::string(2 * (entry.depth + 1), ' ') + "(" +
                djvusedString(entry.title) + " " + djvusedString("#" + id);
        const int nextDepth = i + 1 < entries.size() ? entries[i + 1].depth : 0;
        for (int close = entry.depth; close >= nextDepth; --close)
            text += ")";
    }
    return text + ")\n";
}

static std::string scriptText(const DocumentData &data,
                              const std::vector<OutlineEntry> &outline,
                              const std::vector<size_t> &positions)
{
    std::string script;
    if (data.book->metaCount > 0)
        script += std::string("select; set-meta ") + metaFileName + "\n";
    if (!outline.empty())
        script += std::string("set-outline ") + outlineFileName + "\n";
    for (size_t page = 0; page < data.pages->size(); ++page) {
        const std::string &title = (*data.pages)[page].title;
        if (data.pageInBook[page] && !title.empty())
            script += "select " + std::to_string(positions[page]) +
                      "; set-page-title " + djvusedString(title) + "\n";
    }
    return script;
}

StepEnd addDocumentData(const DocumentData &data, std::string *why)
{
    static const std::vector<OutlineEntry> noOutline;
    const std::vector<OutlineEntry> &outline =
        data.book->outline != nullptr ? *data.book->outline : noOutline;
    const std::vector<size_t> positions = documentPositions(data.pageInBook);
    const std::string files[][2] = {
        {metaFileName, metaText(*data.book)},
        {outlineFileName,
         outlineText(outline, positions,
                     documentPageIds(*data.pages, data.pageInBook))},
        {scriptFileName, scriptText(data, outline, positions)},
    };
    for (const auto &file : files)
        if (!writeWholeFile(data.folder + "/" + file[0], file[1])) {
            *why = worded(bookDataNotWritten, file[0].c_str(), strerror(errno));
            return stepFailed;
        }
    char name[] = "djvused";
    char script[] = "-f";
    char save[] = "-s";
    char *argv[] = {name,
                    script,
                    const_cast<char *>(scriptFileName),
                    save,
                    const_cast<char *>(data.document.c_str()),
                    nullptr};
    // Bound as the join's tools are: djvused reads the whole document.
    const double seconds = joinToolSeconds(
        data.pageTimeout, fileSize(data.folder + "/" + data.document));
    return runDjvuToolWithin(data.editor, argv, data.folder, "", seconds, why);
}
