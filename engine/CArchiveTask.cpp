#include "engine/CArchiveTask.h"

#include "engine/DiskSteps.h"
#include "engine/LockSteps.h"
#include "engine/TreeCollector.h"
#include "engine/UnlockSteps.h"
#include "zip/ZipArchive.h"

namespace engine {

CArchiveTask::CArchiveTask(int row, IJobList& list, IJobHost& host) : m_row(row), m_list(list), m_host(host) {}

CArchiveTask::~CArchiveTask() = default;

void CArchiveTask::Fail(const StepFailure& failure)
{
    m_succeeded = false;
    m_failure = failure.row;
    if (!failure.message.empty())
        m_host.ShowMessage(failure.message, failure.caption.empty() ? disk::kCaption : failure.caption, failure.icon);
}

int CArchiveTask::Run()
{
    m_progress = std::make_unique<ZipWork::CProgressData>(m_list, m_row);
    m_succeeded = false;
    m_failure.clear();
    if (m_operation == "Extract")
        ExtractArchive();
    else if (m_operation == "Create")
        CreateArchive();
    return 1;
}

bool CArchiveTask::SafeOpen(CZipArchive& archive, const std::string& path, int mode, std::uint32_t volumeSize)
{
    StepFailure failure;
    if (LockSteps::OpenForCreate(archive, path, mode, volumeSize, failure))
        return true;
    Fail(failure);
    return false;
}

void CArchiveTask::SafeClose(CZipArchive& archive, bool keepDirectory)
{
    try {
        archive.CloseArchive(keepDirectory ? CZipArchive::afWriteDir : CZipArchive::afNoException);
    } catch (const std::exception&) {
        try {
            archive.CloseArchive(CZipArchive::afAfterException);
        } catch (const std::exception&) {
        }
    }
}

bool CArchiveTask::CollectTree(const std::string& folder, AddList& list, std::string* error)
{
    return TreeCollector::Collect(folder, list, error);
}

int CArchiveTask::CreateArchive()
{
    if (!m_fileList || m_fileList->size() < 2) {
        Fail({"Lock failed: nothing to lock", {}, MessageIcon::Error, {}});
        return 0;
    }
    LockSteps steps((*m_fileList)[1], (*m_fileList)[0], m_archivePath, m_host.ArchivePassword(), *m_progress,
                    {m_level, m_fullPath, m_password});
    AddList list;
    if (!steps.Collect(list) || !steps.Write(list) || !steps.Seal(list) || !steps.Commit(list)) {
        Fail(steps.Failure());
        return 0;
    }
    m_progress->Show();
    m_succeeded = true;
    return 0;
}

int CArchiveTask::ExtractArchive()
{
    UnlockSteps steps(m_archivePath, m_destination, m_host.ArchivePassword(), *m_progress);
    if (!steps.Hold() || !steps.Extract() || !steps.MoveIntoPlace() || !steps.DropArchive()) {
        Fail(steps.Failure());
        return 0;
    }
    m_progress->Show();
    m_succeeded = true;
    return 0;
}

}  // namespace engine
