#pragma once
// Path helpers and tree removal of the protection engine. Paths use the
// native "/" separator; a backslash is an ordinary name character.
#include <string>

namespace engine {

class CFileTools {
public:
    // Text after the last "/" (empty when the path ends with one).
    static std::string GetFileName(const std::string& path);
    // Text before the last separator found at position 1 or later; "/" for
    // a path whose only separator is the leading one; the whole path when
    // it has no separator.
    static std::string GetParentPath(const std::string& path, const std::string& separator = "/");
    // From the last "." on, when that "." is after the last "/" and not at
    // position 0; otherwise empty.
    static std::string GetExtension(const std::string& path);

    // Removes everything inside `folder` (and the folder itself when
    // `removeFolder`), never following symbolic links and never changing
    // anything outside the tree: folders inside it lacking owner
    // permissions get them so that they can be emptied. Returns true when
    // everything went; on false `error` says what stayed and why.
    static bool DeleteTree(const std::string& folder, bool removeFolder, std::string* error = nullptr);
    // Removes one file, link or folder tree (lstat decides).
    static bool RemovePath(const std::string& path, std::string* error = nullptr);
};

}  // namespace engine
