#pragma once
// The seam to what only tools/ and the tests use: volumes (sized spanned
// archives), replacing an entry in place, adding through a temporary
// archive, and copying entries between archives (CZipArchive::CopyEntryFrom,
// SetTempPath). They are built apart, in tervax_zip_extras; linking that
// target installs them here. Without them an archive refuses what needs
// them: a replace request gives false, creating volumes throws 100, and a
// volume set reads as damaged (101), so the lock's path never reads files
// beside an archive.
#include <cstdint>
#include <optional>
#include <string>

class CZipActionCallback;
class CZipArchive;
class CZipStorage;
struct CZipAddRequest;

class CZipExtras {
public:
    virtual ~CZipExtras() = default;

    // The extras linked in, or null.
    static const CZipExtras* Installed();
    // The extras linked in; without them throws CZipException `code` for `archivePath`.
    static const CZipExtras& Required(int code, const std::string& archivePath);
    // Called once, as tervax_zip_extras loads.
    static void Install(const CZipExtras* extras);

    // Replacing. The entry a request replaces: -1 none (append), -3 refused.
    virtual int ResolveReplaceIndex(CZipArchive& archive, int replaceIndex, const std::string& name) const = 0;
    // Moves what follows the entry replaced so that `needed` bytes fit in its place.
    virtual void MakeSpaceForReplace(CZipArchive& archive, std::uint64_t oldStart, std::uint64_t oldSize,
                                     std::uint64_t needed, const std::string& name) const = 0;
    // Adds by way of a temporary archive; empty when none could be made.
    virtual std::optional<bool> AddThroughTemp(CZipArchive& archive, const CZipAddRequest& request,
                                               const std::string& name, std::uint64_t size, int level,
                                               int replaceIndex, bool effCheck, CZipActionCallback* cb) const = 0;

    // Volumes.
    virtual void OpenSpanned(CZipStorage& storage, const std::string& path, std::uint32_t volumeSize) const = 0;
    virtual void WriteSpanned(CZipStorage& storage, const char* data, std::uint32_t count, bool atOnce) const = 0;
    virtual void OpenVolume(CZipStorage& storage, int volume) const = 0;
    virtual std::string RenameLastVolume(CZipStorage& storage) const = 0;
    virtual void FinishSpanned(CZipStorage& storage) const = 0;
};
