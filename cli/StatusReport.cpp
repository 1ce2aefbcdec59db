#include "cli/StatusReport.h"

#include <cstdio>

#include "core/ArchiveProtection.h"
#include "engine/JobPaths.h"
#include "platform/FileUtil.h"
#include "platform/Utf8.h"

namespace cli {

ItemStatus StatusOf(const std::string& given, const std::string& absolute)
{
    const auto paths = engine::JobPaths::From(absolute);
    ItemStatus status{given, paths.plain, paths.archive, {}, {}, {}};
    const bool plain = platform::PathExists(paths.plain);
    // Only a regular file at the archive's name is an archive.
    const bool archive = platform::GetPathKind(paths.archive) == platform::PathKind::File;
    status.state = plain && archive ? "both" : plain ? "plain" : archive ? "locked" : "missing";
    if (!archive)
        return status;
    // Without a key the seal is told by its form; an unlock proves it.
    try {
        switch (tervax::ArchiveProtection::Read(paths.archive)) {
        case tervax::ProtectionKind::Classic:
            status.protection = "classic";
            break;
        case tervax::ProtectionKind::StrongSealed:
            status.protection = "strong";
            status.detail = "strong, sealed";
            break;
        case tervax::ProtectionKind::StrongUnsealed:
            status.protection = "strong";
            status.detail = "strong, unsealed";
            break;
        default:
            status.protection = "strong";
            status.detail = "strong, changed after it was locked";
            break;
        }
    } catch (const std::exception&) {
        status.protection = "classic";
    }
    return status;
}

std::string JsonString(const std::string& bytes)
{
    std::string out = "\"";
    char escaped[8];
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t len = platform::Utf8SequenceLength(bytes, i);
        if (len == 0) {
            std::snprintf(escaped, sizeof escaped, "\\udc%02x", c);
            out += escaped;
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(bytes, i, len);
        }
        i += len;
    }
    return out + "\"";
}

std::string FormatStatus(const ItemStatus& status, StatusFormat format)
{
    switch (format) {
    case StatusFormat::Json:
        return "{\"path\": " + JsonString(status.plain) + ", \"state\": \"" + status.state + "\", \"protection\": " +
               (status.protection.empty() ? std::string("null") : "\"" + status.protection + "\"") +
               (status.detail.empty() ? std::string() : ", \"sealed\": " + std::string(status.detail == "strong, sealed" ? "true" : "false")) +
               ", \"archive\": " + JsonString(status.archive) + "}\n";
    case StatusFormat::Null:
        return status.given + ": " + status.state + std::string(1, '\0');
    case StatusFormat::Lines:
        break;
    }
    return status.given + ": " + status.state + (status.detail.empty() ? "" : " (" + status.detail + ")") + "\n";
}

}  // namespace cli
