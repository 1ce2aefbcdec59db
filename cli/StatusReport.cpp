/*
 * Works out an item's state from what is on disk at its plain path and at its archive path, then
 * reads the archive's protection kind. For a sealed strong archive with a key ring it has the seal
 * proved. StatusOf fills an ItemStatus step by step and returns early once nothing more can be
 * said. FormatStatus turns it into one of three outputs, using JsonString for every text that may
 * hold any bytes.
 */
#include "cli/StatusReport.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "core/ArchiveKeys.h"
#include "core/ArchiveProtection.h"
#include "engine/JobPaths.h"
#include "platform/FileUtil.h"
#include "platform/Utf8.h"
#include "zip/ZipException.h"

namespace cli {

namespace {

using tervax::ArchiveProtection;
using tervax::ProtectionKind;

// With the key ring, what a seal in form is worth.
void CheckSeal(ItemStatus& status, const CZipSecret& ring)
{
    // With no key for this archive, or when another key made the seal, seal stays "present" and
    // only the detail changes.
    const std::string_view key = tervax::ArchiveKeys::KeyFor(ring, status.archive);
    if (key.empty()) {
        status.detail = "strong, seal present (not checked: no archive key is stored here)";
        return;
    }
    switch (ArchiveProtection::Prove(status.archive, key)) {
    case ArchiveProtection::SealProof::Holds:
        status.seal = "holds";
        status.detail = "strong, seal holds";
        break;
    case ArchiveProtection::SealProof::Broken:
        status.seal = "broken";
        status.detail = "strong, seal broken (changed after it was locked)";
        break;
    case ArchiveProtection::SealProof::OtherKey:
        status.detail = "strong, seal present (not checked: another archive key made it)";
        break;
    }
}

}  // namespace

ItemStatus StatusOf(const std::string& given, const std::string& absolute, const CZipSecret* ring)
{
    const auto paths = engine::JobPaths::From(absolute);
    ItemStatus status{given, paths.plain, paths.archive, {}, {}, {}, {}};
    const bool plain = platform::PathExists(paths.plain);
    // Only a regular file at the archive's name is an archive.
    const bool archive = platform::GetPathKind(paths.archive) == platform::PathKind::File;
    // For example, a plain item with a file at its archive name gives "both"; neither of them
    // gives "missing".
    status.state = plain && archive ? "both" : plain ? "plain" : archive ? "locked" : "missing";
    // Without an archive file, protection and seal stay empty.
    if (!archive)
        return status;
    std::optional<ProtectionKind> kind;
    try {
        kind = ArchiveProtection::Read(paths.archive);
    } catch (const CZipFileException& e) {
        // A file that ends before its records do is no archive; one the
        // disk or its permissions keep from being read may be one.
        if (e.GetCause() != CZipFileException::endOfFile) {
            status.detail = std::string("the archive cannot be read: ") + e.what();
            return status;
        }
    } catch (const CZipException&) {
        // Its records are not those of an archive: junk, or cut short.
    }
    // kind is empty here when Read threw end of file or another zip error; a plain item beside
    // such a file is still called plain, and the file is named in the detail.
    if (!kind) {
        status.state = plain ? "plain" : "not an archive";
        if (plain)
            status.detail = paths.archive + " beside it is not an archive";
        return status;
    }
    if (*kind == ProtectionKind::Classic) {
        status.protection = "classic";
        return status;
    }
    status.protection = "strong";
    status.detail = ArchiveProtection::Name(*kind);
    // Any strong kind other than sealed or unsealed is reported as a broken seal.
    status.seal = *kind == ProtectionKind::StrongSealed     ? "present"
                  : *kind == ProtectionKind::StrongUnsealed ? "missing"
                                                            : "broken";
    // Only a seal present in form is checked, and only with the ring; an exception while checking
    // keeps seal at "present" and puts the reason in the detail.
    if (*kind == ProtectionKind::StrongSealed && ring) {
        try {
            CheckSeal(status, *ring);
        } catch (const std::exception& e) {
            status.detail = "strong, seal present (not checked: the archive cannot be read: " + std::string(e.what()) + ")";
        }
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
            // A whole multi-byte sequence is copied unchanged.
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
               // "sealed" is true only for a seal the key proved.
               (status.seal.empty() ? std::string()
                                    : ", \"seal\": \"" + status.seal + "\", \"sealed\": " +
                                          (status.seal == "holds" ? "true" : "false")) +
               (status.detail.empty() ? std::string() : ", \"detail\": " + JsonString(status.detail)) +
               ", \"archive\": " + JsonString(status.archive) + "}\n";
    case StatusFormat::Null:
        // The NUL form leaves out the detail: only the path as typed and the state.
        return status.given + ": " + status.state + std::string(1, '\0');
    case StatusFormat::Lines:
        break;
    }
    return status.given + ": " + status.state + (status.detail.empty() ? "" : " (" + status.detail + ")") + "\n";
}

}  // namespace cli
