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
#include "engine/JobPaths.h"

class CZipArchive;

namespace engine {

using AddList = std::vector<std::unique_ptr<CAddInfo>>;

class CArchiveTask {
public:
    static constexpr std::uint32_t kWriteBuffer = 1500000;
    static constexpr std::uint32_t kDataBuffer = 65536;
    static constexpr std::uint32_t kSearchBuffer = 32768;
    static constexpr std::uint32_t kChunk = 65536;
    static constexpr int kSmartFlags = 15;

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
    bool CollectTree(const std::string& folder, AddList& list, std::string* error = nullptr);

    // After Run: whether the work succeeded, and the row text of a failure.
    bool Succeeded() const { return m_succeeded; }
    const std::string& FailureText() const { return m_failure; }

    // Makes an add list for one item (the item, then its tree). False with
    // `error` set when something in it cannot be stored.
    bool BuildAddList(const std::string& item, AddList& list, std::string* error);
    // Reads every entry back (decrypt, inflate, CRC). `expected` (when not
    // null) must match the entries one to one. False with `error` set.
    bool VerifyArchive(const std::string& path, const std::string& root, const AddList* expected, std::string* error);
    // Whether every element of `list` has an entry of the same name, kind
    // and size in the archive (and, when `exact`, nothing else is in it).
    // False with `error` set.
    bool CoveredByArchive(const std::string& path, const std::string& root, const AddList& list, std::string* error,
                          bool exact = false);
    // Removes exactly what `list` describes, deepest first, and only where
    // the disk still matches it. False with `error` set.
    static bool RemoveStored(const AddList& list, std::string* error);

private:
    // Progress of work done off the row's thread, reported from it.
    void ReportProgress(std::uint64_t bytes);
    void Fail(const std::string& rowText, const std::string& message, MessageIcon icon = MessageIcon::Error);

    int m_row;
    IJobList& m_list;
    IJobHost& m_host;
    std::unique_ptr<ZipWork::CProgressData> m_progress;
    bool m_succeeded = false;
    std::string m_failure;
};

}  // namespace engine
