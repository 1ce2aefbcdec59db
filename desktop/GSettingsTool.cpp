/*
 * Implements IGSettings by running gsettings once per call and reading its standard output. A
 * nonzero exit status is taken as failure or absence.
 */
#include "desktop/GSettingsTool.h"

#include "desktop/DesktopTool.h"

#include <sstream>

namespace tervax::shell {

bool GSettingsTool::HasSchema(const std::string& schema)
{
    // Fixed and relocatable schemas are searched in turn, and only a whole line equal to the
    // schema matches. A failed listing ends the search with false.
    for (const char* list : {"list-schemas", "list-relocatable-schemas"}) {
        std::string listed;
        if (RunDesktopTool({"gsettings", list}, &listed) != 0)
            return false;
        std::istringstream lines(listed);
        for (std::string line; std::getline(lines, line);) {
            if (line == schema)
                return true;
        }
    }
    return false;
}

std::optional<std::string> GSettingsTool::Get(const std::string& schema, const std::string& key)
{
    std::string value;
    if (RunDesktopTool({"gsettings", "get", schema, key}, &value) != 0)
        return std::nullopt;
    // Only trailing line ends are stripped; the value stays in the text form gsettings prints,
    // quotes included.
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

bool GSettingsTool::Set(const std::string& schema, const std::string& key, const std::string& value)
{
    // The value goes as a single argument, so it must already be in the form gsettings set parses.
    return RunDesktopTool({"gsettings", "set", schema, key, value}) == 0;
}

bool GSettingsTool::Reset(const std::string& schema, const std::string& key)
{
    return RunDesktopTool({"gsettings", "reset", schema, key}) == 0;
}

}  // namespace tervax::shell
