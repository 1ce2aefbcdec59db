#pragma once
// The per-user and machine-wide folders of the XDG base directory rules.
#include <string>

namespace platform {

std::string HomeDir();
std::string ConfigHome();        // $XDG_CONFIG_HOME or ~/.config
std::string DataHome();          // $XDG_DATA_HOME or ~/.local/share
std::string FirstConfigDir();    // first entry of $XDG_CONFIG_DIRS or /etc/xdg
std::string CacheHome();         // $XDG_CACHE_HOME or ~/.cache
// $XDG_RUNTIME_DIR, or CacheHome()/tervax-runtime, a 0700 folder of the
// user's own that is created when missing. Throws, saying why, when it
// cannot be made or is not the user's own folder.
std::string RuntimeDir();

// Our maker's sub-folders.
std::string AppConfigDir();      // ConfigHome()/Kelmora
std::string AppDataDir();        // DataHome()/Kelmora

// Full path of the running program (/proc/self/exe).
std::string ProgramPath();
// The program file's name without extension ("tervax").
std::string ProgramName();

}  // namespace platform
