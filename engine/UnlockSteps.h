#pragma once
// The steps of an unlock, in order: extract every entry into a work folder
// beside the item and make it durable; move the item into place and give
// its top folder its own bits and times; drop the archive once the item on
// disk holds exactly what the archive holds. Finishing an interrupted
// unlock runs the tails of the last two steps. A step that fails keeps the
// archive and says why. An archive restores its own item and nothing else.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/ArchiveSecrets.h"
#include "engine/CancelToken.h"
#include "engine/HelperFiles.h"
#include "engine/JobPaths.h"
#include "engine/StepFailure.h"
#include "platform/FileLock.h"
#include "platform/UniqueFd.h"
#include "engine/AddList.h"
#include "zip/ZipArchive.h"
#include "zip/ZipFileHeader.h"

namespace ZipWork {
class CProgressData;
}

namespace engine {

class UnlockSteps {
public:
    UnlockSteps(std::string archivePath, std::string destination, ArchiveSecrets secrets,
                ZipWork::CProgressData& progress);

    // Holds the archive against other programs for the rest of the job.
    bool Hold();
    // Reads the archive's entries and refuses, before anything is written,
    // an archive that would restore anything but its item, or whose make-up
    // or seal shows it was changed after it was locked.
    bool Inspect();
    // After Inspect: new archives are strong and this one is not sealed, so
    // only the user's word unlocks it; `classic` when it has no AES entry.
    bool NeedsConsent() const { return m_unproven && m_secrets.strong; }
    bool IsClassic() const { return m_classic; }
    // After a failed Inspect: the archive itself was refused (changed after
    // it was locked), not merely unreadable.
    bool Refused() const { return m_refused; }
    bool Extract();
    bool MoveIntoPlace();
    bool DropArchive();

    // Extract stops at its next safe point once `token` is cancelled (between
    // entries), and so does MoveIntoPlace until the item is in place: the
    // work folder goes, the archive stays as it was, Interrupted() is true.
    void StopWhen(const CancelToken& token) { m_cancel = &token; }
    bool Interrupted() const { return m_interrupted; }

    // The tail of an unlock cut short after its item was moved into place:
    // the top folder's own bits and times, then the archive's deletion.
    bool FinishInterrupted();

    const StepFailure& Failure() const { return m_failure; }

private:
    bool Fail(const std::string& why, const std::string& message = {});
    bool Abandon(const std::string& why);
    // The token is cancelled: the step is to stop here.
    bool StopAsked() const;
    // Stops as asked: abandons the work and marks the job interrupted.
    bool StopNow();
    bool ReadHeaders();
    // Refuses, before anything is written, an archive that would restore
    // anything but its item, or an entry that would land on a work file.
    bool CheckNames();
    bool CheckProtection();
    // Every entry into the work folder; a damaged one is noted and skipped.
    bool ExtractEntries();
    // The folders, made first in archive order; `files` gets the other
    // entries, less those inside a folder this disk refused.
    bool MakeFolders(std::vector<int>& files);
    // An entry that did not come out, and why.
    struct EntryDamage {
        size_t index;
        std::string problem;
        bool password;
        bool changed;  // the data fails its authentication code
        bool refusedByDisk = false;
    };
    // Notes the damaged entries in archive order; false when the password
    // check refused an entry and no encrypted entry opened (it is wrong).
    bool NoteDamage(std::vector<EntryDamage>& damage, bool anyOpened);
    void ApplyTopFolder();
    // The work folder is this job's: one that vanished or was replaced is
    // never made again under it, and nothing is taken out of it.
    bool StillOurs() const;
    std::string Vanished() const;

    std::string m_archivePath;
    std::string m_destination;
    ArchiveSecrets m_secrets;
    JobPaths m_paths;
    std::string m_temp;
    bool m_madeTemp = false;
    std::optional<FileId> m_tempId;  // the work folder this job made
    // The work folder, opened as soon as made, when the tree is made durable
    // by its one syncfs (DurableTree.h), which reports every write since.
    platform::UniqueFd m_syncFd;
    bool OneSync() const { return m_syncFd.Get() >= 0; }
    ZipWork::CProgressData& m_progress;
    platform::FileLock m_hold;
    // Open from Inspect until the final check: its directory, parsed once,
    // is what every step and every extracting thread reads.
    std::unique_ptr<CZipArchive> m_archive;
    int EntryCount() const { return m_archive ? m_archive->GetEntryCount() : 0; }
    // Made from the directory's record each time: the directory keeps no header objects.
    CZipFileHeader Entry(int index) const { return m_archive->GetEntryHeader(index); }
    // Every entry's header in order, each made as the loop reaches it.
    struct EntryRange {
        const UnlockSteps* steps;
        struct Iterator {
            const UnlockSteps* steps;
            int index;
            CZipFileHeader operator*() const { return steps->Entry(index); }
            Iterator& operator++()
            {
                ++index;
                return *this;
            }
            bool operator!=(const Iterator& other) const { return index != other.index; }
        };
        Iterator begin() const { return {steps, 0}; }
        Iterator end() const { return {steps, steps->EntryCount()}; }
    };
    EntryRange Entries() const { return {this}; }
    void CloseArchive();
    bool m_inspected = false;
    bool m_unproven = false;  // no seal proves the archive untouched
    bool m_classic = false;
    bool m_refused = false;
    std::vector<std::string> m_damaged;  // entries that did not come out
    // The files this job wrote, as they stood once complete (sorted by
    // inode): the final check trusts those still the same.
    std::vector<CZipArchive::ExtractedFile> m_written;
    bool StillAsWritten(const CAddInfo& info) const;
    std::set<std::string> m_changed;     // of those, the ones whose data was altered
    // Entries this disk cannot hold as they were (FAT: names, links, modes),
    // and why; those with a name or a link did not come out either.
    std::map<std::string, std::string> m_unkept;
    void NoteUnkeptMode(const std::string& name, const CZipFileHeader& header);
    // Whether anything of the archive did not come back exactly.
    bool KeepsArchive() const { return !m_damaged.empty() || !m_unkept.empty(); }
    StepFailure m_failure;
    const CancelToken* m_cancel = nullptr;
    bool m_interrupted = false;
};

}  // namespace engine
