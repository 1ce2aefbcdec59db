/*
 * Exercises the platform file helpers against a scratch folder: how each kind of path is
 * classified and which attribute bits it gets, whole-file replacement and the folder it leaves,
 * folder creation and syncing, error text, and FileLock's exclusive holds. Each test builds its
 * own TempDir.
 */
#include "platform/FileLock.h"
#include "platform/FileUtil.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace platform;
using tervax::test::readFile;
using tervax::test::TempDir;
using tervax::test::writeFile;

TEST(FileUtil, KindsAndAttributesWithoutFollowingLinks)
{
    TempDir dir;
    const std::string file = (dir / "file.txt").string();
    const std::string hidden = (dir / ".hidden").string();
    const std::string folder = (dir / "folder").string();
    const std::string link = (dir / "link").string();
    const std::string dangling = (dir / "dangling").string();
    const std::string fifo = (dir / "fifo").string();
    writeFile(file, "x");
    writeFile(hidden, "x");
    fs::create_directory(folder);
    fs::create_symlink(folder, link);
    fs::create_symlink(dir / "nowhere", dangling);
    // The fifo is what yields PathKind::Special, and chmod 0444 is what gives the file
    // kAttrReadOnly.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);

    struct Row {
        std::string path;
        PathKind kind, target;
        std::uint32_t attrs;
    };
    // kind describes the path itself and target follows a link. The link to a folder still gets
    // attrs 0, not kAttrDirectory, so attributes are read without following links, and only a
    // missing path gets kAttrInvalid.
    const Row rows[] = {
        {file, PathKind::File, PathKind::File, kAttrReadOnly},
        {hidden, PathKind::File, PathKind::File, kAttrHidden},
        {folder, PathKind::Folder, PathKind::Folder, kAttrDirectory},
        {link, PathKind::Symlink, PathKind::Folder, 0},
        {dangling, PathKind::Symlink, PathKind::Missing, 0},
        {fifo, PathKind::Special, PathKind::Special, 0},
        {(dir / "missing").string(), PathKind::Missing, PathKind::Missing, kAttrInvalid},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(GetPathKind(r.path), r.kind) << r.path;
        EXPECT_EQ(GetTargetKind(r.path), r.target) << r.path;
        EXPECT_EQ(GetAttributes(r.path), r.attrs) << r.path;
        // A dangling link still counts as existing, because its kind is Symlink and not Missing.
        EXPECT_EQ(PathExists(r.path), r.kind != PathKind::Missing) << r.path;
    }
}

TEST(FileUtil, AtomicReplaceWritesWholeFilesAndLeavesNoTemporaries)
{
    TempDir dir;
    const std::string path = (dir / "store.dat").string();
    ASSERT_TRUE(AtomicReplaceFile(path, "first", 0600));
    // The second write has an embedded NUL and is 15 bytes long, so the read-back proves the whole
    // byte count is written, and the new mode 0640 proves each call sets the mode.
    ASSERT_TRUE(AtomicReplaceFile(path, std::string("second\0with nul", 15), 0640));
    EXPECT_EQ(readFile(path), std::string("second\0with nul", 15));
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Exactly one entry means no temporary file is left after the two replacements.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A folder that does not exist: the call fails and creates nothing.
    EXPECT_FALSE(AtomicReplaceFile((dir / "no/such/file").string(), "x"));
    // The target is a folder: the rename fails, the folder is untouched.
    fs::create_directory(dir / "folder");
    writeFile(dir / "folder" / "inside", "keep");
    EXPECT_FALSE(AtomicReplaceFile((dir / "folder").string(), "x"));
    EXPECT_EQ(readFile(dir / "folder" / "inside"), "keep");
    // Two entries, store.dat and folder, mean neither failed call left anything behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(FileUtil, MakeDirsAndSync)
{
    TempDir dir;
    const std::string deep = (dir / "a/b/c").string();
    EXPECT_TRUE(MakeDirs(deep, 0700));
    EXPECT_TRUE(MakeDirs(deep, 0700));  // already there
    EXPECT_EQ(GetPathKind(deep), PathKind::Folder);
    writeFile(dir / "file", "x");
    // A path below a regular file cannot be created.
    EXPECT_FALSE(MakeDirs((dir / "file/sub").string()));
    EXPECT_TRUE(FsyncPath((dir / "file").string()));
    EXPECT_TRUE(FsyncParentDir((dir / "file").string()));
    EXPECT_FALSE(FsyncPath((dir / "missing").string()));
    EXPECT_EQ(ErrnoText(ENOENT), "No such file or directory");
}

TEST(FileLock, HoldsExclusivelyUntilReleased)
{
    TempDir dir;
    const std::string archive = (dir / "a.____dwl").string();
    writeFile(archive, "zip");
    FileLock first, second;
    EXPECT_FALSE(first.HoldExisting((dir / "missing").string()));
    ASSERT_TRUE(first.HoldExisting(archive));
    // While first holds the archive, a second FileLock is refused, and the hold moves with the
    // object.
    EXPECT_FALSE(second.HoldExisting(archive));
    FileLock moved = std::move(first);
    EXPECT_FALSE(first.IsHeld());
    EXPECT_TRUE(moved.IsHeld());
    EXPECT_FALSE(second.Acquire(archive, false));
    moved.Release();
    EXPECT_TRUE(second.Acquire(archive, false));

    const std::string lockFile = (dir / "new.lock").string();
    FileLock a, b;
    // With true, Acquire creates the missing lock file, which the stat check shows gets mode 0600.
    ASSERT_TRUE(a.Acquire(lockFile, true));
    EXPECT_FALSE(b.Acquire(lockFile, false));
    struct stat st{};
    ASSERT_EQ(stat(lockFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace

