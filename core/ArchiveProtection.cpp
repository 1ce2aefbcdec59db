#include "core/ArchiveProtection.h"

#include "zip/ZipArchive.h"
#include "zip/ZipException.h"
#include "zip/ZipSeal.h"

namespace tervax {

namespace {

// Folders and empty files carry no data and are written without
// encryption in every archive; everything else counts.
bool HoldsData(const CZipFileHeader& header)
{
    return !header.IsFolder() && (header.m_uUncomprSize != 0 || header.m_uComprSize != 0);
}

// Closes whatever state the archive is left in.
struct Closing {
    CZipArchive& archive;
    ~Closing() { archive.CloseArchive(CZipArchive::afAfterException); }
};

}  // namespace

ProtectionKind ArchiveProtection::Of(const CZipArchive& archive)
{
    bool aes = false, other = false;
    for (int i = 0; i < archive.GetEntryCount(); ++i) {
        const CZipFileHeader header = archive.GetEntryHeader(i);
        if (header.IsAes())
            aes = true;
        else if (HoldsData(header))
            other = true;
    }
    if (!aes)
        return ProtectionKind::Classic;
    if (other)
        return ProtectionKind::Mixed;
    switch (CZipSeal::Form(archive.GetGlobalComment())) {
    case CZipSeal::State::Missing:
        return ProtectionKind::StrongUnsealed;
    case CZipSeal::State::Valid:
        return ProtectionKind::StrongSealed;
    default:
        return ProtectionKind::BadComment;
    }
}

ProtectionKind ArchiveProtection::Read(const std::string& archivePath)
{
    CZipArchive archive;
    archive.OpenArchive(archivePath, CZipArchive::zipOpenReadOnly);
    Closing closing{archive};
    return Of(archive);
}

const char* ArchiveProtection::Name(ProtectionKind kind)
{
    switch (kind) {
    case ProtectionKind::Classic:
        return "classic";
    case ProtectionKind::StrongSealed:
        // Its form only: a seal copied from another archive, or over fields
        // changed since, looks the same until the key checks it.
        return "strong, seal present (checked when unlocking)";
    case ProtectionKind::StrongUnsealed:
        return "strong, seal missing";
    case ProtectionKind::Mixed:
        return "strong, with entries that are not (changed after it was locked)";
    case ProtectionKind::BadComment:
        return "strong, with a broken seal (changed after it was locked)";
    }
    return "unknown";
}

bool ArchiveProtection::SealHolds(const std::string& archivePath, std::string_view key)
{
    return CZipSeal::Check(archivePath, key) == CZipSeal::State::Valid;
}

ArchiveProtection::SealProof ArchiveProtection::Prove(const std::string& archivePath, std::string_view key)
{
    if (SealHolds(archivePath, key))
        return SealProof::Holds;
    // Another key than this computer's fails the seal as well; it is told
    // apart by the entries' password verifiers.
    return KeyFits(archivePath, key) ? SealProof::Broken : SealProof::OtherKey;
}

bool ArchiveProtection::KeyFits(const std::string& archivePath, std::string_view key)
{
    CZipArchive archive;
    archive.OpenArchive(archivePath, CZipArchive::zipOpenReadOnly);
    Closing closing{archive};
    archive.SetArchivePassword(key);
    for (int i = 0; i < archive.GetEntryCount(); ++i) {
        CZipFileHeader header;
        if (!archive.GetEntryInfo(header, i) || !header.IsAes())
            continue;
        try {
            archive.OpenEntryForRead(i);
        } catch (const CZipException& e) {
            if (e.GetCause() == CZipException::badPassword)
                return false;
            throw;
        }
        archive.CloseEntryAfterRead(nullptr, true);
        return true;
    }
    return false;
}

}  // namespace tervax
