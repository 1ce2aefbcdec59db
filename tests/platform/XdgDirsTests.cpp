#include "platform/WindowsVersion.h"
#include "platform/XdgDirs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(platform::ConfigHome(), home.home().string() + "/.config");
    EXPECT_EQ(platform::DataHome(), home.home().string() + "/.local/share");

    setenv("XDG_CONFIG_DIRS", "relative:/first/dir/:/second", 1);
    EXPECT_EQ(platform::FirstConfigDir(), "/first/dir");
    unsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(platform::FirstConfigDir(), "/etc/xdg");
}

TEST(XdgDirs, RuntimeFallbackIsAPrivateFolderOfOurOwn)
{
    IsolatedHome home;
    unsetenv("XDG_RUNTIME_DIR");
    const std::string dir = platform::RuntimeDir();
    EXPECT_EQ(dir, "/tmp/tervax-runtime-" + std::to_string(geteuid()));
    struct stat st{};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    rmdir(dir.c_str());  // only when nothing else uses it
}

TEST(XdgDirs, ProgramPathIsTheRunningFile)
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(platform::ProgramPath(), std::string(buf, static_cast<size_t>(n)));
    EXPECT_EQ(platform::ProgramName(), "platform_tests");
}

TEST(WindowsVersion, IsFalseUnlessATestForcesIt)
{
    EXPECT_FALSE(platform::IsWindows60());
    platform::SetWindows60ForTests(true);
    EXPECT_TRUE(platform::IsWindows60());
    platform::SetWindows60ForTests(false);
    EXPECT_FALSE(platform::IsWindows60());
}

}  // namespace
