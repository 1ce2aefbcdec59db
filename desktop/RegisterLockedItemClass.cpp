#include "desktop/RegisterLockedItemClass.h"

#include <cstdlib>

#include "desktop/CDesktopIntegration.h"
#include "desktop/CSystemEntries.h"
#include "platform/Registry.h"
#include "platform/WindowsVersion.h"
#include "platform/XdgDirs.h"

namespace tervax::shell {

using platform::Hive;
using platform::kRegSuccess;
using platform::RegKey;

void RegisterLockedItemClass(const std::string& suffix, const std::string& className,
                             const std::string& command, const ShellMessageSink& showMessage,
                             const std::string& programPath)
{
    const char* off = std::getenv("TERVAX_NO_DESKTOP_INTEGRATION");
    if (off && *off)
        return;
    const std::string program = programPath.empty() ? platform::ProgramPath() : programPath;

    // The other generated desktop files follow the program file as well.
    CSystemEntries(program).RefreshExisting();

    if (platform::IsWindows60())
        return;

    {
        RegKey suffixKey;
        if (suffixKey.Create(Hive::ClassesRoot, suffix) == kRegSuccess && !className.empty())
            suffixKey.SetString("", className);
    }
    // Without a class name there is no class key to fill.
    if (className.empty())
        return;

    {
        RegKey classKey;
        if (classKey.Create(Hive::ClassesRoot, className) == kRegSuccess) {
            if (classKey.SetString("", kLockedItemDescription) != kRegSuccess) {
                if (showMessage)
                    showMessage(kLockedItemDescription);
                return;
            }
            classKey.SetString("NeverShowExt", "");
        }
    }
    {
        RegKey iconKey;
        if (iconKey.Create(Hive::ClassesRoot, className + "\\DefaultIcon") == kRegSuccess)
            iconKey.SetString("", program + ",0");
    }
    {
        RegKey verbKey;
        if (verbKey.Create(Hive::ClassesRoot, className + "\\shell\\UnLock") == kRegSuccess) {
            RegKey commandKey;
            if (commandKey.Create(Hive::ClassesRoot, className + "\\shell\\UnLock\\command") == kRegSuccess &&
                !command.empty())
                commandKey.SetString("", command);
        }
    }

    // A package brings the type, its icon and its entry: the user's folders
    // get only what is per user (the context menu, the session start).
    CDesktopIntegration integration(program, platform::ProgramName());
    if (!integration.TypeInstalledBesideProgram(className))
        integration.WriteLockedItemType(suffix, className, kLockedItemDescription, !command.empty());
}

}  // namespace tervax::shell
