#include "engine/PathLock.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/CFileTools.h"
#include "engine/JobPaths.h"
#include "platform/FileUtil.h"
#include "platform/XdgDirs.h"

namespace engine {

namespace {

std::string ResolvedPath(const std::string& plainPath)
{
    const std::string parent = CFileTools::GetParentPath(plainPath);
    const std::string name = CFileTools::GetFileName(plainPath);
    if (parent == plainPath)  // no folder part: relative to the current one
        return plainPath;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(parent.c_str(), nullptr), &std::free);
    if (!real)
        return plainPath;
    const std::string folder = real.get();
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

std::string PathLock::LockFileFor(const std::string& plainPath)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(NameHash(ResolvedPath(plainPath))));
    return platform::RuntimeDir() + "/tervax-jobs/" + hex + ".lock";
}

bool PathLock::Acquire(const std::string& plainPath, std::string* error)
{
    const std::string file = LockFileFor(plainPath);
    const std::string folder = CFileTools::GetParentPath(file);
    if (!platform::MakeDirs(folder, 0700) || !m_lock.Acquire(file, true)) {
        if (error)
            *error = "Cannot take the job lock " + file + ": " + platform::ErrnoText(errno);
        return false;
    }
    return true;
}

}  // namespace engine
