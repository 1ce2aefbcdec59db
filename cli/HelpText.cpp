#include "cli/HelpText.h"

#include <string_view>

namespace cli {
namespace {

struct Entry {
    std::string_view usage;        // as in the synopsis, after "tervax-cli "
    std::string_view description;  // one or more lines, without indentation
};

// One row per way of calling the program.
constexpr Entry kCommands[] = {
    {"[--password-stdin] lock PATH...",
     "Lock each file or folder: pack it into an encrypted archive beside it\n"
     "(PATH.____dwl) and remove it once the archive has been verified."},
    {"[--password-stdin] unlock PATH...",
     "Unlock each item: restore it from its archive and delete the archive."},
    {"[--password-stdin] status PATH...",
     "Tell for each item whether it is plain, locked, both or missing."},
    {"[--password-stdin] protection strong|classic",
     "Choose how new archives are encrypted: strong (AES-256 under your own\n"
     "recovery key) or classic. Turning strong on the first time prints the\n"
     "recovery key on the last line."},
    {"[--password-stdin] recovery-key", "Print the recovery key of strong protection."},
    {"recover [ARCHIVE]",
     "Store a recovery key again under a new program password (after the\n"
     "settings were lost); checks the key against ARCHIVE when given."},
    {"passwd", "Set or change the program password."},
    {"--help", "Show this help and exit."},
    {"--version", "Show the version and exit."},
};

constexpr std::string_view kOptions =
    "Options:\n"
    "  --password-stdin  read the program password from the first line of\n"
    "                    standard input instead of asking on the terminal\n"
    "  --                end of the options: every later argument is a path\n";

constexpr std::string_view kFooter =
    "Every command but passwd and recover asks for the program password. Jobs run as in\n"
    "the program, five at a time; a job cut short is finished by running the\n"
    "same command again.\n"
    "\n"
    "Exit status: 0 when every item succeeded, 1 when one failed, 2 on a usage\n"
    "error.\n";

}  // namespace

std::string Synopsis()
{
    std::string text;
    bool first = true;
    for (const Entry& e : kCommands) {
        text += first ? "usage: tervax-cli " : "       tervax-cli ";
        text += e.usage;
        text += '\n';
        first = false;
    }
    return text;
}

std::string Help()
{
    std::string text = Synopsis();
    text += "\nLocks files and folders into encrypted archives, as Tervax Security does.\n\nCommands:\n";
    for (const Entry& e : kCommands) {
        text += "  ";
        text += e.usage;
        text += '\n';
        std::string_view rest = e.description;
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            text += "      ";
            text += rest.substr(0, end);
            text += '\n';
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    text += '\n';
    text += kOptions;
    text += '\n';
    text += kFooter;
    return text;
}

std::string Version()
{
    return "tervax-cli (Tervax Security) " TERVAX_VERSION "\n";
}

}  // namespace cli
