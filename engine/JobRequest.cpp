#include "engine/JobRequest.h"

#include "core/CCmdLineParser.h"

namespace engine {

JobRequest JobRequest::For(const std::string& path, Direction direction, JobOrigin origin)
{
    return {path, path.empty() ? JobPaths() : JobPaths::From(path), direction, origin};
}

std::optional<JobRequest> JobRequest::FromCommandLine(const std::string& commandLine, JobOrigin origin)
{
    const CCmdLineParser parser(commandLine);
    if (!parser.HasKey("path"))
        return std::nullopt;
    const bool hide = parser.HasKey("hide");
    const bool show = parser.HasKey("show");
    const Direction direction = hide == show ? Direction::FromDisk : hide ? Direction::Lock : Direction::Unlock;
    return For(parser.GetValue("path").value_or(std::string()), direction, origin);
}

}  // namespace engine
