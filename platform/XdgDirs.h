#pragma once
// The per-user and machine-wide folders of the XDG base directory rules.
#include <string>

namespace platform {

std::string HomeDir();
std::string ConfigHome();        // $XDG_CONFIG_HOME or ~/.config
std::string DataHome();          // $XDG_DATA_HOME or ~/.local/share
std::string FirstConfigDir();    // first entry of $XDG_CONFIG_DIRS or /etc/xdg
// $XDG_RUNTIME_DIR, or a 0700 folder of the user's own under /tmp that is
// created when missing (and refused when someone else owns it).
std::string RuntimeDir();

// Our maker's sub-folders.
std::string AppConfigDir();      // ConfigHome()/Kelmora
std::string AppDataDir();        // DataHome()/Kelmora

// Full path of the running program (/proc/self/exe).
std::string ProgramPath();
// The program file's name without extension ("tervax").
std::string ProgramName();

}  // namespace platform
