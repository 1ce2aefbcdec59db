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
    m_items.clear();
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
    const bool archiveExists = platform::PathExists(archive);
    const ItemState state = plainExists && archiveExists ? ItemState::Both
                            : plainExists               ? ItemState::Plain
                            : archiveExists             ? ItemState::Locked
                                                        : ItemState::Missing;
    int nameImage = -1;
    if (state == ItemState::Plain || state == ItemState::Both) {
        nameImage = m_hooks.iconIndex ? m_hooks.iconIndex(path) : -1;
    } else if (state == ItemState::Locked) {
        nameImage = m_locked;
        if (m_hooks.holdArchive) m_hooks.holdArchive(archive);
    }

    // Paths compare exactly: names differing in letter case are two items.
    for (int row = 1; row <= ItemCount(); ++row) {
        Item& item = m_items[static_cast<std::size_t>(row - 1)];
        if (item.path != plain) continue;
        item.state = state;
        if (state != ItemState::Missing) {
            item.showsLocked = state == ItemState::Locked;
            m_grid.SetItemImage(row, kName, nameImage);
            ShowStatus(row);
        }
        m_grid.Refresh();
        return row;
    }
    if (state == ItemState::Missing) return -1;

    const int row = m_grid.InsertRow(ItemNameOf(path));
    if (row < 0) return -1;
    m_items.push_back({plain, state, state == ItemState::Locked});
    m_grid.SetItemImage(row, kName, nameImage);
    ShowStatus(row);
    m_grid.SetItemText(row, kPath, plain);
    m_grid.Refresh();
    return row;
}

void CItemList::ShowStatus(int row)
{
    m_grid.SetItemImage(row, kStatus, ItemAt(row).showsLocked ? m_locked : m_unlocked);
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
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        m_grid.DeleteRow(*it);
        m_items.erase(m_items.begin() + (*it - 1));
    }
    m_grid.Refresh();
}

void CItemList::LockSelected()
{
    const auto rows = SelectedRows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        RequestLock(ItemPath(*it));
        // Shown locked at once; the job's refresh then says what the disk holds.
        m_items[static_cast<std::size_t>(*it - 1)].showsLocked = true;
        ShowStatus(*it);
    }
    m_grid.Refresh();
}

void CItemList::UnlockSelected()
{
    const auto rows = SelectedRows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const std::string path = ItemPath(*it);
        RequestUnlock(path);
        m_items[static_cast<std::size_t>(*it - 1)].showsLocked = false;
        ShowStatus(*it);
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
    return static_cast<int>(m_items.size());
}

const CItemList::Item& CItemList::ItemAt(int row) const
{
    return m_items.at(static_cast<std::size_t>(row - 1));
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
