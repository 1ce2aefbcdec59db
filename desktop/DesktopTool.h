#pragma once
// Runs one of the desktop's cache tools (update-mime-database,
// update-desktop-database) when it is installed. The arguments go to the
// program as they are, never through a shell; its output is discarded.
#include <string>
#include <vector>

namespace tervax::shell {

// Exit status of the tool, or -1 when it is not installed or could not run.
int RunDesktopTool(const std::vector<std::string>& argv);

}  // namespace tervax::shell
