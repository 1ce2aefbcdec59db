#include "platform/FileUtil.h"
#include "platform/PathPresence.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tervax::test::TempDir;
using tervax::test::writeFile;

// Whatever way a path is answered (its folder read once, or looked up
// alone), the answer is lstat's.
TEST(PathPresence, AnswersAsLstatForListedFoldersAndSinglePaths)
{
    TempDir dir;
    const fs::path many = dir / "many";
    fs::create_directories(many / "sub");
    std::vector<std::string> asked;
    for (int i = 0; i < 40; ++i) {
        asked.push_back((many / ("f" + std::to_string(i))).string());
        if (i % 3 == 0) writeFile(asked.back(), "x");
    }
    fs::create_symlink(many / "nowhere", many / "dangling");  // lstat sees the link itself
    writeFile(dir / "alone.txt", "x");
    const std::vector<std::string> odd = {
        (many / "dangling").string(), (many / "sub").string(), (many / "sub/").string(), (many / ".").string(),
        (many / "..").string(),        (dir / "alone.txt").string(), (dir / "absent").string(),
        (many / "f0" / "below").string(), "/", "relative-name"};
    asked.insert(asked.end(), odd.begin(), odd.end());

    const platform::PathPresence presence(asked);
    for (const auto& path : asked) EXPECT_EQ(presence.Exists(path), platform::PathExists(path)) << path;
    // Paths not announced are looked up too.
    EXPECT_TRUE(presence.Exists((dir / "alone.txt").string()));
    EXPECT_FALSE(presence.Exists((many / "unannounced").string()));
}

}  // namespace
