/*
 * Turns a path or a command line into typed JobRequest values. The command line is parsed once by
 * CCmdLineParser. Both command-line readers share DirectionOf, so "-hide" and "-show" mean the
 * same whether one path or several are read.
 */
#include "engine/JobRequest.h"

#include "core/CCmdLineParser.h"

namespace engine {

JobRequest JobRequest::For(const std::string& path, Direction direction, JobOrigin origin)
{
    // An empty path keeps a default JobPaths instead of deriving names from it.
    return {path, path.empty() ? JobPaths() : JobPaths::From(path), direction, origin};
}

namespace {

Direction DirectionOf(const CCmdLineParser& parser)
{
    const bool hide = parser.HasKey("hide");
    const bool show = parser.HasKey("show");
    // Both keys or neither compare equal and give FromDisk.
    return hide == show ? Direction::FromDisk : hide ? Direction::Lock : Direction::Unlock;
}

}  // namespace

std::optional<JobRequest> JobRequest::FromCommandLine(const std::string& commandLine, JobOrigin origin)
{
    const CCmdLineParser parser(commandLine);
    if (!parser.HasKey("path"))
        return std::nullopt;
    // A "path" key without a value still yields a request, with an empty path.
    return For(parser.GetValue("path").value_or(std::string()), DirectionOf(parser), origin);
}

std::vector<JobRequest> JobRequest::AllFromCommandLine(const std::string& commandLine, JobOrigin origin)
{
    const CCmdLineParser parser(commandLine);
    std::vector<JobRequest> requests;
    for (const auto& path : parser.GetValues("path"))
        requests.push_back(For(path, DirectionOf(parser), origin));
    return requests;
}

}  // namespace engine
