// What a part of a book says about itself, so that a join can check that
// its parts are all of one book, each once: the part's number, its pages
// and the book's, and a fingerprint of the book's page list.  It travels as
// metadata of the part's first page, which the join removes again.
#ifndef TWOPLY_BOOK_PART_IDENTITY_H
#define TWOPLY_BOOK_PART_IDENTITY_H

#include "book/page_list.h"

#include <cstddef>
#include <string>
#include <vector>

struct PartIdentity {
    int index; // 1 <= index <= count
    int count;
    size_t firstPage; // the part's pages in the book, counted from 1
    size_t lastPage;
    size_t bookPages;
    std::string fingerprint; // bookFingerprint: 16 hexadecimal digits
    // --lossy's shape block, whose whole blocks the parts hold
    // (partRangeInBlocks); 0: the pages are cut one by one (partRange).
    size_t shapeBlock = 0;
};

// The range of the book's pages the part of that index holds.
PartRange pagesOfPart(const PartIdentity &part, int index);

// A digest of the book's page list in order: every page's label, its name
// in the book and the sizes of its files, so that a renamed, added,
// removed or rewritten page changes it.
std::string bookFingerprint(const std::vector<BookPage> &pages);

// The identity as djvused's set-meta reads it, a key and a quoted value a
// line.
std::string partMetadata(const PartIdentity &part);

// Splits metadata in the form djvused's print-meta writes into the
// identity and the lines of other keys, which are kept.  True when every
// key of an identity is there, well formed, and agrees with itself.
bool readPartMetadata(const std::string &text, PartIdentity *part,
                      std::string *otherLines);

// Puts the identity on the first page of file, a document in folder;
// false with the reason in why (no newline).  *stopped when a stop signal
// came.
bool markPart(const PartIdentity &part, const std::string &editor,
              const std::string &folder, const std::string &file, bool *stopped,
              char *why, size_t whySize);

#endif
