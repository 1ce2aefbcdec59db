/*
 * Builds every help and version text from two constant tables (one row per way of calling the
 * program, one per option) and a fixed footer. Synopsis walks the command table for the usage
 * lines. Help adds each row's description, every option and the footer. CommandHelp finds one
 * named row and keeps only the options whose command list names it. Nothing is stored between
 * calls: each function returns a new string.
 */
#include "cli/HelpText.h"

#include <string_view>

namespace cli {
namespace {

// A row with an empty name is shown in the synopsis and the full help, but IsCommand and
// CommandHelp never find it.
struct Entry {
    std::string_view name;         // the command word ("" for --help and --version)
    std::string_view usage;        // as in the synopsis, after "tervax-cli "
    std::string_view description;  // one or more lines, without indentation
};

// One row per way of calling the program.
constexpr Entry kCommands[] = {
    {"lock", "[--password-stdin] [-q | -v] lock PATH...",
     "Lock each file or folder: pack it into an encrypted archive beside it\n"
     "(PATH.____dwl) and remove it once the archive has been verified."},
    {"unlock", "[--password-stdin] [-q | -v] [--allow-classic] [--allow-other-owner] unlock PATH...",
     "Unlock each item: restore it from its archive and delete the archive.\n"
     "A strong archive changed after it was locked is refused and kept. In\n"
     "strong mode an archive without a seal (classic) unlocks only with\n"
     "--allow-classic. An archive that belongs to another user unlocks only\n"
     "with --allow-other-owner."},
    {"status", "[--password-stdin] status [--json | -0] PATH...",
     "Tell for each item whether it is plain, locked, both, missing or not an\n"
     "archive (a file at the archive's name that cannot be read as one); exit\n"
     "status 1 when one is missing or not an archive. Needs no password: a\n"
     "strong archive then shows \"seal present (checked when unlocking)\" or\n"
     "\"seal missing\", told by its form only (a seal copied from another\n"
     "archive looks the same). With the password the archive key checks the\n"
     "seal: \"seal holds\" or \"seal broken (changed after it was locked)\"."},
    {"protection", "[--password-stdin] protection strong|classic",
     "Choose how new archives are encrypted: strong (AES-256 under your own\n"
     "recovery key) or classic. Turning strong on the first time prints the\n"
     "recovery key on the last line. Other tools open strong archives with\n"
     "it (7zz x ARCHIVE asks for it: type it exactly as shown, and never\n"
     "with -p on a command line). Strong archives do not hide file names,\n"
     "sizes and dates."},
    {"recovery-key", "[--password-stdin] recovery-key", "Print the recovery key of strong protection."},
    {"recover", "[--password-stdin] recover [ARCHIVE]",
     "Store a recovery key again under a new program password (after the\n"
     "settings were lost) and turn strong protection on; checks the key\n"
     "against ARCHIVE when given. Reads the current password first when a\n"
     "key is stored (the keys stored before are kept), then the key, then\n"
     "the new password twice."},
    {"passwd", "[--password-stdin] passwd",
     "Set or change the program password: the current one (when set), then\n"
     "the new one twice."},
    {"remove-desktop-entries", "remove-desktop-entries",
     "Remove the program's desktop entries and GNOME shortcut; settings\n"
     "and items stay."},
    {"help", "help [COMMAND]", "Show this help, or the help of COMMAND."},
    {"", "--help", "Show this help and exit (after a command: that command's help)."},
    {"", "--version", "Show the version and exit."},
};

struct Option {
    std::string_view text;      // as listed, two columns
    std::string_view commands;  // the commands it applies to, space-separated
};

// Each text already ends in a line end and carries its own two-column indentation, so it is
// appended as it stands.
constexpr Option kOptions[] = {
    {"  --password-stdin  read the program password from the first line of\n"
     "                    standard input instead of asking on the terminal\n"
     "                    (passwd and recover: every answer, one a line);\n"
     "                    after wrong ones the next try waits (up to 30 s)\n",
     "lock unlock status protection recovery-key recover passwd"},
    {"  --allow-classic   in strong mode, unlock unsealed archives too\n", "unlock"},
    {"  --allow-other-owner\n"
     "                    unlock archives that belong to another user too\n",
     "unlock"},
    {"  -q, --quiet       no progress line and no result lines: only errors\n", "lock unlock"},
    {"  -v, --verbose     a line on standard error for each entry written into the\n"
     "                    archive or extracted from it\n",
     "lock unlock"},
    {"  --json            one JSON object per line: path, state, protection\n"
     "                    (strong, classic or null), for a strong archive seal\n"
     "                    (present, holds, broken or missing) and sealed (true\n"
     "                    only when the key proved the seal), detail (the words\n"
     "                    of the line, when there are some) and archive\n",
     "status"},
    {"  -0, --null        end each line with a NUL byte instead of a line end\n", "status"},
    {"  --                end of the options: every later argument is a path\n",
     "lock unlock status recover"},
};

// Appended last in the full help only; a single command's help points to --help instead.
constexpr std::string_view kFooter =
    "Every command but status, passwd and recover asks for the program password;\n"
    "status asks for it only with --password-stdin.\n"
    "Jobs run as in the program, five at a time; a job cut short is finished by\n"
    "running the same command again. Ctrl-C stops the running jobs at their next\n"
    "safe point (the item as it was), starts no other, says what changed and\n"
    "exits with status 130; a second Ctrl-C stops at once.\n"
    "\n"
    "Errors go to standard error, each line starting with 'tervax-cli:'.\n"
    "Exit status: 0 when every item succeeded, 1 when one failed (or, for status,\n"
    "is missing or not an archive), 2 on a usage error, 130 when interrupted.\n";

// Matches whole words only: with the list "lock unlock", the command "lock" matches the first word
// and "unlock" the second, but "un" or "lock unlock" match neither.
bool AppliesTo(const Option& option, std::string_view command)
{
    std::string_view rest = option.commands;
    while (!rest.empty()) {
        const auto end = rest.find(' ');
        if (rest.substr(0, end) == command)
            return true;
        // After the last word find gave npos, so the rest becomes empty and the loop ends instead
        // of skipping past a space that is not there.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return false;
}

// Writes the usage indented by two spaces, then each line of the description indented by six; a
// description "a\nb" gives two indented lines, and a trailing line end adds no empty one.
void AppendDescribed(std::string& text, const Entry& e)
{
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

}  // namespace

std::string Synopsis()
{
    std::string text;
    bool first = true;
    for (const Entry& e : kCommands) {
        // The later lines start with seven spaces, the width of "usage: ", so every usage lines up
        // under the first.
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
    for (const Entry& e : kCommands)
        AppendDescribed(text, e);
    text += "\nOptions:\n";
    for (const Option& o : kOptions)
        text += o.text;
    // Listed by hand, outside kOptions, so no single command's help shows it.
    text += "  -h, --help        show the help and exit\n";
    text += '\n';
    text += kFooter;
    return text;
}

bool IsCommand(const std::string& command)
{
    // Rows with an empty name stand for --help and --version, so an empty command is never taken
    // for one of them.
    for (const Entry& e : kCommands)
        if (!e.name.empty() && e.name == command)
            return true;
    return false;
}

std::optional<std::string> CommandHelp(const std::string& command)
{
    for (const Entry& e : kCommands) {
        if (e.name.empty() || e.name != command)
            continue;
        std::string text = "usage: tervax-cli ";
        text += e.usage;
        text += "\n\n";
        // The name stands in as the usage, so the described block opens with the bare command word
        // under the full usage line above it.
        AppendDescribed(text, Entry{e.name, e.name, e.description});
        std::string options;
        for (const Option& o : kOptions)
            if (AppliesTo(o, command))
                options += o.text;
        // A command that no option names, such as help, gets no Options heading at all.
        if (!options.empty())
            text += "\nOptions:\n" + options;
        text += "\nSee tervax-cli --help and man tervax-cli.\n";
        return text;
    }
    return std::nullopt;
}

std::string Version()
{
    // TERVAX_VERSION is joined to the literals at compile time, so it has to be defined as a
    // string literal when this file is built.
    return "tervax-cli (Tervax Security) " TERVAX_VERSION "\n";
}

}  // namespace cli
