// The batches a join of many pages is cut into, each fitting the
// arguments of one djvm command.
#include "book/join/join_batches.h"
#include "launch/processes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A file name of n bytes.
std::string named(size_t n)
{
    return std::string(n, 'x');
}

// The bytes a file name of n bytes takes among the arguments.
size_t bytesOf(size_t n)
{
    return argumentBytes(named(n));
}

struct BatchCase {
    const char *what;
    std::vector<size_t> names; // the files' name lengths
    size_t room;               // beyond the command's own bytes
    std::vector<size_t> ends;
};

TEST(JoinBatches, CutTheFilesWhereTheArgumentsAreFull)
{
    const BatchCase cases[] = {
        {"all in one command", {10, 10, 10}, 3 * bytesOf(10), {3}},
        {"one byte short of all", {10, 10, 10}, 3 * bytesOf(10) - 1, {2, 3}},
        {"batches of two", {10, 10, 10, 10}, 2 * bytesOf(10), {2, 4}},
        {"an odd file over", {10, 10, 10, 10, 10}, 2 * bytesOf(10), {2, 4, 5}},
        {"names of several lengths",
         {50, 10, 10, 50, 10},
         bytesOf(50) + 2 * bytesOf(10),
         {3, 5}},
        {"a batch that cannot hold two files",
         {10, 10, 10},
         2 * bytesOf(10) - 1,
         {}},
        {"a last file too long for a batch of its own",
         {10, 10, 100},
         bytesOf(100) - 1,
         {}},
        {"a first file too long for the command",
         {100, 10},
         bytesOf(100) - 1,
         {}},
    };
    for (const BatchCase &test : cases) {
        std::vector<std::string> files;
        for (const size_t n : test.names)
            files.push_back(named(n));
        EXPECT_EQ(joinBatches(files, joinCommandBytes() + test.room), test.ends)
            << test.what;
    }
}

TEST(JoinBatches, NoneWhereTheCommandAloneDoesNotFit)
{
    EXPECT_EQ(joinBatches({named(1), named(1)}, joinCommandBytes() - 1),
              std::vector<size_t>());
}

} // namespace
