#pragma once
// One protection request, typed: the item, which way it goes and who asked.
// The command-line form ("-hide"/"-show" and "-path:") is read once, where a
// command line comes in (the program's own, a later copy's); everything below
// that takes this value.
#include <optional>
#include <string>
#include <vector>

#include "engine/JobPaths.h"

namespace engine {

// Lock and Unlock are carried out as asked (or reported as already done);
// FromDisk locks a plain item and unlocks an archive.
enum class Direction { FromDisk, Lock, Unlock };

enum class JobOrigin {
    MainWindow,   // the main window's lock and unlock buttons
    CommandLine,  // the program's own command line or one a later copy handed over
    Console,      // tervax-cli
};

struct JobRequest {
    std::string path;  // as the requester named it: the item or its archive
    JobPaths paths;    // the names derived from it (empty when `path` is)
    Direction direction = Direction::FromDisk;
    JobOrigin origin = JobOrigin::CommandLine;

    static JobRequest For(const std::string& path, Direction direction, JobOrigin origin);
    // The request a command line carries: "-hide" locks, "-show" unlocks,
    // neither (or both) takes the direction from the disk. nullopt when the
    // line names no item (no "path" key).
    static std::optional<JobRequest> FromCommandLine(const std::string& commandLine, JobOrigin origin);
    // One request per "-path:" value, in order, each with the direction of
    // the whole line: a file manager's selection comes as one command line.
    // Empty when the line names no item.
    static std::vector<JobRequest> AllFromCommandLine(const std::string& commandLine, JobOrigin origin);
};

}  // namespace engine
