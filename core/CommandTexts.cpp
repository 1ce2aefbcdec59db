#include "core/CommandTexts.h"

namespace tervax {

namespace {

std::optional<std::string> Build(const std::string& programPath, const std::string& tail)
{
    if (!CanCarryInCommand(programPath))
        return std::nullopt;
    return "\"" + programPath + "\"" + tail;
}

std::optional<std::string> BuildWithItem(const std::string& programPath, const std::string& switches,
                                         const std::string& itemPath)
{
    if (!CanCarryInCommand(itemPath))
        return std::nullopt;
    return Build(programPath, " " + switches + "-path:\"" + itemPath + "\"");
}

}  // namespace

bool CanCarryInCommand(const std::string& path)
{
    return path.find('"') == std::string::npos;
}

std::string UncarriablePathMessage(const std::string& path)
{
    return "The path " + path + " contains a double quote (\"), which a command line cannot carry.";
}

std::optional<std::string> StartupCommand(const std::string& programPath)
{
    return Build(programPath, " -startup");
}

std::optional<std::string> ShellCommand(const std::string& programPath)
{
    return Build(programPath, "-path:\"%1\"");
}

std::optional<std::string> ForwardCommand(const std::string& programPath, const std::string& itemPath)
{
    return BuildWithItem(programPath, "", itemPath);
}

std::optional<std::string> LockCommand(const std::string& programPath, const std::string& itemPath)
{
    return BuildWithItem(programPath, "-hide ", itemPath);
}

std::optional<std::string> UnlockCommand(const std::string& programPath, const std::string& itemPath)
{
    return BuildWithItem(programPath, "-show ", itemPath);
}

}  // namespace tervax
