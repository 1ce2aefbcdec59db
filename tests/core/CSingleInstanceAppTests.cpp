#include "core/AppGuid.h"
#include "core/CSingleInstanceApp.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

using tervax::test::IsolatedHome;

class RecordingApp : public CSingleInstanceApp {
public:
    explicit RecordingApp(const std::string& commandLine) : CSingleInstanceApp(commandLine) {}
    ~RecordingApp() override { StopForwarding(); }

    std::vector<std::string> Lines()
    {
        std::lock_guard guard(m_mutex);
        return m_lines;
    }

protected:
    void OnSecondInstance(const std::string& commandLine) override
    {
        std::lock_guard guard(m_mutex);
        m_lines.push_back(commandLine);
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

TEST(CSingleInstanceApp, LaterCopiesReachTheFirstOnesOnSecondInstance)
{
    IsolatedHome home;
    EXPECT_EQ(std::string(tervax::kTervaxGuid).size(), 38u);

    RecordingApp first("\"/usr/bin/tervax\" -startup");
    ASSERT_TRUE(first.IsFirstInstance());
    EXPECT_EQ(first.GetCommandLine(), "\"/usr/bin/tervax\" -startup");
    {
        // Arrives before the first copy listens for it: kept, not lost.
        CSingleInstanceApp early("\"/usr/bin/tervax\"");
        EXPECT_FALSE(early.IsFirstInstance());
        EXPECT_TRUE(early.Forwarded());
    }
    first.StartForwarding();
    {
        CSingleInstanceApp later("\"/usr/bin/tervax\" -path:\"/home/u/a b\"");
        EXPECT_FALSE(later.IsFirstInstance());
        EXPECT_TRUE(later.Forwarded());
    }
    EXPECT_EQ(first.Lines(), (std::vector<std::string>{"\"/usr/bin/tervax\"", "\"/usr/bin/tervax\" -path:\"/home/u/a b\""}));
}

TEST(CSingleInstanceApp, AnUnusableRuntimeFolderIsReportedNotThrown)
{
    IsolatedHome home;
    setenv("XDG_RUNTIME_DIR", (home.root() / "missing").c_str(), 1);
    CSingleInstanceApp app("\"/usr/bin/tervax\"");
    EXPECT_FALSE(app.IsFirstInstance());
    EXPECT_FALSE(app.Forwarded());
    EXPECT_NE(app.InstanceError().find("missing"), std::string::npos) << app.InstanceError();
}

}  // namespace
