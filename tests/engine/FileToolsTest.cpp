/*
 * Tests for the engine's path helpers and tree tools. They cover splitting paths into name, parent
 * and extension, deriving plain and archive names, and deleting read-only trees without following
 * links. They also cover collecting a tree in file-then-folder order while refusing special files,
 * and keeping AddList paths at fixed addresses.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/TreeCollector.h"
#include "engine/CFileTools.h"
#include "engine/JobPaths.h"
#include "support/TestEnv.h"

using namespace engine;
namespace fs = std::filesystem;
using tervax::test::TempDir;
using tervax::test::writeFile;

TEST(FileTools, PathPieces)
{
    struct Case { const char* path; const char* name; const char* parent; const char* ext; };
    // Each row gives a path and its expected name, parent and extension. A leading-dot name in a
    // folder counts as an extension, while a bare name is its own parent and has no extension.
    const Case cases[] = {
        {"/data/Photos.____dwl", "Photos.____dwl", "/data", ".____dwl"},
        {"/data/", "", "/data", ""},
        {"/a.txt", "a.txt", "/", ".txt"},
        {"name", "name", "name", ""},
        {"/my.dir/file", "file", "/my.dir", ""},
        {"/home/.profile", ".profile", "/home", ".profile"},
        {".profile", ".profile", ".profile", ""},
        {"/x/back\\slash.t", "back\\slash.t", "/x", ".t"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CFileTools::GetFileName(c.path), c.name) << c.path;
        EXPECT_EQ(CFileTools::GetParentPath(c.path, "/"), c.parent) << c.path;
        EXPECT_EQ(CFileTools::GetExtension(c.path), c.ext) << c.path;
    }
}

TEST(FileTools, ArchiveNaming)
{
    // The archive extension is dropped from every component, not only the last:
    // "/x.____dwl/y.____dwl" gives plain "/x/y".
    const auto paths = JobPaths::From("/x.____dwl/y.____dwl");
    EXPECT_EQ(paths.plain, "/x/y");
    EXPECT_EQ(paths.archive, "/x/y.____dwl");
    EXPECT_EQ(paths.parent, "/x");
    EXPECT_EQ(paths.name, "y");
    // The trailing slash is dropped before the extension is added, so the archive is
    // "Photos.____dwl" and not "Photos/.____dwl".
    const auto slash = JobPaths::From("/data/Photos/");
    EXPECT_EQ(slash.plain, "/data/Photos");
    EXPECT_EQ(slash.archive, "/data/Photos.____dwl");
}

TEST(FileTools, DeleteTreeRemovesReadOnlyPartsButNeverFollowsLinks)
{
    TempDir dir;
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    writeFile(outside / "keep.txt", "keep");
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "ro" / "deep");
    writeFile(tree / "ro" / "deep" / "f.txt", "x");
    writeFile(tree / "ro" / "g.txt", "y");
    ::chmod((tree / "ro" / "g.txt").c_str(), 0400);
    ::chmod((tree / "ro" / "deep").c_str(), 0500);
    ::chmod((tree / "ro").c_str(), 0500);
    // The link inside the tree points at "outside"; deleting it must remove only the link and
    // leave keep.txt.
    fs::create_directory_symlink(outside, tree / "link");
    ::chmod(dir.path().c_str(), 0755);

    std::string error;
    EXPECT_TRUE(CFileTools::DeleteTree(tree.string() + "/", true, &error)) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    struct stat st {};
    ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // the parent is not touched
}

TEST(FileTools, CollectTreeListsFilesThenFoldersDepthFirstAndRefusesSpecialFiles)
{
    TempDir dir;
    const fs::path photos = dir / "Photos";
    fs::create_directories(photos / "2019");
    writeFile(photos / "a.jpg", "a");
    writeFile(photos / "2019" / "b.jpg", "bb");
    fs::create_symlink("a.jpg", photos / "l");

    AddList added;
    std::string error;
    ASSERT_TRUE(TreeCollector::Build(photos.string(), added, &error)) << error;
    // The five entries are the root, a.jpg, the link l, 2019 and 2019/b.jpg. The root's files come
    // before its subfolder, and the subfolder's file follows it.
    ASSERT_EQ(added.size(), 5u);
    EXPECT_EQ(added[0].path, photos.string());
    EXPECT_TRUE(added[0].folder);
    EXPECT_EQ(added[3].path, (photos / "2019").string());
    EXPECT_EQ(added[4].path, (photos / "2019" / "b.jpg").string());
    EXPECT_EQ(added[4].fullSize, 2u);
    bool sawLink = false;
    for (const CAddInfo& info : added)
        sawLink |= info.kind == platform::PathKind::Symlink;
    EXPECT_TRUE(sawLink);

    // A FIFO in a subfolder is enough to make the whole build fail.
    ASSERT_EQ(::mkfifo((photos / "2019" / "pipe").c_str(), 0600), 0);
    AddList refused;
    EXPECT_FALSE(TreeCollector::Build(photos.string(), refused, &error));
    EXPECT_NE(error.find("special file"), std::string::npos) << error;
}

TEST(FileTools, AddListKeepsEveryPathWhereItWasPutAcrossBlocks)
{
    // Enough paths to fill several blocks, one longer than a block between
    // them: each view stays where it was, NUL-terminated, and moving the
    // list moves no path.
    AddList list;
    std::vector<std::string> paths;
    // kBlock + 10 characters cannot fit in one block, so this path needs its own storage.
    const std::string longPath = "/" + std::string(AddList::kBlock + 10, 'x');
    for (int i = 0; i < 30000; ++i) {
        paths.push_back(i == 12345 ? longPath : "/tree/folder" + std::to_string(i % 97) + "/file" + std::to_string(i));
        CAddInfo info;
        info.path = paths.back();
        info.fullSize = static_cast<std::uint64_t>(i);
        info.kind = platform::PathKind::File;
        list.push_back(info);
    }
    const char* first = list[0].c_path();
    const AddList moved = std::move(list);
    ASSERT_EQ(moved.size(), paths.size());
    // The first path's pointer is unchanged after the move, so the storage moved with the list
    // rather than being copied.
    EXPECT_EQ(moved[0].c_path(), first);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ASSERT_EQ(moved[i].path, paths[i]) << i;
        ASSERT_EQ(moved[i].c_path()[paths[i].size()], '\0') << i;
        ASSERT_EQ(moved[i].fullSize, i);
    }
}
