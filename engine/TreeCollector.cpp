/*
 * Walks an item on disk and appends it and everything below it to an add list, refusing special
 * files and mount points. Build describes the top item and, for a folder, hands it to Collect.
 * Collect reads one folder with a finder, appends its files at once and holds its subfolders back
 * until the listing ends, then appends each subfolder and recurses into it. The first unreadable
 * or unstorable entry stops the walk with the error text set, and the list keeps whatever was
 * appended before it.
 */
#include "engine/TreeCollector.h"

#include <cerrno>
#include <utility>
#include <vector>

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
        *error = std::string(info.path) + why;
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
    // Files go straight into the list; folders follow them, each with its
    // contents. One path buffer for the whole folder.
    std::vector<std::pair<std::string, CAddInfo>> folders;
    // For the root folder, `base` is "/", so `path` starts as "/" and children read "/name"
    // instead of "//name".
    std::string path = base == "/" ? std::string() : base;
    path += '/';
    const std::size_t prefix = path.size();
    while (finder.FindNextFile()) {
        if (finder.IsDots())
            continue;
        // Cut back to "base/" before each name, so one buffer serves every entry.
        path.resize(prefix);
        path += finder.GetFileName();
        CAddInfo info;
        if (!DescribeAt(finder.FolderFd(), finder.GetFileName().c_str(), path, info)) {
            if (error)
                *error = path + " cannot be read: " + platform::ErrnoText(errno);
            return false;
        }
        if (!Storable(info, error))
            return false;
        if (info.folder)
            folders.emplace_back(path, info);
        else
            list.push_back(info);
    }
    // FindNextFile returning false ends the loop both at the end of the listing and on a read
    // error; only LastError tells the two apart.
    if (finder.LastError() != 0) {
        if (error)
            *error = "The folder " + base + " cannot be read: " + platform::ErrnoText(finder.LastError());
        return false;
    }
    for (auto& [subPath, sub] : folders) {
        sub.path = subPath;
        list.push_back(sub);
        if (!Collect(subPath, list, error))
            return false;
    }
    return true;
}

bool TreeCollector::Build(const std::string& item, AddList& list, std::string* error)
{
    CAddInfo top;
    if (!DescribePath(item, top)) {
        if (error)
            *error = item + " cannot be read: " + platform::ErrnoText(errno);
        return false;
    }
    if (!Storable(top, error))
        return false;
    const bool folder = top.folder;
    list.push_back(top);
    // A file or link needs no walk; only a folder is collected.
    return !folder || Collect(item, list, error);
}

}  // namespace engine
