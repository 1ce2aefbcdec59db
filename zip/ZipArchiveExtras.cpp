// The extras an archive reaches through CZipExtras, installed as this
// target loads.
#include "zip/ZipArchive.h"
#include "zip/ZipExtras.h"

// Holds no state: each override passes its arguments unchanged to the same-named member of the
// CZipArchive or CZipStorage it is given and returns that member's result.
class CZipArchiveExtras final : public CZipExtras {
public:
    int ResolveReplaceIndex(CZipArchive& archive, int replaceIndex, const std::string& name) const override
    {
        return archive.ResolveReplaceIndex(replaceIndex, name);
    }
    // OpenEntryForWrite calls this before a replacing entry's local record is written, passing the
    // old entry's start, the length of its space and the bytes the new entry is expected to need.
    void MakeSpaceForReplace(CZipArchive& archive, std::uint64_t oldStart, std::uint64_t oldSize, std::uint64_t needed,
                             const std::string& name) const override
    {
        archive.MakeSpaceForReplace(oldStart, oldSize, needed, name);
    }
    std::optional<bool> AddThroughTemp(CZipArchive& archive, const CZipAddRequest& request, const std::string& name,
                                       std::uint64_t size, int level, int replaceIndex, bool effCheck,
                                       CZipActionCallback* cb) const override
    {
        return archive.AddThroughTemp(request, name, size, level, replaceIndex, effCheck, cb);
    }

    void OpenSpanned(CZipStorage& storage, const std::string& path, std::uint32_t volumeSize) const override
    {
        storage.OpenSpanned(path, volumeSize);
    }
    void WriteSpanned(CZipStorage& storage, const char* data, std::uint32_t count, bool atOnce) const override
    {
        storage.WriteSpanned(data, count, atOnce);
    }
    void OpenVolume(CZipStorage& storage, int volume) const override { storage.OpenVolume(volume); }
    std::string RenameLastVolume(CZipStorage& storage) const override { return storage.RenameLastVolume(); }
    void FinishSpanned(CZipStorage& storage) const override { storage.FinishSpanned(); }
};

namespace {

// One instance for the whole program; the comma expression below hands its address to Install and
// yields true, so the call can run from a namespace-scope initializer.
const CZipArchiveExtras kExtras;
// Runs as the program starts, before anything opens an archive.
const bool kInstalled = (CZipExtras::Install(&kExtras), true);

}  // namespace
