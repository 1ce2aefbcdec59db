/*
 * Tests that a CSingleInstanceApp started while a first copy exists is not first and forwards its
 * command line to the first copy's OnSecondInstance. Lines sent before StartForwarding are kept
 * and delivered once it runs. A later copy adds an activation token from its environment to the
 * line it forwards. A runtime folder that cannot be used is reported through InstanceError instead
 * of being thrown.
 */
#include "core/AppGuid.h"
#include "core/CCmdLineParser.h"
#include "core/CSingleInstanceApp.h"
#include "core/CommandTexts.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

using tervax::test::IsolatedHome;

// Records each forwarded line. The mutex guards the list between the recording override and Lines,
// which returns a copy.
class RecordingApp : public CSingleInstanceApp {
public:
    explicit RecordingApp(const std::string& commandLine) : CSingleInstanceApp(commandLine) {}
    // Forwarding stops here, before m_mutex and m_lines are destroyed. The base destructor runs
    // only after them, so a late OnSecondInstance would otherwise touch destroyed members.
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
    // The GUID's text form is 38 characters.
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
    // The early line comes first, so the order of arrival is kept.
    EXPECT_EQ(first.Lines(), (std::vector<std::string>{"\"/usr/bin/tervax\"", "\"/usr/bin/tervax\" -path:\"/home/u/a b\""}));
}

TEST(CSingleInstanceApp, ALaterCopyHandsOverTheActivationTokenOfItsStart)
{
    IsolatedHome home;
    RecordingApp first("\"/usr/bin/tervax\"");
    ASSERT_TRUE(first.IsFirstInstance());
    first.StartForwarding();
    // Wayland's token first; X11's startup id where there is none.
    const struct {
        const char* wayland;
        const char* x11;
        const char* token;
    } cases[] = {
        {"wl-token_1", "x11-id", "wl-token_1"},
        {nullptr, "kwin-1234-host-tervax-0_TIME56789", "kwin-1234-host-tervax-0_TIME56789"},
        {nullptr, nullptr, nullptr},
        {"with \"quote", nullptr, nullptr},  // cannot be carried: left out, the line still goes
    };
    for (const auto& c : cases) {
        // Each case sets or removes both variables, so no value from an earlier case carries into
        // the next.
        for (const auto& [name, value] : {std::pair{"XDG_ACTIVATION_TOKEN", c.wayland}, std::pair{"DESKTOP_STARTUP_ID", c.x11}}) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        CSingleInstanceApp later("\"/usr/bin/tervax\" -path:\"/home/u/a b\"");
        EXPECT_TRUE(later.Forwarded());
        // Its own line is what it was started with.
        EXPECT_EQ(later.GetCommandLine(), "\"/usr/bin/tervax\" -path:\"/home/u/a b\"");
        // The line is read right after the later copy is built, so the test relies on it having
        // arrived by then.
        const std::string line = first.Lines().back();
        // The path reads as it did, for copies that do not know the key too.
        const CCmdLineParser parser(line);
        EXPECT_EQ(parser.GetValue("path"), std::optional<std::string>("/home/u/a b")) << line;
        // The token travels as the value of kActivationSwitch. In the quote case it is left out,
        // and the switch is absent.
        EXPECT_EQ(parser.GetValue(tervax::kActivationSwitch),
                  c.token ? std::optional<std::string>(c.token) : std::nullopt) << line;
    }
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    ::unsetenv("DESKTOP_STARTUP_ID");
}

TEST(CSingleInstanceApp, AnUnusableRuntimeFolderIsReportedNotThrown)
{
    IsolatedHome home;
    // XDG_RUNTIME_DIR names a folder that does not exist.
    setenv("XDG_RUNTIME_DIR", (home.root() / "missing").c_str(), 1);
    CSingleInstanceApp app("\"/usr/bin/tervax\"");
    EXPECT_FALSE(app.IsFirstInstance());
    EXPECT_FALSE(app.Forwarded());
    EXPECT_NE(app.InstanceError().find("missing"), std::string::npos) << app.InstanceError();
}

}  // namespace
