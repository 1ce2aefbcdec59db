#pragma once
// The long options a terminal user tries first: `tervax --help` and
// `--version` answer and exit before any window or password, and an unknown
// `--option` is refused instead of starting the program. The program's own
// switches (-path:, -startup, ...) are left to the program.
#include <optional>
#include <string>
#include <vector>

namespace app {

// The exit status when `args` (without the program name) were answered
// here; nullopt when the program is to start.
std::optional<int> AnswerTerminalOptions(const std::vector<std::string>& args);

}  // namespace app
