/*
 * Tests three functions. PlainPathOf strips each trailing ".____dwl", case-sensitively, from every
 * part of a path. ItemNameOf gives the last part of that plain path. ArchivePathOf adds exactly
 * one ".____dwl" to a plain path.
 */
#include <gtest/gtest.h>

#include "core/ItemPaths.h"

TEST(ItemPaths, PlainAndArchiveNames)
{
    struct Case { const char* path; const char* plain; const char* name; };
    const Case cases[] = {
        {"/data/Photos", "/data/Photos", "Photos"},
        {"/data/Photos.____dwl", "/data/Photos", "Photos"},
        {"/x.____dwl/y.____dwl", "/x/y", "y"},
        {"/data/a.txt.____dwl.____dwl", "/data/a.txt", "a.txt"},
        {"/data/a.____dw", "/data/a.____dw", "a.____dw"},  // not the suffix
        {"/data/A.____DWL", "/data/A.____DWL", "A.____DWL"},  // case-sensitive
        {".____dwl", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::PlainPathOf(c.path), c.plain) << c.path;
        EXPECT_EQ(app::ItemNameOf(c.path), c.name) << c.path;
        EXPECT_EQ(app::ArchivePathOf(app::PlainPathOf(c.path)), std::string(c.plain) + ".____dwl") << c.path;
    }
}
