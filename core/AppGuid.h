#pragma once
// The program's own identifier: it names the single-instance lock and socket,
// so it must be the same in every copy and every version of the program.
namespace tervax {

inline constexpr const char kTervaxGuid[] = "{C8B3C123-11B1-481B-A413-4728B1CD9528}";

}  // namespace tervax
