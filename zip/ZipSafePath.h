#pragma once
// Checks on entry names before anything is written for them: names come
// from outside and must stay inside the destination folder.
#include <string>
#include <vector>

namespace ZipSafePath {

// False for an absolute name, a drive ("C:"), a ".." component or a NUL.
bool IsSafeEntryName(const std::string& name);
// A safe name written one way only: not empty, no empty or "." component,
// no leading, doubled or trailing separator. Two such names that reach the
// same file are the same text, so a name can be checked against others.
bool IsCanonicalEntryName(const std::string& name);
// The non-empty components of a '/'-separated name, "." dropped.
std::vector<std::string> Components(const std::string& name);

}  // namespace ZipSafePath
