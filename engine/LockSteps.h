#pragma once
// The steps of a lock, in order: collect the tree; write the archive under
// its temporary name; seal it (close, make durable, read back, check that
// the item did not change meanwhile); commit it (marker, rename to the final
// name, remove the plain item). Finishing an interrupted lock runs the
// removal alone. A step that fails leaves the plain item whole and says why.
#include <sys/types.h>

#include <memory>
#include <string>

#include "engine/ArchiveSecrets.h"
#include "engine/AddList.h"
#include "engine/CancelToken.h"
#include "engine/JobPaths.h"
#include "engine/StepFailure.h"
#include "zip/ZipEarlyCheck.h"
#include "zip/ZipKeyCheckpoints.h"

class CZipArchive;

namespace ZipWork {
class CProgressData;
}

namespace engine {

struct LockOptions {
    int level = 1;
    bool fullPath = false;
    bool password = true;   // every entry gets the archive password
};

class LockSteps {
public:
    // `root` is the folder entry names are relative to; `archivePath` the
    // final name of the archive.
    LockSteps(std::string item, std::string root, std::string archivePath, ArchiveSecrets secrets,
              ZipWork::CProgressData& progress, LockOptions options);

    bool Collect(AddList& list);
    bool Write(const AddList& list);
    bool Seal(const AddList& list);
    bool Commit(const AddList& list);

    // Write and Seal stop at their next safe point once `token` is
    // cancelled, and so does Commit until the archive is put in place:
    // the work folder goes, the item stays as it was, Interrupted() is true.
    void StopWhen(const CancelToken& token) { m_cancel = &token; }
    bool Interrupted() const { return m_interrupted; }

    // Removes exactly what `list` describes, files on several threads, then
    // folders deepest first, and only where the disk still matches it.
    // Failed with `error` set when something stayed; Cut when a fault point
    // stopped it as a crash would.
    enum class Removal { Done, Failed, Cut };
    static Removal RemoveStored(const AddList& list, std::string* error);
    // 0600, widened by the read bits for group and others that every member
    // of the item has.
    static mode_t ArchiveMode(const AddList& list);
    // Opens `path` for creation with the write buffers set; false with
    // `failure` set when it cannot be created.
    static bool OpenForCreate(CZipArchive& archive, const std::string& path, int mode, std::uint32_t volumeSize,
                              StepFailure& failure);

    const StepFailure& Failure() const { return m_failure; }

private:
    bool Fail(const std::string& why, const std::string& message = {});
    bool Abandon(const std::string& why, const std::string& message = {});
    // The token is cancelled: the step is to stop here.
    bool StopAsked();
    // Stops as asked: abandons the work and marks the job interrupted.
    bool StopNow();
    // Strong archives carry a seal over what they hold.
    bool Sealed() const { return m_secrets.strong && m_options.password; }

    std::string m_item;
    std::string m_root;
    std::string m_archivePath;
    ArchiveSecrets m_secrets;
    JobPaths m_paths;
    std::string m_temp;         // the work folder
    std::string m_tempArchive;  // the archive inside it
    bool m_madeTemp = false;
    ZipWork::CProgressData& m_progress;
    LockOptions m_options;
    CZipKeyCheckpoints m_keys;  // kept by the writer, for a read-back on every core
    std::unique_ptr<CZipEarlyCheck> m_early;  // reads entries back while later ones are written
    StepFailure m_failure;
    const CancelToken* m_cancel = nullptr;
    bool m_interrupted = false;
};

}  // namespace engine
