#pragma once
// The command texts the program builds for others to run (autostart, the
// file manager). Each starts with the program path in double quotes. A path
// that holds a double quote cannot be carried (the parser would end the
// value at it), so every builder gives nullopt for it. Requests inside the
// program travel typed (engine/JobRequest), never as command text.
#include <optional>
#include <string>

namespace tervax {

// "<program>" -startup
std::optional<std::string> StartupCommand(const std::string& programPath);
// "<program>"-path:"%1"   (no blank: the shell substitutes %1)
std::optional<std::string> ShellCommand(const std::string& programPath);

bool CanCarryInCommand(const std::string& path);

}  // namespace tervax
