#pragma once
// The texts a job leaves in its row.
#include <string>

#include "engine/JobPaths.h"

namespace engine {

inline constexpr const char* kLockComplete = "The Lock is complete";
inline constexpr const char* kUnlockComplete = "The Unlock is complete";
inline constexpr const char* kAborted = "Aborted";
// A request that named its direction found the item already in that state.
inline constexpr const char* kAlreadyLocked = "Nothing done: already locked";
inline constexpr const char* kNotLocked = "Nothing done: not locked";

// The plain item and its archive are both on disk.
inline std::string BothExist(const JobPaths& paths, const std::string& why = {})
{
    return "Nothing done: both " + paths.plain + " and its archive exist" + (why.empty() ? "" : " (" + why + ")");
}

// Whether a row text says that the state asked for holds.
inline bool StateHolds(const std::string& result)
{
    return result == kLockComplete || result == kUnlockComplete || result == kAlreadyLocked || result == kNotLocked;
}

}  // namespace engine
