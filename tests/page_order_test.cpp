// The page list's pure rules, which need no DjVu tools: the natural order
// of page names, where a list's paths lead, and the names of the files
// made after the pages.
#include "book/pages/page_list.h"
#include "launch/files.h"

#include <gtest/gtest.h>

namespace
{

// Compares every pair in both directions, so the order must also be antisymmetric, and equal only
// for a name with itself.
TEST(PageOrder, NaturalOrderThenBytes)
{
    // Digit runs compare by value, so a2 comes before a10. Equal values fall back to bytes: p007
    // before p7. The last number, twenty nines, is too large for 64 bits and must still sort last.
    const char *const sorted[] = {
        "a",      "a1",    "a01b", "a1b",  "a2",
        "a10",    "a010b", "b",    "p007", "p7",
        "p7.tif", "p8",    "p9x",  "p10",  "p99999999999999999999"};
    const size_t count = sizeof sorted / sizeof *sorted;
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < count; ++j) {
            const int order = naturalCompare(sorted[i], sorted[j]);
            EXPECT_EQ(order < 0, i < j) << sorted[i] << " " << sorted[j];
            EXPECT_EQ(order == 0, i == j) << sorted[i] << " " << sorted[j];
        }
}

TEST(PageOrder, ListPathsAreRelativeToTheListsFolder)
{
    // Only a relative path takes the list's folder; an absolute one is opened as it stands.
    const struct {
        const char *list;
        const char *path;
        const char *opened;
    } cases[] = {
        {"pages.txt", "fg/p1.png", "fg/p1.png"},
        {"in/pages.txt", "fg/p1.png", "in/fg/p1.png"},
        {"/in/pages.txt", "p1.png", "/in/p1.png"},
        {"/pages.txt", "fg/p1.png", "/fg/p1.png"},
        {"/pages.txt", "/other/p1.png", "/other/p1.png"},
        {"in/pages.txt", "/other/p1.png", "/other/p1.png"},
    };
    for (const auto &test : cases)
        EXPECT_EQ(pathInList(test.list, test.path), test.opened)
            << test.list << " " << test.path;
    EXPECT_EQ(folderOfPath("book.djvu"), "");
    // The root must not come back as "", which stands for a path without a folder.
    EXPECT_EQ(folderOfPath("/book.djvu"), "/");
    EXPECT_EQ(folderOfPath("out/book.djvu"), "out");
}

// A page's file and a block's dictionary are named after the page where
// the extension still fits in a file's name, and otherwise not.
TEST(PageOrder, FileNamesTakeTheExtensionOnlyWhereItFits)
{
    const std::string longest(maxFileNameBytes - 5, 'p');
    const std::string tooLong(maxFileNameBytes - 4, 'p');
    const struct {
        std::string name;
        std::string book;
        std::string dictionary;
    } cases[] = {
        {"p1", "p1.djvu", "p1.djbz"},
        {longest, longest + ".djvu", longest + ".djbz"},
        {tooLong, tooLong, "shapes.djbz"},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(bookFileName(test.name), test.book) << test.name.size();
        EXPECT_EQ(withExtensionIfItFits(test.name, ".djbz", "shapes.djbz"),
                  test.dictionary)
            << test.name.size();
    }
}

} // namespace
