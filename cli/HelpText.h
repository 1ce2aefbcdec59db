#pragma once
// What tervax-cli says about itself: the synopsis, the full help of --help,
// each command's own help (`tervax-cli lock --help`, `tervax-cli help lock`)
// and the version of --version. Every command and option is described here
// and nowhere else in the program; the manual page and the shell completion
// follow this list.
#include <optional>
#include <string>

namespace cli {

std::string Synopsis();
std::string Help();
// The help of one command; nullopt when there is no such command.
std::optional<std::string> CommandHelp(const std::string& command);
bool IsCommand(const std::string& command);
std::string Version();

}  // namespace cli
