/*
 * Checks two predicates over one table of entry names: whether a name stays inside the folder it
 * is extracted into, and whether it is already in canonical form. Every name the table marks
 * canonical is also marked safe.
 */
#include <gtest/gtest.h>

#include "zip/ZipSafePath.h"

TEST(ZipSafePath, EntryNamesThatStayInsideTheirFolder)
{
    struct Case { std::string name; bool safe; bool canonical; };
    // Names with an empty or "." segment, a doubled or trailing slash, or no characters at all are
    // safe but not canonical. Absolute paths, drive prefixes, ".." segments and an embedded NUL
    // are neither.
    const Case cases[] = {
        {"Photos", true, true},
        {"Photos/2019/img.jpg", true, true},
        {"a\\b", true, true},                 // a backslash is a name character on disk
        {"Photos/", true, false},
        {"./Photos", true, false},
        {"Photos//x", true, false},
        {"Photos/./x", true, false},
        {"", true, false},
        {"/etc/passwd", false, false},
        {"\\etc", false, false},
        {"C:/x", false, false},
        {"..", false, false},
        {"a/../../b", false, false},
        {"a\\..\\b", false, false},
        {std::string("a\0b", 3), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZipSafePath::IsSafeEntryName(c.name), c.safe) << c.name;
        EXPECT_EQ(ZipSafePath::IsCanonicalEntryName(c.name), c.canonical) << c.name;
    }
}
