#pragma once
// The classic archive password tervax-cli shares with the program, read
// from the same registry value (the program password's values go through
// CTervaxSettings::LoadKeys/SaveKeys, which touch nothing else, so the
// program's own entries such as its path stay as the program wrote them).
#include <string>

namespace cli {

std::string ArchivePassword();

}  // namespace cli
