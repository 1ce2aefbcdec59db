#include "engine/TreeCollector.h"

#include <cerrno>

#include "engine/CFileFindEnh.h"
#include "platform/FileUtil.h"

namespace engine {

namespace {

// Whether an entry found on disk can be stored and removed afterwards.
bool Storable(const CAddInfo& info, std::string* error)
{
    std::string why;
    if (info.kind == platform::PathKind::Special)
        why = " is a special file (pipe, socket or device) and cannot be stored";
    else if (info.mountRoot)
        why = " is a mount point, which cannot be removed after it is stored";
    if (why.empty())
        return true;
    if (error)
        *error = info.path + why;
    return false;
}

}  // namespace

bool TreeCollector::Collect(const std::string& folder, AddList& list, std::string* error)
{
    const std::string base = platform::StripTrailingSlashes(folder);
    ZipWork::CFileFindEnh finder;
    if (!finder.FindFile(base)) {
        if (error)
            *error = "The folder " + base + " cannot be read: " + platform::ErrnoText(finder.LastError());
        return false;
    }
    AddList files;
    AddList folders;
    while (finder.FindNextFile()) {
        if (finder.IsDots())
            continue;
        auto info = std::make_unique<CAddInfo>();
        if (!DescribePath(finder.GetFilePath(), *info)) {
            if (error)
                *error = finder.GetFilePath() + " cannot be read: " + platform::ErrnoText(errno);
            return false;
        }
        if (!Storable(*info, error))
            return false;
        (info->folder ? folders : files).push_back(std::move(info));
    }
    if (finder.LastError() != 0) {
        if (error)
            *error = "The folder " + base + " cannot be read: " + platform::ErrnoText(finder.LastError());
        return false;
    }
    for (auto& file : files)
        list.push_back(std::move(file));
    for (auto& sub : folders) {
        const std::string path = sub->path;
        list.push_back(std::move(sub));
        if (!Collect(path, list, error))
            return false;
    }
    return true;
}

bool TreeCollector::Build(const std::string& item, AddList& list, std::string* error)
{
    auto top = std::make_unique<CAddInfo>();
    if (!DescribePath(item, *top)) {
        if (error)
            *error = item + " cannot be read: " + platform::ErrnoText(errno);
        return false;
    }
    if (!Storable(*top, error))
        return false;
    const bool folder = top->folder;
    list.push_back(std::move(top));
    return !folder || Collect(item, list, error);
}

}  // namespace engine
