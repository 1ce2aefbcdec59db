#pragma once
// Runs one of the desktop's tools (update-mime-database, gsettings, ...)
// when it is installed. The arguments go to the program as they are, never
// through a shell; its error output is discarded.
#include <string>
#include <vector>

namespace tervax::shell {

// Exit status of the tool, or -1 when it is not installed or could not run.
// Its output is discarded, or kept in `output` when one is given.
int RunDesktopTool(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace tervax::shell
