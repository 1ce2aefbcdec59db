/*
 * Checks the folder lookups of the platform layer inside an IsolatedHome, whose home, config,
 * data, runtime and config-dirs values give each expected path. The first test follows the XDG
 * variables and their defaults. CacheHomeAs then sets XDG_CACHE_HOME for one scope with
 * XDG_RUNTIME_DIR removed, so that RuntimeDir must use its fallback under the cache. The tests
 * check that this fallback is created as a real folder of mode 0700 owned by the effective user,
 * and that a link or a folder of another user there is refused. The program path is checked
 * against /proc/self/exe, and IsWindows60 only against a forced value.
 */
#include "platform/WindowsVersion.h"
#include "platform/XdgDirs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tervax::test::IsolatedHome;

TEST(XdgDirs, FollowsTheEnvironmentAndItsDefaults)
{
    IsolatedHome home;
    EXPECT_EQ(platform::HomeDir(), home.home().string());
    EXPECT_EQ(platform::ConfigHome(), home.configHome().string());
    EXPECT_EQ(platform::DataHome(), home.dataHome().string());
    EXPECT_EQ(platform::RuntimeDir(), home.runtimeDir().string());
    EXPECT_EQ(platform::FirstConfigDir(), home.configDir().string());
    EXPECT_EQ(platform::AppConfigDir(), home.configHome().string() + "/Kelmora");
    EXPECT_EQ(platform::AppDataDir(), home.dataHome().string() + "/Kelmora");

    // Unset or relative values fall back on the defaults of the rules.
    unsetenv("XDG_CONFIG_HOME");
    // A relative XDG_DATA_HOME counts as unset, so both lookups below fall back on paths under the
    // home folder.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(platform::ConfigHome(), home.home().string() + "/.config");
    EXPECT_EQ(platform::DataHome(), home.home().string() + "/.local/share");

    // The relative first entry is skipped and the trailing slash of the second is dropped, so
    // "/first/dir" is expected.
    setenv("XDG_CONFIG_DIRS", "relative:/first/dir/:/second", 1);
    EXPECT_EQ(platform::FirstConfigDir(), "/first/dir");
    unsetenv("XDG_CONFIG_DIRS");
    // With the variable gone, /etc/xdg is the expected default.
    EXPECT_EQ(platform::FirstConfigDir(), "/etc/xdg");
}

// Without XDG_RUNTIME_DIR: XDG_CACHE_HOME as the test sets it (unset when
// empty), put back at the end of the scope.
class CacheHomeAs {
public:
    explicit CacheHomeAs(const std::string& value)
    {
        // The value and the flag are kept apart so that a variable set to an empty string is put
        // back as set, not removed.
        if (const char* old = std::getenv("XDG_CACHE_HOME"))
            m_saved = old;
        m_set = std::getenv("XDG_CACHE_HOME") != nullptr;
        // This forces RuntimeDir onto its fallback; the destructor puts back only XDG_CACHE_HOME.
        unsetenv("XDG_RUNTIME_DIR");
        if (value.empty())
            unsetenv("XDG_CACHE_HOME");
        else
            setenv("XDG_CACHE_HOME", value.c_str(), 1);
    }
    ~CacheHomeAs()
    {
        if (m_set)
            setenv("XDG_CACHE_HOME", m_saved.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }
    CacheHomeAs(const CacheHomeAs&) = delete;
    CacheHomeAs& operator=(const CacheHomeAs&) = delete;

private:
    std::string m_saved;
    bool m_set = false;
};

TEST(XdgDirs, RuntimeFallbackIsAPrivateFolderInTheUsersOwnCache)
{
    IsolatedHome home;
    struct Case {
        std::string cacheHome, expected;
    };
    // The first case unsets the cache variable, so the default ~/.cache is used. The second gives
    // a trailing slash, and the result must not hold a doubled slash.
    const Case cases[] = {
        {"", home.home().string() + "/.cache/tervax-runtime"},
        {(home.root() / "cache").string() + "/", (home.root() / "cache").string() + "/tervax-runtime"},
    };
    for (const Case& c : cases) {
        CacheHomeAs cache(c.cacheHome);
        const std::string dir = platform::RuntimeDir();
        EXPECT_EQ(dir, c.expected);
        struct stat st{};
        // lstat rather than stat, so a link standing in for the folder would not pass as a
        // directory.
        ASSERT_EQ(lstat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // Only the permission bits are compared: owner read, write and search, nothing for group
        // or others.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
    }
    // One opened to others is closed again.
    CacheHomeAs cache("");
    // Opens the folder made by the first loop pass to everyone; the next RuntimeDir call must set
    // it back to 0700.
    ASSERT_EQ(chmod((home.home() / ".cache/tervax-runtime").c_str(), 0777), 0);
    platform::RuntimeDir();
    struct stat st{};
    ASSERT_EQ(lstat((home.home() / ".cache/tervax-runtime").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(XdgDirs, RuntimeFallbackThatIsNotOursIsRefusedWithAWayOut)
{
    IsolatedHome home;
    const std::string cache = (home.root() / "cache").string();
    CacheHomeAs scope(cache);
    const std::string runtime = cache + "/tervax-runtime";
    // The cache folder must exist before a link can be placed inside it.
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    // A link to a folder of ours is no folder of ours either.
    ASSERT_EQ(mkdir((cache + "/elsewhere").c_str(), 0700), 0);
    // The target is relative, so the link resolves to the "elsewhere" folder beside it, which is a
    // real folder of this user.
    ASSERT_EQ(symlink("elsewhere", runtime.c_str()), 0);
    std::vector<std::string> kinds{"a link"};
    // Handing a folder to another owner needs root, so that case runs only as root.
    if (geteuid() == 0)
        kinds.push_back("another user's folder");
    for (const std::string& kind : kinds) {
        if (kind != "a link") {
            // The link from the first case is replaced by a real folder of mode 0700 whose owner
            // is then changed away from the root user running this.
            ASSERT_EQ(unlink(runtime.c_str()), 0);
            ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
            ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
        }
        try {
            const std::string dir = platform::RuntimeDir();
            ADD_FAILURE() << kind << " was taken as the runtime folder: " << dir;
        } catch (const std::runtime_error& e) {
            // The error must name the refused path and say how to get round it.
            EXPECT_NE(std::string(e.what()).find(runtime), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("set XDG_RUNTIME_DIR"), std::string::npos) << e.what();
        }
    }
}

TEST(XdgDirs, ProgramPathIsTheRunningFile)
{
    char buf[4096];
    // readlink does not end the text with a NUL, so n bounds the string.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(platform::ProgramPath(), std::string(buf, static_cast<size_t>(n)));
    EXPECT_EQ(platform::ProgramName(), "platform_tests");
}

TEST(WindowsVersion, IsFalseUnlessATestForcesIt)
{
    EXPECT_FALSE(platform::IsWindows60());
    // The forced value is set back to false so later tests see the default.
    platform::SetWindows60ForTests(true);
    EXPECT_TRUE(platform::IsWindows60());
    platform::SetWindows60ForTests(false);
    EXPECT_FALSE(platform::IsWindows60());
}

}  // namespace
