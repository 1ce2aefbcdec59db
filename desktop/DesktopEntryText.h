#pragma once
// Text forms used in the files that integrate the program with Linux
// desktops: desktop entries, shared-mime-info packages and file-manager
// scripts. Every outside value (a program path may hold any byte but NUL)
// goes through one of these, so no path can change what a file says.
#include <string>

namespace tervax::shell {

// One argument of a desktop entry's Exec key: quoted when it holds a
// reserved character, '%' doubled so no path can smuggle in a field code.
// The result still needs DesktopValue() before it goes into the file.
std::string DesktopExecArgument(const std::string& argument);

// A string value of a desktop entry line: backslash, newline, tab and
// carriage return written as their escapes.
std::string DesktopValue(const std::string& text);

// XML character data / attribute text.
std::string XmlText(const std::string& text);

// A POSIX shell word that stands for exactly `text`.
std::string ShellQuote(const std::string& text);

}  // namespace tervax::shell
