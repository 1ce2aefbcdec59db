/*
 * Builds the command lines handed to autostart and the file manager, each opening with the program
 * path in double quotes, and appends the activation token that a later copy forwards. No escaping
 * is done anywhere. Build therefore refuses, through CanCarryInCommand, any path that holds a
 * double quote. WithActivationToken leaves the line unchanged for a token it cannot carry.
 */
#include "core/CommandTexts.h"

#include <cstdlib>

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

std::string WithActivationToken(const std::string& commandLine, const std::string& token)
{
    // An empty token adds nothing. A token with a double quote, CR or LF is dropped rather than
    // escaped, so the line goes out exactly as it came in.
    if (token.empty() || !CanCarryInCommand(token) || token.find_first_of("\r\n") != std::string::npos)
        return commandLine;
    return commandLine + " -" + kActivationSwitch + ":\"" + token + "\"";
}

std::string ActivationTokenFromEnvironment()
{
    // XDG_ACTIVATION_TOKEN is tried first. A variable that is set but empty counts as absent and
    // falls through to the next name, then to the empty result.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return std::string();
}

std::optional<std::string> StartupCommand(const std::string& programPath)
{
    return Build(programPath, " -startup");
}

std::optional<std::string> ShellCommand(const std::string& programPath)
{
    // The tail has no leading blank: for "/usr/bin/tervax" the result is "/usr/bin/tervax" in
    // quotes followed directly by -path:"%1".
    return Build(programPath, "-path:\"%1\"");
}

}  // namespace tervax
