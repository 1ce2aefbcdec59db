#pragma once
// Registers the file class of locked items with the shell: the class keys
// under HKEY_CLASSES_ROOT and, so that it really works on a Linux desktop,
// a MIME type for the suffix and a desktop entry that unlocks on open.
// Called each time the main window initialises, so a moved program file is
// picked up at the next start.
#include <functional>
#include <string>

namespace tervax::shell {

// Shows a message to the user (an information box captioned
// "Tervax Security" in the program). May be empty: the message is dropped.
using ShellMessageSink = std::function<void(const std::string& text)>;

// The class the program registers its locked items under.
inline constexpr const char* kLockedItemClass = "Tervax";
// The type description the class carries.
inline constexpr const char* kLockedItemDescription = "The folder is protected with Tervax Security.";

// suffix ".____dwl", className "Tervax", command = the shell command
// ("\"<program>\"-path:\"%1\""); an empty command writes no command.
// `programPath` defaults to the running program file.
// Besides the class, the session and context-menu entries that exist are
// rewritten with the current program path.
// With the "Windows 6.0" flag set nothing of the class is written; with
// TERVAX_NO_DESKTOP_INTEGRATION set (a development run, whose entries would
// point into the build folder) nothing at all.
void RegisterLockedItemClass(const std::string& suffix, const std::string& className,
                             const std::string& command, const ShellMessageSink& showMessage = {},
                             const std::string& programPath = {});

}  // namespace tervax::shell
