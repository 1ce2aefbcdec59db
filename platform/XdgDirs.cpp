#include "platform/XdgDirs.h"

#include "platform/FileUtil.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    // The base directory rules ignore relative paths as invalid.
    if (value && value[0] == '/')
        return value;
    return fallback;
}

}  // namespace

std::string HomeDir()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return StripTrailingSlashes(home);
    // No usable $HOME: fall back on the password database.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return StripTrailingSlashes(result->pw_dir);
    return "/";
}

std::string ConfigHome()
{
    return StripTrailingSlashes(EnvOr("XDG_CONFIG_HOME", HomeDir() + "/.config"));
}

std::string DataHome()
{
    return StripTrailingSlashes(EnvOr("XDG_DATA_HOME", HomeDir() + "/.local/share"));
}

std::string FirstConfigDir()
{
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    if (dirs) {
        std::string all = dirs;
        std::string::size_type start = 0;
        while (start <= all.size()) {
            std::string::size_type end = all.find(':', start);
            if (end == std::string::npos)
                end = all.size();
            std::string one = all.substr(start, end - start);
            if (!one.empty() && one[0] == '/')
                return StripTrailingSlashes(one);
            start = end + 1;
        }
    }
    return "/etc/xdg";
}

std::string CacheHome()
{
    return StripTrailingSlashes(EnvOr("XDG_CACHE_HOME", HomeDir() + "/.cache"));
}

std::string RuntimeDir()
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir && dir[0] == '/')
        return StripTrailingSlashes(dir);

    // No runtime folder from the session: a private one in the user's own
    // cache folder, where no other user can make it first (a name in /tmp
    // anyone can take). It must be ours and closed to others, or a local
    // user could plant a socket our later copies would talk to, or the
    // wait after wrong passwords.
    const std::string cache = CacheHome();
    const std::string path = cache + "/tervax-runtime";
    const std::string advice = "; set XDG_RUNTIME_DIR to a folder of your own";
    if (!MakeDirs(cache, 0700))
        throw std::runtime_error("Cannot create the cache folder " + cache + ": " + ErrnoText(errno) + advice);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("Cannot create the runtime folder " + path + ": " + ErrnoText(errno) + advice);
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("Cannot inspect the runtime folder " + path + ": " + ErrnoText(errno) + advice);
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        throw std::runtime_error("The runtime folder " + path + " is not a folder of yours" + advice);
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        throw std::runtime_error("Cannot close the runtime folder " + path + " to other users: " + ErrnoText(errno) +
                                 advice);
    return path;
}

std::string AppConfigDir()
{
    return ConfigHome() + "/Kelmora";
}

std::string AppDataDir()
{
    return DataHome() + "/Kelmora";
}

std::string ProgramPath()
{
    std::string buf(4096, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string ProgramName()
{
    std::string path = ProgramPath();
    std::string name = path.substr(path.find_last_of('/') + 1);
    // "Without extension": the last dot, unless the name starts with it.
    std::string::size_type dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

}  // namespace platform
