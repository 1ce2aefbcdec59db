#pragma once
// Test isolation: every test process runs with its own HOME and XDG folders,
// so nothing a test does can reach the real home or /etc.
#include <filesystem>
#include <string>

namespace tervax::test {

// A fresh folder under the system temp dir, removed with everything in it
// when the object goes away.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tervax-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR and
// XDG_CONFIG_DIRS at fresh folders below one temporary root, and GSettings
// at a key file in that XDG_CONFIG_HOME (GSETTINGS_BACKEND). The previous
// values come back when the object is destroyed.
class IsolatedHome {
public:
    IsolatedHome();
    ~IsolatedHome();
    IsolatedHome(const IsolatedHome&) = delete;
    IsolatedHome& operator=(const IsolatedHome&) = delete;

    const std::filesystem::path& root() const { return m_root.path(); }
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path configHome() const { return root() / "config"; }
    std::filesystem::path dataHome() const { return root() / "data"; }
    std::filesystem::path runtimeDir() const { return root() / "runtime"; }
    std::filesystem::path configDir() const { return root() / "etc-xdg"; }

private:
    TempDir m_root;
    struct Saved { std::string name; bool set; std::string value; };
    Saved m_saved[6];
};

// Writes a whole file (binary) and reads one back; both throw on failure.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

// Runs a shell command line and returns its exit status (-1 when it could
// not be run); output goes to `output` when given.
int runCommand(const std::string& command, std::string* output = nullptr);

}  // namespace tervax::test
