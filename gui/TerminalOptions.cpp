/*
 * Answers `--help` and `--version` by printing to standard output and returning an exit status,
 * and refuses any other long option with status 2 and a message on standard error. Any argument
 * that is none of these is left alone, and nullopt tells the caller to start the program.
 */
#include "gui/TerminalOptions.h"

#include <cstdio>

#include "platform/StandardOutput.h"

namespace app {

namespace {

constexpr const char* kUsage =
    "usage: tervax [-startup]\n"
    "       tervax -path:PATH\n"
    "       tervax --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "Tervax Security: keeps a list of protected files and folders and locks\n"
    "them into encrypted archives beside them (NAME.____dwl). It asks for the\n"
    "program password at start. One copy runs per user: a later start hands its\n"
    "command line to the running copy. tervax-cli does the same from a terminal.\n"
    "\n"
    "Options:\n"
    "  -startup     start hidden in the notification area (the session's autostart)\n"
    "  -path:PATH   lock PATH, or unlock it when only PATH.____dwl is there\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "See tervax(1) and tervax-cli(1).\n";

int Print(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    // The status is 1 when `CloseStandardOutput` reports failure, so a write error still shows in
    // the exit status; otherwise it is 0.
    return platform::CloseStandardOutput("tervax") ? 0 : 1;
}

}  // namespace

std::optional<int> AnswerTerminalOptions(const std::vector<std::string>& args)
{
    // Arguments are checked in order and the first match decides, so `--version --help` prints
    // only the version.
    for (const std::string& arg : args) {
        // Everything after `--` is an operand, not an option, and is left to the program.
        if (arg == "--")
            break;
        if (arg == "--help")
            return Print(std::string(kUsage) + kHelp);
        if (arg == "--version")
            return Print("tervax (Tervax Security) " TERVAX_VERSION "\n");
        // The size check keeps a bare `--` from counting as an option. Only the part before `=` is
        // named, so `--foo=bar` is reported as `--foo`.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::fprintf(stderr, "tervax: unknown option %s\nTry 'tervax --help' for more information.\n",
                         arg.substr(0, arg.find('=')).c_str());
            return 2;
        }
    }
    return std::nullopt;
}

}  // namespace app
