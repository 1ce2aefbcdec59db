#pragma once
// The archive half of a protection job, run on the job's worker thread.
// "Create" packs a file or folder tree into a new archive beside it and
// removes the plain item only once the archive is complete, durable and
// verified; "Extract" unpacks an archive beside it and deletes the archive
// only once every entry is out and durable. Whatever fails, nothing is lost.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/CAddInfo.h"
#include "engine/CProgressData.h"
#include "engine/IJobHost.h"
#include "engine/IJobList.h"
#include "engine/StepFailure.h"

class CZipArchive;

namespace engine {

class CArchiveTask {
public:
    static constexpr std::uint32_t kWriteBuffer = 1500000;
    static constexpr std::uint32_t kDataBuffer = 65536;
    static constexpr std::uint32_t kSearchBuffer = 32768;
    static constexpr std::uint32_t kChunk = 65536;

    CArchiveTask(int row, IJobList& list, IJobHost& host);
    ~CArchiveTask();
    CArchiveTask(const CArchiveTask&) = delete;
    CArchiveTask& operator=(const CArchiveTask&) = delete;

    // Fields the caller sets before Run.
    std::string m_operation;           // "Create" or "Extract"
    std::string m_destination;         // "Extract": folder receiving the entries
    std::string m_archivePath;
    const std::vector<std::string>* m_fileList = nullptr;  // "Create": root folder, item
    bool m_fullPath = false;
    int m_level = 1;
    bool m_password = false;

    int Run();
    int CreateArchive();
    int ExtractArchive();
    bool SafeOpen(CZipArchive& archive, const std::string& path, int mode, std::uint32_t volumeSize);
    static void SafeClose(CZipArchive& archive, bool keepDirectory);
    // Appends the files, then each folder followed by its own contents.
    // False (with `error` set) when a folder cannot be read completely or
    // holds something that cannot be stored.
    static bool CollectTree(const std::string& folder, AddList& list, std::string* error = nullptr);

    // After Run: whether the work succeeded, and the row text of a failure.
    bool Succeeded() const { return m_succeeded; }
    const std::string& FailureText() const { return m_failure; }

private:
    void Fail(const StepFailure& failure);

    int m_row;
    IJobList& m_list;
    IJobHost& m_host;
    std::unique_ptr<ZipWork::CProgressData> m_progress;
    bool m_succeeded = false;
    std::string m_failure;
};

}  // namespace engine
