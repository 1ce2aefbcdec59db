#include "platform/MoveNoReplace.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

using tervax::test::readFile;
using tervax::test::TempDir;
using tervax::test::writeFile;

// Both the move with the flag and the fallback for file systems that
// refuse it: a file or folder reaches a free name, and nothing that
// already stands at the new name is ever replaced.
TEST(MoveNoReplace, MovesToAFreeNameAndNeverReplaces)
{
    using Move = std::function<int(const std::string&, const std::string&)>;
    const std::vector<std::pair<const char*, Move>> moves = {
        {"with the flag", platform::MoveNoReplace},
        {"fallback", platform::MoveWithoutNoReplaceFlag},
    };
    for (const auto& [name, move] : moves) {
        SCOPED_TRACE(name);
        TempDir dir;
        writeFile(dir / "file", "moved");
        fs::create_directory(dir / "folder");
        writeFile(dir / "folder" / "inside", "inside");
        fs::create_symlink("nowhere", dir / "link");

        EXPECT_EQ(move((dir / "file").string(), (dir / "file2").string()), 0);
        EXPECT_EQ(readFile(dir / "file2"), "moved");
        EXPECT_FALSE(fs::exists(dir / "file"));
        EXPECT_EQ(move((dir / "folder").string(), (dir / "folder2").string()), 0);
        EXPECT_EQ(readFile(dir / "folder2" / "inside"), "inside");
        EXPECT_EQ(move((dir / "link").string(), (dir / "link2").string()), 0);
        EXPECT_EQ(fs::read_symlink(dir / "link2"), "nowhere");

        // Taken names: a file, an empty folder, a dangling link.
        writeFile(dir / "taken", "kept");
        fs::create_directory(dir / "empty");
        fs::create_symlink("nowhere", dir / "dangling");
        for (const char* from : {"file2", "folder2", "link2"}) {
            for (const char* to : {"taken", "empty", "dangling"}) {
                errno = 0;
                EXPECT_EQ(move((dir / from).string(), (dir / to).string()), -1) << from << " -> " << to;
                EXPECT_EQ(errno, EEXIST) << from << " -> " << to;
            }
        }
        EXPECT_EQ(readFile(dir / "taken"), "kept");
        EXPECT_TRUE(fs::is_empty(dir / "empty"));
        EXPECT_EQ(fs::read_symlink(dir / "dangling"), "nowhere");
        EXPECT_EQ(readFile(dir / "file2"), "moved");
        EXPECT_EQ(readFile(dir / "folder2" / "inside"), "inside");
        EXPECT_EQ(move((dir / "missing").string(), (dir / "other").string()), -1);
        EXPECT_EQ(errno, ENOENT);
    }
}

}  // namespace
