#include "book/pages/page_list.h"
#include "book/book_records.h"
#include "book/book_text.h"
#include "book/contract.h"
#include "launch/files.h"
#include "launch/processes.h"

#include <FreeImage.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

std::string inputWaitReason()
{
    return worded(inputWaitWords, maxInputWaitSeconds);
}

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Compares the digit runs starting at *a and *b by value and moves both
// past them: leading zeros are skipped, then the longer run is larger.
static int compareNumbers(const char **a, const char **b)
{
    while (**a == '0' && isDigit((*a)[1]))
        ++*a;
    while (**b == '0' && isDigit((*b)[1]))
        ++*b;
    const char *startA = *a;
    const char *startB = *b;
    while (isDigit(**a))
        ++*a;
    while (isDigit(**b))
        ++*b;
    const long lengthA = *a - startA;
    const long lengthB = *b - startB;
    if (lengthA != lengthB)
        return lengthA < lengthB ? -1 : 1;
    const int digits = strncmp(startA, startB, static_cast<size_t>(lengthA));
    return digits < 0 ? -1 : digits > 0 ? 1 : 0;
}

int naturalCompare(const char *a, const char *b)
{
    const char *left = a;
    const char *right = b;
    while (*left != '\0' && *right != '\0') {
        if (isDigit(*left) && isDigit(*right)) {
            const int numbers = compareNumbers(&left, &right);
            if (numbers != 0)
                return numbers;
            continue;
        }
        if (*left != *right)
            return static_cast<unsigned char>(*left) <
                           static_cast<unsigned char>(*right)
                       ? -1
                       : 1;
        ++left;
        ++right;
    }
    if (*left != *right)
        return *left == '\0' ? -1 : 1;
    const int bytes = strcmp(a, b);
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

// The file name without its last extension ("p007.tif" -> "p007").
static std::string stemOf(const std::string &fileName)
{
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos || dot == 0 ? fileName
                                                : fileName.substr(0, dot);
}

static std::string baseNameOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static bool refuseSystem(std::string *why, const std::string &name)
{
    return failWith(why, pageSourceUnreadable, name.c_str(), strerror(errno));
}

std::string withExtensionIfItFits(const std::string &name,
                                  const char *extension,
                                  const std::string &tooLong)
{
    const std::string withExtension = name + extension;
    return withExtension.size() <= maxFileNameBytes ? withExtension : tooLong;
}

std::string bookFileName(const std::string &name)
{
    return withExtensionIfItFits(name, ".djvu", name);
}

void namePagesApart(std::vector<BookPage> *pages,
                    std::vector<RenamedPage> *renamed)
{
    std::map<std::string, size_t> taken; // a file's name, and whose it is
    for (size_t i = 0; i < pages->size(); ++i) {
        BookPage &page = (*pages)[i];
        const std::string first = bookFileName(page.name);
        if (taken.emplace(first, i).second)
            continue;
        const std::string base = page.name + "-" + std::to_string(i + 1);
        page.name = base;
        for (int extra = 2; !taken.emplace(bookFileName(page.name), i).second;
             ++extra)
            page.name = base + "-" + std::to_string(extra);
        if (renamed != nullptr)
            renamed->push_back({i, page.label, bookFileName(page.name),
                                (*pages)[taken[first]].label, first});
    }
}

// Every line about a page quotes its paths, one line each for the scripts
// that read them: a newline or an escape sequence in a name would cut or
// garble the line, so such names are refused before any work.
static bool isControl(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

static bool hasControl(const std::string &path)
{
    return std::find_if(path.begin(), path.end(), isControl) != path.end();
}

// The path with its control characters written as C escapes ("\n",
// "\x1b"), so that the message naming it stays on one line.
static std::string escapedPath(const std::string &path)
{
    std::string text;
    for (const char c : path) {
        if (!isControl(c)) {
            text += c;
            continue;
        }
        text += escapedByte(static_cast<unsigned char>(c));
    }
    return text;
}

// A page's name in the book is UTF-8, as the document stores it and its
// tools read it: a byte that is not part of well-formed UTF-8 (a name in
// Latin-1) is written as %XX.
static std::string wellFormedName(const std::string &name)
{
    std::string formed;
    const unsigned char *bytes =
        reinterpret_cast<const unsigned char *>(name.data());
    for (size_t i = 0; i < name.size();) {
        const size_t length = utf8SequenceLength(bytes + i, name.size() - i);
        if (length != 0) {
            formed.append(name, i, length);
            i += length;
            continue;
        }
        char escape[4];
        snprintf(escape, sizeof escape, "%%%02X", bytes[i]);
        formed += escape;
        ++i;
    }
    return formed;
}

static bool checkNotEmpty(const std::vector<BookPage> &pages,
                          const std::string &source, std::string *why)
{
    return !pages.empty() || failWith(why, pageSourceEmpty, source.c_str());
}

PartRange chosenPages(const PageChoice &choice, size_t pages)
{
    const size_t first = static_cast<size_t>(choice.firstPage);
    if (first == 0)
        return {0, pages};
    if (first > pages)
        return {pages, pages};
    return {first - 1, std::min(static_cast<size_t>(choice.lastPage), pages)};
}

void keepPages(PartRange range, std::vector<BookPage> *pages)
{
    pages->erase(pages->begin() + static_cast<long>(range.end), pages->end());
    pages->erase(pages->begin(),
                 pages->begin() + static_cast<long>(range.first));
}

// Every DjVu file starts so.
static const char djvuMagic[] = "AT&TFORM";

// A book written into a folder of its pages is not a page of the next book
// (nor an orphan background): it is left out by identity, whatever its
// name.  Only a DjVu file is: an image named as the book is an input the
// book would destroy, which is refused later.  A symbolic link given as
// the book is itself left out, not what it leads to, which the book does
// not replace.
static void leaveOutTheBook(const std::string &folder, const std::string &book,
                            std::vector<std::string> *names)
{
    const FileIdentity entry = entryIdentityOf(book);
    if (!entry.known || !fileStartsWith(book, djvuMagic, sizeof djvuMagic - 1))
        return;
    const bool regular = entryKindOf(book) == entryRegular;
    auto isTheBook = [&](const std::string &name) {
        const std::string path = folder + "/" + name;
        return sameFile(entryIdentityOf(path), entry) ||
               (regular && sameFile(identityOf(path), entry));
    };
    names->erase(std::remove_if(names->begin(), names->end(), isTheBook),
                 names->end());
}

// Folders hold more than pages: notes, a viewer's thumbnails, an editor's
// backups (p1.tif~).  Only names the image library knows for a format
// are taken; a file so named that does not load stays the page's failure.
// The others are reported with their control characters escaped, as every
// path is.
static bool hasImageName(const std::string &name)
{
    return FreeImage_GetFIFFromFilename(name.c_str()) != FIF_UNKNOWN;
}

static void leaveOutNonImages(const std::string &folder,
                              std::vector<std::string> *names,
                              std::vector<SkippedFile> *skipped)
{
    std::vector<std::string> images;
    for (const std::string &name : *names)
        if (hasImageName(name))
            images.push_back(name);
        else if (skipped != nullptr)
            skipped->push_back(
                {escapedPath(folder + "/" + name), notAnImageName});
    names->swap(images);
}

static bool readFolder(const std::string &folder, const std::string &book,
                       std::vector<std::string> *names,
                       std::vector<SkippedFile> *skipped, std::string *why)
{
    if (!isFolder(folder))
        return failWith(why, pageFolderMissing, folder.c_str());
    std::vector<std::string> others;
    if (!listRegularFiles(folder, names, &others))
        return refuseSystem(why, folder);
    std::sort(others.begin(), others.end(),
              [](const std::string &a, const std::string &b) {
                  return naturalCompare(a.c_str(), b.c_str()) < 0;
              });
    for (const std::string &name : others)
        if (skipped != nullptr)
            skipped->push_back(
                {escapedPath(folder + "/" + name), notARegularFile});
    leaveOutTheBook(folder, book, names);
    std::sort(names->begin(), names->end(),
              [](const std::string &a, const std::string &b) {
                  return naturalCompare(a.c_str(), b.c_str()) < 0;
              });
    leaveOutNonImages(folder, names, skipped);
    for (const std::string &name : *names)
        if (hasControl(folder + "/" + name))
            return failWith(why, pageFileNameHasControl,
                            escapedPath(folder + "/" + name).c_str());
    return true;
}

// The files of a folder by the stems of their names; two of one stem are
// an error, since either could be meant (role: "foreground" or
// "background").
static bool indexByStem(const std::string &folder,
                        const std::vector<std::string> &names, const char *role,
                        std::map<std::string, std::string> *byStem,
                        std::string *why)
{
    for (const std::string &name : names) {
        auto placed = byStem->emplace(stemOf(name), name);
        if (!placed.second)
            return failWith(why, pageFileNamedTwice,
                            (folder + "/" + placed.first->second).c_str(),
                            name.c_str(), role);
    }
    return true;
}

// "out/" and "out" name one folder; the paths made from it read better
// without the doubled slash.
static std::string withoutTrailingSlashes(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

static bool
pagesFromFolders(std::string foregroundFolder, std::string backgroundFolder,
                 const std::string &book, std::vector<BookPage> *pages,
                 std::vector<SkippedFile> *skipped, std::string *why)
{
    foregroundFolder = withoutTrailingSlashes(foregroundFolder);
    backgroundFolder = withoutTrailingSlashes(backgroundFolder);
    // One folder holding foreground/ and background/ stands for both.
    if (backgroundFolder.empty() &&
        isFolder(foregroundFolder + "/foreground") &&
        isFolder(foregroundFolder + "/background")) {
        backgroundFolder = foregroundFolder + "/background";
        foregroundFolder += "/foreground";
    }
    std::vector<std::string> foregrounds;
    std::vector<std::string> backgrounds;
    if (!readFolder(foregroundFolder, book, &foregrounds, skipped, why))
        return false;
    if (!backgroundFolder.empty() &&
        !readFolder(backgroundFolder, book, &backgrounds, skipped, why))
        return false;
    std::map<std::string, std::string> foregroundByStem;
    std::map<std::string, std::string> backgroundByStem;
    if (!indexByStem(foregroundFolder, foregrounds, "foreground",
                     &foregroundByStem, why) ||
        !indexByStem(backgroundFolder, backgrounds, "background",
                     &backgroundByStem, why))
        return false;

    std::set<std::string> stemsUsed;
    for (const std::string &name : foregrounds) {
        BookPage page;
        page.foreground = foregroundFolder + "/" + name;
        page.label = name;
        page.name = stemOf(name);
        auto background = backgroundByStem.find(page.name);
        if (background != backgroundByStem.end()) {
            page.background = backgroundFolder + "/" + background->second;
            stemsUsed.insert(page.name);
        }
        pages->push_back(page);
    }
    // Nothing is dropped in silence: a background nobody uses is a mistake.
    for (const auto &background : backgroundByStem)
        if (stemsUsed.count(background.first) == 0)
            return failWith(
                why, backgroundWithoutForeground,
                (backgroundFolder + "/" + background.second).c_str());
    return checkNotEmpty(*pages, foregroundFolder, why);
}

std::string folderOfPath(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string()
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

std::string pathInList(const std::string &listFile, const std::string &path)
{
    const std::string folder = folderOfPath(listFile);
    if (path[0] == '/' || folder.empty())
        return path;
    return folder == "/" ? folder + path : folder + "/" + path;
}

static bool isSkippedLine(const std::string &line)
{
    const size_t first = line.find_first_not_of(" \t\r");
    return first == std::string::npos || line[first] == '#';
}

// The line's fields between tabs: at most three.
static bool splitFields(const std::string &line, std::string fields[3])
{
    size_t start = 0;
    for (int field = 0; field < 3; ++field) {
        const size_t tab = line.find('\t', start);
        fields[field] = line.substr(start, tab - start);
        if (tab == std::string::npos)
            return true;
        start = tab + 1;
    }
    return false;
}

// relativeTo: the list file its relative paths are taken from, or "" for
// the working folder.
static bool pageFromLine(const std::string &relativeTo, std::string line,
                         BookPage *page)
{
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::string fields[3];
    if (!splitFields(line, fields))
        return false;
    const std::string &foreground = fields[0];
    const std::string &background = fields[1];
    page->title = fields[2];
    if (foreground.empty())
        return false;
    page->foreground = pathInList(relativeTo, foreground);
    page->background =
        background.empty() ? std::string() : pathInList(relativeTo, background);
    page->label = foreground;
    page->name = stemOf(baseNameOf(foreground));
    return !page->name.empty();
}

// Editors on some systems start a UTF-8 text with this mark.
static const char byteOrderMark[] = "\xEF\xBB\xBF";

// Why a page a list's line gives cannot be a page; "" when it can be.
static std::string listedPageFault(const std::string &list, size_t number,
                                   const BookPage &page)
{
    const char *fault = textFault(page.title);
    if (fault != nullptr)
        return worded(listTitleRefused, list.c_str(), number,
                      escapedText(page.title).c_str(), fault);
    if (hasControl(page.foreground) || hasControl(page.background)) {
        const std::string &path =
            hasControl(page.foreground) ? page.foreground : page.background;
        return worded(listPathHasControl, list.c_str(), number,
                      escapedPath(path).c_str());
    }
    // A FIFO would keep the page's worker waiting until its time ran out,
    // a device feed it without end: neither is a page.
    if (isSpecialFile(page.foreground) ||
        (!page.background.empty() && isSpecialFile(page.background))) {
        const std::string &path =
            isSpecialFile(page.foreground) ? page.foreground : page.background;
        return worded(listPathNotAFile, list.c_str(), number, path.c_str());
    }
    return std::string();
}

enum ListLine { lineOfAPage, lineSkipped, lineRefused };

// Line number of the list, read whole unless tooLong, made into page;
// refused (with why) when it shows the file is no list of pages.
static ListLine readListLine(const std::string &list,
                             const std::string &relativeTo, size_t number,
                             bool tooLong, std::string line, BookPage *page,
                             std::string *why)
{
    const char *file = list.c_str();
    if (tooLong || number > maxListLines) {
        *why =
            worded(tooLong ? listLineTooLong : listLinesTooMany, file, number);
        return lineRefused;
    }
    // A name cannot hold a NUL byte: a file that does is no list.
    if (line.find('\0') != std::string::npos) {
        *why = worded(listLineHasNul, file, number);
        return lineRefused;
    }
    if (number == 1 &&
        line.compare(0, sizeof byteOrderMark - 1, byteOrderMark) == 0)
        line.erase(0, sizeof byteOrderMark - 1);
    if (isSkippedLine(line))
        return lineSkipped;
    if (!pageFromLine(relativeTo, line, page)) {
        *why = worded(listLineNotAPage, file, number);
        return lineRefused;
    }
    *why = listedPageFault(list, number, *page);
    return why->empty() ? lineOfAPage : lineRefused;
}

static bool pagesFromList(const std::string &listFile,
                          std::vector<BookPage> *pages, std::string *why)
{
    FILE *list = openTextWithin(listFile.c_str(), maxInputWaitSeconds);
    if (list == nullptr)
        return refuseSystem(why, listFile);
    // A pipe's folder (/dev/fd) is none of the user's: its writer's paths
    // are from the working folder.
    const std::string relativeTo =
        isRegularFile(listFile) ? listFile : std::string();
    std::string line;
    bool tooLong = false;
    ListLine read = lineSkipped;
    for (size_t number = 1;
         read != lineRefused &&
         readBoundedLine(list, maxListLineBytes, &line, &tooLong);
         ++number) {
        BookPage page;
        read = readListLine(listFile, relativeTo, number, tooLong, line, &page,
                            why);
        if (read == lineOfAPage)
            pages->push_back(page);
    }
    bool good = read != lineRefused;
    if (good && ferror(list)) {
        const int error = errno;
        good = failWith(why, pageSourceUnreadable, listFile.c_str(),
                        error == ETIMEDOUT ? inputWaitReason().c_str()
                                           : strerror(error));
    }
    fclose(list);
    return good && checkNotEmpty(*pages, listFile, why);
}

bool collectPages(const PageSource &source, const PageChoice &choice,
                  std::vector<BookPage> *pages, std::string *why,
                  std::vector<SkippedFile> *skipped)
{
    const bool collected =
        source.listFile != nullptr
            ? pagesFromList(source.listFile, pages, why)
            : pagesFromFolders(source.foregroundFolder,
                               source.backgroundFolder != nullptr
                                   ? source.backgroundFolder
                                   : "",
                               source.output != nullptr ? source.output : "",
                               pages, skipped, why);
    if (!collected)
        return false;
    const PartRange chosen = chosenPages(choice, pages->size());
    if (chosen.end - chosen.first > maxBookPages) {
        const std::string from = source.listFile != nullptr
                                     ? std::string(source.listFile)
                                     : folderOfPath(pages->front().foreground);
        return failWith(why, pagesPastTheLimit, from.c_str(), maxBookPages);
    }
    for (BookPage &page : *pages)
        page.name = wellFormedName(page.name);
    return true;
}
