/*
 * Joins the program path and the arguments into one command line for the running copy. The path is
 * always quoted, and a switch whose value after the colon contains a space gets that value quoted.
 * A double quote in the path or in any argument fails the whole build with a message in `error`.
 */
#include "platform/SingleInstance.h"

namespace platform {

bool BuildCommandLine(const std::string& programPath, const std::vector<std::string>& args,
                      std::string& commandLine, std::string& error)
{
    commandLine.clear();
    error.clear();
    // The command syntax ends a quoted value at the next double quote, so a
    // quote inside would silently name another item: refuse it instead.
    if (programPath.find('"') != std::string::npos) {
        error = "The program path " + programPath +
                " contains a double quote (\"), which a command line cannot carry. Nothing was forwarded.";
        return false;
    }
    for (const std::string& arg : args) {
        if (arg.find('"') != std::string::npos) {
            error = "The argument " + arg +
                    " contains a double quote (\"), which a command line cannot carry. Nothing was forwarded.";
            return false;
        }
    }
    std::string line = "\"" + programPath + "\"";
    for (const std::string& arg : args) {
        line += ' ';
        const bool isSwitch = !arg.empty() && (arg[0] == '-' || arg[0] == '/');
        const std::string::size_type colon = arg.find(':');
        // For example, -out:my dir becomes -out:"my dir", while -out:dir and a plain name with
        // spaces are passed as they are.
        if (isSwitch && colon != std::string::npos && arg.find(' ', colon + 1) != std::string::npos)
            line += arg.substr(0, colon + 1) + "\"" + arg.substr(colon + 1) + "\"";
        else
            line += arg;
    }
    commandLine = std::move(line);
    return true;
}

}  // namespace platform
