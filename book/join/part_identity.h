// What a part of a book carries about itself, so that a join can check that
// its parts are all of one book, each once, made the same way from the
// same bytes: the part's number, its pages and the book's, a fingerprint
// of the book's page list, the options that change a page's bytes, and
// what the task saw of every page's files.  It travels as metadata of the
// part's first page, which the join removes again.
#ifndef TWOPLY_BOOK_JOIN_PART_IDENTITY_H
#define TWOPLY_BOOK_JOIN_PART_IDENTITY_H

#include "book/book_records.h"
#include "book/join/djvu_tool.h"
#include "book/pages/page_list.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One page of the book as a task saw it: a hash of its files' bytes and
// the last time either of them changed.  A change time is the system's
// own (no one can set it back), so of two tasks that saw a page's bytes
// differently, the one with the later time saw it as it is now.
struct PageSeen {
    uint64_t hash;
    long long changed; // nanoseconds since the epoch; 0: a file not read
};

struct PartIdentity {
    int index; // 1 <= index <= count
    int count;
    size_t firstPage; // the part's pages in the book, counted from 1
    size_t lastPage;
    size_t bookPages;
    std::string fingerprint;    // bookFingerprint: 16 hexadecimal digits
    std::string settings;       // bookSettings
    std::vector<PageSeen> seen; // every page of the book, in order
    // --lossy's shape block, whose whole blocks the parts hold
    // (partRangeInBlocks); 0: the pages are cut one by one (partRange).
    size_t shapeBlock = 0;
};

// The range of the book's pages the part of that index holds.
PartRange pagesOfPart(const PartIdentity &part, int index);

// A digest of the book's page list in order: every page's label, its name
// in the book and its background's name, so that a renamed, added or
// removed page changes it.  The pages' bytes are in seePages.
std::string bookFingerprint(const std::vector<BookPage> &pages);

// The options that change a page's bytes, one "--name=value" a word, in a
// fixed order, "-" for an option not given.
std::string bookSettings(const PageEncoding &encoding,
                         const ShapeSharing &shapes);

// Reads every page's files (a file that is not a regular one is not read,
// and is seen as such): a part's pages are named by their bytes, not their
// sizes, so that a page rewritten in place, or a folder of another book's
// pages of the same names, tells.
std::vector<PageSeen> seePages(const std::vector<BookPage> &pages);

// The option that differs between two settings, named for each as "with
// --dpi 600" or "without --dpi"; false when they are the same.
bool settingDiffers(const std::string &a, const std::string &b,
                    std::string *aNamed, std::string *bNamed);

// The identity as djvused's set-meta reads it, a key and a quoted value a
// line.
std::string partMetadata(const PartIdentity &part);

// Splits metadata in the form djvused's print-meta writes into the
// identity and the lines of other keys, which are kept.  True when every
// key of an identity is there, well formed, and agrees with itself.
bool readPartMetadata(const std::string &text, PartIdentity *part,
                      std::string *otherLines);

// Puts the identity on the first page of file, a document in folder,
// within joinToolSeconds; failed with the reason in why (no newline), or
// stopped when a stop signal came.
StepEnd markPart(const PartIdentity &part, const std::string &editor,
                 const std::string &folder, const std::string &file,
                 int pageTimeout, std::string *why);

#endif
