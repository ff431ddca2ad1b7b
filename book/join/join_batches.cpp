/*
 * Fills each djvm command greedily, in file order, closing a batch when the next file would
 * overflow the room.
 */
#include "book/join/join_batches.h"
#include "launch/processes.h"

size_t joinCommandBytes()
{
    return argumentBytes("djvm") + argumentBytes("-c") + maxJoinedNameBytes +
           1 + sizeof(char *);
}

std::vector<size_t> joinBatches(const std::vector<std::string> &files,
                                size_t room)
{
    const size_t fixed = joinCommandBytes();
    std::vector<size_t> ends;
    size_t used = fixed;
    size_t inBatch = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const size_t bytes = argumentBytes(files[i]);
        if (used + bytes > room) {
            // A batch of one joins nothing, so rounds of them would never shrink the list.
            if (inBatch < 2)
                return {};
            ends.push_back(i);
            used = fixed;
            inBatch = 0;
        }
        used += bytes;
        ++inBatch;
    }
    // A last file too long even for a fresh batch is caught only here.
    if (used > room)
        return {};
    ends.push_back(files.size());
    return ends;
}
