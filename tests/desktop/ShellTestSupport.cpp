/*
 * Helpers for the shell tests: registry readers, a shell script that records its arguments to a
 * file, a polling reader for that file, a desktop-file-validate wrapper, an environment prefix
 * that hides the desktop session, and a sorted file listing. Tests install the recording script as
 * the program, start it through desktop tools, then read the record to check the exact arguments
 * it got.
 */
#include "desktop/ShellTestSupport.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace tervax::test {

// Gives no value if the key cannot be opened, the value is missing or it is not a string, so tests
// can tell an absent value from an empty one.
std::optional<std::string> RegString(platform::Hive hive, const std::string& key, const std::string& name)
{
    platform::RegKey k;
    if (k.Open(hive, key) != platform::kRegSuccess)
        return std::nullopt;
    platform::RegValue v;
    if (k.QueryValue(name, v) != platform::kRegSuccess || v.type != platform::RegType::String)
        return std::nullopt;
    return v.text;
}

bool RegKeyExists(platform::Hive hive, const std::string& key)
{
    platform::RegKey k;
    return k.Open(hive, key) == platform::kRegSuccess;
}

void MakeRecordingProgram(const fs::path& path, const fs::path& record, bool append)
{
    fs::create_directories(path.parent_path());
    // The record path is wrapped in single quotes, and each apostrophe is closed, escaped and
    // reopened as '\'' so that any path stays a single shell word.
    std::string quoted = "'";
    for (char c : record.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // Appending starts write all their lines at once (one short write each).
    const std::string body =
        append ? "lines=$(for a in \"$@\"; do printf '%s\\n' \"$a\"; done)\n"
                 "printf '%s\\n' \"$lines\" >> " + quoted + "\n"
               : "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + quoted + ".tmp\n"
                 "mv " + quoted + ".tmp " + quoted + "\n";
    // Replace mode writes a .tmp file and then renames it, so a reader never sees a half-written
    // record.
    writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

std::vector<std::string> ReadRecord(const fs::path& record, std::size_t count)
{
    std::vector<std::string> lines;
    // Polls up to 200 times, 50 ms apart (about ten seconds), since desktop tools start the
    // program in the background; it returns what it has even if fewer than count lines arrived.
    for (int i = 0; i < 200; ++i) {
        lines.clear();
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        if (fs::exists(record) && lines.size() >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lines;
}

std::string DesktopFileProblems(const fs::path& file)
{
    std::string out;
    const int rc = runCommand("desktop-file-validate '" + file.string() + "'", &out);
    // A non-zero exit returns the tool's output, or a fixed text if there was none; after a zero
    // exit the output is still searched for "error".
    if (rc != 0)
        return out.empty() ? "desktop-file-validate failed" : out;
    // Its "(will be fatal in the future)" errors still exit 0.
    return out.find("error") == std::string::npos ? std::string() : out;
}

std::string GenericDesktopEnv()
{
    return "env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID "
           "-u MATE_DESKTOP_SESSION_ID -u XDG_DATA_DIRS ";
}

std::vector<std::string> FilesBelow(const fs::path& root)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Symlinks count as files. Paths are made relative to root and sorted so listings compare
        // directly, and a missing or unreadable root gives an empty list.
        if (it->is_regular_file() || it->is_symlink())
            out.push_back(fs::relative(it->path(), root).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tervax::test
