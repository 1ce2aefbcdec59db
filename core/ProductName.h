#pragma once
// The name every window, message and desktop file shows for the program.
namespace tervax {

inline constexpr const char kProductName[] = "Tervax Security";

}  // namespace tervax
