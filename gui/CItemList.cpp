#include "gui/CItemList.h"

#include "core/CItemStore.h"
#include "core/ItemPaths.h"
#include "platform/FileUtil.h"
#include "gui/controls/CGridCtrl.h"

namespace app {

CItemList::CItemList(CGridCtrl& grid, std::string programPath, Hooks hooks)
    : m_grid(grid), m_programPath(std::move(programPath)), m_hooks(std::move(hooks))
{
}

void CItemList::SetupGrid(int lockedImage, int unlockedImage)
{
    m_locked = lockedImage;
    m_unlocked = unlockedImage;
    m_grid.SetColumnCount(3);
    m_grid.SetRowCount(1);
    m_grid.SetFixedRowCount(1);
    m_grid.SetFixedColumnCount(0);
    m_grid.SetItemText(0, kName, "Name");
    m_grid.SetItemText(0, kStatus, "");
    m_grid.SetHeaderAccessibleName(kStatus, QStringLiteral("Status"));
    m_grid.SetItemText(0, kPath, "Path");
    m_grid.SetListMode(true);
    m_grid.SetEditable(false);
    m_grid.SetGridBkColor(Qt::white);
    m_grid.SetTextBkColor(Qt::white);
    m_grid.SetFixedBkColor(QColor(220, 220, 255));
}

void CItemList::SetColumnWidths(int width, int margin)
{
    const int half = (width - margin) / 2;
    m_grid.SetColumnWidth(kName, half);
    m_grid.SetColumnWidth(kStatus, 28);
    m_grid.SetColumnWidth(kPath, half);
}

int CItemList::AddItem(const std::string& path)
{
    if (path.empty()) return -1;
    const std::string plain = PlainPathOf(path);
    if (plain.empty()) return -1;
    const std::string archive = ArchivePathOf(plain);

    const bool plainExists = platform::PathExists(plain);
    const bool archiveExists = !plainExists && platform::PathExists(archive);
    int nameImage = -1;
    int statusImage = -1;
    if (plainExists) {
        nameImage = m_hooks.iconIndex ? m_hooks.iconIndex(path) : -1;
        statusImage = m_unlocked;
    } else if (archiveExists) {
        nameImage = statusImage = m_locked;
        if (m_hooks.holdArchive) m_hooks.holdArchive(archive);
    }

    // Paths compare exactly: names differing in letter case are two items.
    for (int row = 1; row < m_grid.GetRowCount(); ++row) {
        if (m_grid.GetItemText(row, kPath) != plain) continue;
        if (plainExists || archiveExists) {
            m_grid.SetItemImage(row, kName, nameImage);
            m_grid.SetItemImage(row, kStatus, statusImage);
        }
        m_grid.Refresh();
        return row;
    }
    if (!plainExists && !archiveExists) return -1;

    const int row = m_grid.InsertRow(ItemNameOf(path));
    if (row < 0) return -1;
    m_grid.SetItemImage(row, kName, nameImage);
    m_grid.SetItemImage(row, kStatus, statusImage);
    m_grid.SetItemText(row, kPath, plain);
    m_grid.Refresh();
    return row;
}

std::vector<int> CItemList::SelectedRows() const
{
    std::vector<int> rows;
    const CCellRange range = m_grid.GetSelectedCellRange();
    if (!range.IsValid()) return rows;
    for (int row = range.GetMinRow(); row <= range.GetMaxRow(); ++row) {
        if (row >= m_grid.GetFixedRowCount() && m_grid.IsCellSelected(row, kName)) rows.push_back(row);
    }
    return rows;
}

void CItemList::RemoveSelected()
{
    const auto rows = SelectedRows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) m_grid.DeleteRow(*it);
    m_grid.Refresh();
}

void CItemList::LockSelected()
{
    const auto rows = SelectedRows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        RequestLock(m_grid.GetItemText(*it, kPath));
        m_grid.SetItemImage(*it, kStatus, m_locked);
    }
    m_grid.Refresh();
}

void CItemList::UnlockSelected()
{
    const auto rows = SelectedRows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const std::string path = m_grid.GetItemText(*it, kPath);
        RequestUnlock(path);
        m_grid.SetItemImage(*it, kStatus, m_unlocked);
        if (rows.size() == 1 && platform::GetTargetKind(path) == platform::PathKind::Folder && m_hooks.openFolder)
            m_hooks.openFolder(path);
    }
    m_grid.Refresh();
}

void CItemList::Request(const std::string& plain, engine::Direction direction)
{
    if (m_hooks.request) m_hooks.request(engine::JobRequest::For(plain, direction, engine::JobOrigin::MainWindow));
}

bool CItemList::RequestLock(const std::string& path)
{
    const std::string plain = PlainPathOf(path);
    if (!plain.empty() && platform::PathExists(plain)) Request(plain, engine::Direction::Lock);
    return true;
}

bool CItemList::RequestUnlock(const std::string& path)
{
    const std::string plain = PlainPathOf(path);
    if (!plain.empty() && platform::PathExists(ArchivePathOf(plain))) Request(plain, engine::Direction::Unlock);
    return true;
}

int CItemList::ItemCount() const
{
    return m_grid.GetRowCount() - m_grid.GetFixedRowCount();
}

std::string CItemList::ItemPath(int row) const
{
    return m_grid.GetItemText(row, kPath);
}

bool CItemList::ItemShowsUnlocked(int row) const
{
    return m_grid.GetItemImage(row, kStatus) == m_unlocked;
}

void CItemList::LoadStore(const std::string& storePath)
{
    for (const auto& path : CItemStore::Load(storePath)) AddItem(path);
}

bool CItemList::SaveStore(const std::string& storePath) const
{
    std::vector<CItemStore::Entry> entries;
    entries.reserve(static_cast<std::size_t>(ItemCount()));
    for (int row = 1; row <= ItemCount(); ++row) entries.push_back({ItemPath(row), ItemShowsUnlocked(row)});
    return CItemStore::Save(entries, storePath);
}

}  // namespace app
