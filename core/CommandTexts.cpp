#include "core/CommandTexts.h"

namespace tervax {

namespace {

std::optional<std::string> Build(const std::string& programPath, const std::string& tail)
{
    if (!CanCarryInCommand(programPath))
        return std::nullopt;
    return "\"" + programPath + "\"" + tail;
}

}  // namespace

bool CanCarryInCommand(const std::string& path)
{
    return path.find('"') == std::string::npos;
}

std::optional<std::string> StartupCommand(const std::string& programPath)
{
    return Build(programPath, " -startup");
}

std::optional<std::string> ShellCommand(const std::string& programPath)
{
    return Build(programPath, "-path:\"%1\"");
}

}  // namespace tervax
