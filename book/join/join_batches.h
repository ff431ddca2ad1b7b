// The pages of a book whose names do not fit the arguments of one djvm
// command, as the system limits them, are joined in rounds: each round
// joins every batch of files that fits one command into one file, and the
// next round joins those files.
#ifndef TWOPLY_BOOK_JOIN_JOIN_BATCHES_H
#define TWOPLY_BOOK_JOIN_JOIN_BATCHES_H

#include <cstddef>
#include <string>
#include <vector>

// The joined document's name in the private folder until it is the book.
constexpr char joinedBookName[] = "book.djvu";
// A join's output is joinedBookName or a batch's "batch-R-N.djvu", this
// long at most.
constexpr size_t maxJoinedNameBytes = 40;

// The bytes of "djvm -c JOINED" and of the arguments' end, which every
// command of a join takes before its files.
size_t joinCommandBytes();

// The files cut, in order, into batches that each fit one djvm command in
// room bytes of arguments (argumentBytes counting each): the index past
// each batch's last file.  Empty when a batch before the last cannot hold
// two files, or the last cannot hold the files left for it.
std::vector<size_t> joinBatches(const std::vector<std::string> &files,
                                size_t room);

#endif
