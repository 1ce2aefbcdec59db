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

// "-hotkey": what the desktop runs the program with for the hot key where
// it holds the key itself (a GNOME custom shortcut); the running copy then
// does what the hot key does.
inline constexpr const char kHotKeySwitch[] = "hotkey";

// "-activation:<token>": the token the desktop gave a later copy to raise a
// window with (xdg-activation on Wayland, a startup id on X11), added to
// the line it forwards so that the running copy raises its own window with
// it. Copies that do not know the key ignore it, as every unknown key.
inline constexpr const char kActivationSwitch[] = "activation";
// The line with the token added; as it was when there is none, or when the
// token holds what the command syntax cannot carry.
std::string WithActivationToken(const std::string& commandLine, const std::string& token);
// The token of this start: XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID.
std::string ActivationTokenFromEnvironment();

}  // namespace tervax
