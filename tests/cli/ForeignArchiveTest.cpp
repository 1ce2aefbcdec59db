// Another user who can write into a folder where the user keeps items (a
// sticky folder like /tmp) puts archives beside them: the user's commands
// never remove the user's data on the strength of such an archive, and say
// which form is which.
#include <map>

#include "cli/CliTestSupport.h"

namespace clitest {
namespace {

class ForeignArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0 || !NobodyCli::Possible())
            GTEST_SKIP() << "two users need root and setpriv";
        ASSERT_TRUE(user.ready && other.ready);
        ::chmod(area.path().c_str(), 0755);
    }

    // A folder of `mode` (owned by root) that both users can write into.
    fs::path SharedFolder(const std::string& name, mode_t mode)
    {
        const fs::path folder = area.path() / name;
        fs::create_directory(folder);
        ::chmod(folder.c_str(), mode);
        return folder;
    }
    // Locks `make`'s item `name` with `owner`'s own tervax-cli (classic, as
    // new settings are) in `owner`'s own folder, and has `owner` move the
    // archive to `to`.
    static void Archive(const NobodyCli& owner, const std::string& name,
                        const std::function<void(const fs::path&)>& make, const fs::path& to)
    {
        const fs::path made = owner.top / "work" / name;
        make(made);
        owner.Take(made);
        std::string output;
        ASSERT_EQ(owner.Job("lock", made, &output), 0) << output;
        ASSERT_EQ(runCommand(owner.As() + "mv '" + made.string() + ".____dwl' '" + to.string() + "'"), 0);
    }
    // The folder as the user's items stand, less the job lock file the
    // user's jobs leave.
    static Snapshot Items(const fs::path& folder)
    {
        Snapshot snap = Snap(folder);
        snap.erase(kJobLockFile);
        return snap;
    }

    NobodyCli user;
    NobodyCli other{65533};
    TempDir area{"tervax-shared"};
};

// The user's project folder; with `extra`, as her archive holds it.
std::map<std::string, std::string> ProjectFiles(bool extra)
{
    std::map<std::string, std::string> files{{"plan.txt", "the user's plan"},
                                             {"docs/notes.txt", std::string(3000, 'n')}};
    if (extra)
        files["docs/zz-extra.txt"] = "what she wants the user to have";
    return files;
}

void Project(const fs::path& root, bool extra)
{
    fs::create_directories(root / "docs");
    for (const auto& [name, data] : ProjectFiles(extra))
        writeFile(root / name, data);
}

void Note(const fs::path& path) { writeFile(path, "the user's note"); }

TEST_F(ForeignArchiveTest, APlainItemIsNeverRemovedForAnArchiveNothingProves)
{
    const fs::path shared = SharedFolder("shared", 01777);
    struct Case {
        const char* what;
        const char* name;
        bool hers;       // another user made the archive (else the user, in classic mode)
        bool part;       // the item is a folder the archive holds with one file more (else a file it holds the same)
        std::vector<std::string> jobs;
        const char* why;  // how the row names the archive
    };
    const Case cases[] = {
        {"her archive lists the user's folder and one file more", "Proj", true, true, {"unlock"},
         "an archive that belongs to another user (uid 65533)"},
        {"her archive holds what the user's file holds", "Note.txt", true, false, {"lock", "unlock"},
         "an archive that belongs to another user (uid 65533)"},
        {"the user's own classic archive lists the folder and one file more", "Own", false, true, {"unlock"},
         "an archive that has classic protection"},
        {"the user's own classic archive holds what the file holds", "Own.txt", false, false, {"lock", "unlock"},
         "an archive that has classic protection"},
    };
    for (const auto& c : cases) {
        const fs::path item = shared / c.name;
        if (c.part) {
            Project(item, false);
        } else {
            Note(item);
        }
        user.Take(item);
        const auto make = [&c](const fs::path& path) {
            if (c.part)
                Project(path, true);
            else
                Note(path);
        };
        ASSERT_NO_FATAL_FAILURE(Archive(c.hers ? other : user, c.name, make, shared / (std::string(c.name) + ".____dwl")));
    }
    // The user's new archives are strong from here on.
    ASSERT_EQ(user.Job("protection", "strong"), 0);
    const Snapshot before = Items(shared);
    for (const auto& c : cases) {
        const fs::path item = shared / c.name;
        for (const auto& job : c.jobs) {
            std::string output;
            EXPECT_EQ(user.Job(job, item, &output), 1) << c.what << ": " << job;
            for (const std::string& said : {item.string() + " is the plain item", item.string() + ".____dwl " + c.why,
                                            std::string("both were kept")})
                EXPECT_NE(output.find(said), std::string::npos) << c.what << ": " << job << ": " << said << "\n" << output;
        }
    }
    EXPECT_EQ(Items(shared), before);
}

TEST_F(ForeignArchiveTest, AnotherUsersArchiveUnlocksOnlyOnTheUsersWord)
{
    struct Case {
        const char* what;
        mode_t mode;
        int exit;          // of the unlock allowed
        const char* said;
        bool archiveKept;  // the folder lets only her remove it
    };
    const Case cases[] = {
        {"a sticky folder", 01777, 1,
         " is back whole, but the archive cannot be removed (Operation not permitted; it belongs to another user "
         "(uid 65533)); the archive was kept",
         true},
        {"a folder both may change", 0777, 0, engine::kUnlockComplete, false},
    };
    for (const auto& c : cases) {
        const fs::path folder = SharedFolder("shared" + std::to_string(c.mode), c.mode);
        const fs::path item = folder / "Doc";
        const fs::path archive = folder / "Doc.____dwl";
        ASSERT_NO_FATAL_FAILURE(Archive(other, "Doc", [](const fs::path& path) { Project(path, true); }, archive));
        const Snapshot planted = Items(folder);

        std::string output;
        EXPECT_EQ(user.Job("unlock", item, &output), 1) << c.what;
        EXPECT_NE(output.find("Unlock refused: " + archive.string() + " belongs to another user (uid 65533)"),
                  std::string::npos) << c.what << output;
        EXPECT_NE(output.find("--allow-other-owner"), std::string::npos) << c.what << output;
        EXPECT_EQ(Items(folder), planted) << c.what;

        EXPECT_EQ(user.Job("unlock --allow-other-owner", item, &output), c.exit) << c.what << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << c.what << output;
        EXPECT_EQ(fs::exists(archive), c.archiveKept) << c.what;
        for (const auto& [name, data] : ProjectFiles(true))
            EXPECT_EQ(readFile(item / name), data) << c.what << ": " << name;
        struct stat st {};
        ASSERT_EQ(::lstat(item.c_str(), &st), 0);
        EXPECT_EQ(std::to_string(st.st_uid), user.id) << c.what;
    }
}

}  // namespace
}  // namespace clitest
