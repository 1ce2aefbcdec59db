#pragma once
// What tervax-cli says about itself: the synopsis (also printed after a
// usage error), the full help of --help and the version of --version. Every
// command and option is described here and nowhere else in the program; the
// manual page and the shell completion follow this list.
#include <string>

namespace cli {

std::string Synopsis();
std::string Help();
std::string Version();

}  // namespace cli
