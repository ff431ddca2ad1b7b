/*
 * Checks that a book's output path may be written, and settles the folder and permissions for
 * putting the book in place. The two checks return true to go on, and fill why only when they
 * return false.
 */
#include "book/book_output.h"
#include "book/contract.h"
#include "launch/files.h"
#include "launch/processes.h"

bool isBookOutputKind(const char *output, std::string *why)
{
    if (entryKindOf(output) != entryOther)
        return true;
    *why = worded(outputNotARegularFile, output);
    return false;
}

static bool isApartFrom(const FileIdentity &book, const char *output,
                        const std::string &input, std::string *why)
{
    // An empty name counts as no input and passes before any identity is looked up.
    if (input.empty() || !sameFile(book, identityOf(input)))
        return true;
    *why = worded(outputIsAnInput, output, input.c_str());
    return false;
}

bool isApartFromInputs(const char *output,
                       std::initializer_list<const char *> files,
                       const std::vector<BookPage> &pages, std::string *why)
{
    // Links and other spellings of an input count: the file is compared,
    // not its name.
    const FileIdentity book = identityOf(output);
    // With no known identity for the output there is nothing to compare, so every input passes.
    if (!book.known)
        return true;
    // The null test must come first, since a std::string cannot be made from null.
    for (const char *file : files)
        if (file != nullptr && !isApartFrom(book, output, file, why))
            return false;
    for (const BookPage &page : pages)
        if (!isApartFrom(book, output, page.foreground, why) ||
            !isApartFrom(book, output, page.background, why))
            return false;
    return true;
}

void keepBookPermissions(const std::string &book, const std::string &made)
{
    if (entryKindOf(book) != entryRegular)
        return;
    const int bits = permissionBits(book);
    // Negative bits mean none were read; made then keeps its own.
    if (bits >= 0)
        setPermissionBits(made, bits);
}

std::string bookFolder(const std::string &book)
{
    const std::string folder = folderOfPath(book);
    return folder.empty() ? std::string(".") : folder;
}
