#pragma once
// Helpers of the shell registration tests: registry look-ups, fake program
// files that record their arguments, and the desktop tools as peers.
#include "platform/Registry.h"
#include "platform/WindowsVersion.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tervax::test {

// The REG_SZ value, or nothing when the key or value is missing or has
// another type.
std::optional<std::string> RegString(platform::Hive hive, const std::string& key, const std::string& name);
bool RegKeyExists(platform::Hive hive, const std::string& key);

// A shell script at `path` (folders created) that writes each argument it
// gets on its own line into `record`; with `append`, every start adds its
// lines to those of the starts before.
void MakeRecordingProgram(const std::filesystem::path& path, const std::filesystem::path& record,
                          bool append = false);
// The lines of the record, waiting a little for a program started in the
// background to write it (and at least `lines` of them).
std::vector<std::string> ReadRecord(const std::filesystem::path& record, std::size_t lines = 0);

// desktop-file-validate's verdict: empty when the file is accepted without
// a single error, otherwise its output.
std::string DesktopFileProblems(const std::filesystem::path& file);

// A command line prefix that runs a desktop tool as on a desktop-less
// session (xdg-utils then use their generic code).
std::string GenericDesktopEnv();

// Every regular file below `root`, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::filesystem::path& root);

// Base of the shell test suites: its own home, a fresh registry cache and
// the "Windows 6.0" flag cleared around every test, and fake program files
// that record how they were started.
class ShellTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ResetRegistryCache();
        platform::SetWindows60ForTests(false);
    }
    void TearDown() override
    {
        platform::SetWindows60ForTests(false);
        platform::ResetRegistryCache();
    }

    std::string MakeProgram(const std::string& relative, bool append = false)
    {
        const std::filesystem::path path = home.root() / relative;
        MakeRecordingProgram(path, record, append);
        return path.string();
    }

    IsolatedHome home;
    std::filesystem::path record = home.root() / "record.txt";
};

}  // namespace tervax::test
