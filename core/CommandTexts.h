#pragma once
// The five command texts the program builds. Each starts with the program
// path in double quotes. A path that holds a double quote cannot be carried
// (the parser would end the value at it and name a different, shorter
// path), so every builder gives nullopt for it; UncarriablePathMessage
// explains that to the user.
#include <optional>
#include <string>

namespace tervax {

// "<program>" -startup
std::optional<std::string> StartupCommand(const std::string& programPath);
// "<program>"-path:"%1"   (no blank: the shell substitutes %1)
std::optional<std::string> ShellCommand(const std::string& programPath);
// "<program>" -path:"<item>"
std::optional<std::string> ForwardCommand(const std::string& programPath, const std::string& itemPath);
// "<program>" -hide -path:"<item>"
std::optional<std::string> LockCommand(const std::string& programPath, const std::string& itemPath);
// "<program>" -show -path:"<item>"
std::optional<std::string> UnlockCommand(const std::string& programPath, const std::string& itemPath);

bool CanCarryInCommand(const std::string& path);
std::string UncarriablePathMessage(const std::string& path);

}  // namespace tervax
