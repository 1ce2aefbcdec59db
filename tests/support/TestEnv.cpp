/*
 * Implements the isolation helpers: TempDir makes a unique folder with mkdtemp and deletes it with
 * everything inside, and IsolatedHome builds five folders under one TempDir root, points the
 * environment at them and restores the saved values when destroyed. writeFile, readFile and
 * runCommand are standalone helpers.
 */
#include "support/TestEnv.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace tervax::test {

TempDir::TempDir(const std::string& prefix)
{
    std::string templ = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp rewrites the six X's in place, so the template must be a writable buffer.
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot create a temporary folder in " + fs::temp_directory_path().string());
    m_path = templ;
}

TempDir::~TempDir()
{
    // Tests may leave read-only folders behind; give the owner write access
    // back so the cleanup can finish.
    std::error_code ec;
    // Errors land in ec instead of throwing, as a destructor must not throw; remove_all still runs
    // after a failed walk.
    for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinked folders are skipped so chmod stays inside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(m_path.c_str(), 0700);
    fs::remove_all(m_path, ec);
}

IsolatedHome::IsolatedHome() : m_root("tervax-home")
{
    const char* names[5] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS"};
    const fs::path dirs[5] = {home(), configHome(), dataHome(), runtimeDir(), configDir()};
    for (int i = 0; i < 5; ++i) {
        const char* old = std::getenv(names[i]);
        // Presence is kept apart from the value, so an absent variable is unset again rather than
        // set empty.
        m_saved[i] = {names[i], old != nullptr, old ? old : ""};
        fs::create_directories(dirs[i]);
        ::chmod(dirs[i].c_str(), 0700);
        ::setenv(names[i], dirs[i].c_str(), 1);
    }
    // GSettings in a file below XDG_CONFIG_HOME, never the user's dconf.
    const char* backend = std::getenv("GSETTINGS_BACKEND");
    // Index 5 holds the sixth saved variable, after the five folder variables.
    m_saved[5] = {"GSETTINGS_BACKEND", backend != nullptr, backend ? backend : ""};
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
}

IsolatedHome::~IsolatedHome()
{
    // This body runs before m_root's destructor deletes the folders.
    for (const Saved& s : m_saved) {
        if (s.set)
            ::setenv(s.name.c_str(), s.value.c_str(), 1);
        else
            ::unsetenv(s.name.c_str());
    }
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state covers both opening and writing, so one check catches either failure.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int runCommand(const std::string& command, std::string* output)
{
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        text.append(buf, n);
    int status = ::pclose(pipe);
    if (output)
        *output = std::move(text);
    // A command ended by a signal also gives -1, like a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tervax::test
