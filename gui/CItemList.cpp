/*
 * Keeps the main window's item list: m_items holds each item's plain path, state and shown status,
 * and m_rowOf maps a plain path to its grid row, with row r being m_items[r - 1] and row 0 the
 * header. AddItem and LoadStore read the disk through LookAt, which turns the presence of the
 * plain path and its archive into a state and a name image; LoadStore checks presence in one batch
 * and appends its new rows together. The selection actions set showsLocked at once and pass
 * requests through Later to the hooks. SetupGrid clears the model and the index, so it comes
 * before any item is added.
 */
#include "gui/CItemList.h"

#include "core/CItemStore.h"
#include "core/ItemPaths.h"
#include "platform/FileUtil.h"
#include "platform/PathPresence.h"
#include "gui/controls/CGridCtrl.h"

#include <algorithm>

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
    m_rowOf.clear();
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
    // With a width of 600 and a margin of 28, the name and path columns get 286 pixels each, and
    // the status column a fixed 28.
    const int half = (width - margin) / 2;
    m_grid.SetColumnWidth(kName, half);
    m_grid.SetColumnWidth(kStatus, 28);
    m_grid.SetColumnWidth(kPath, half);
}

CItemList::Look CItemList::LookAt(const std::string& path, const std::string& plain,
                                  const std::function<bool(const std::string&)>& exists)
{
    const std::string archive = ArchivePathOf(plain);
    const bool plainExists = exists(plain);
    const bool archiveExists = exists(archive);
    Look look;
    // Each of the four states follows from the two presence checks; only the absence of both gives
    // Missing.
    look.state = plainExists && archiveExists ? ItemState::Both
                 : plainExists               ? ItemState::Plain
                 : archiveExists             ? ItemState::Locked
                                             : ItemState::Missing;
    // A present item shows the file manager's icon (-1 without that hook); a locked one shows the
    // locked image and has its archive held each time it is looked at; a missing one keeps -1.
    if (look.state == ItemState::Plain || look.state == ItemState::Both) {
        look.nameImage = m_hooks.iconIndex ? m_hooks.iconIndex(path) : -1;
    } else if (look.state == ItemState::Locked) {
        look.nameImage = m_locked;
        if (m_hooks.holdArchive) m_hooks.holdArchive(archive);
    }
    return look;
}

int CItemList::AddItem(const std::string& path)
{
    if (path.empty()) return -1;
    const std::string plain = PlainPathOf(path);
    if (plain.empty()) return -1;
    const Look look = LookAt(path, plain, platform::PathExists);

    // Paths compare exactly: names differing in letter case are two items.
    if (const auto found = m_rowOf.find(plain); found != m_rowOf.end()) {
        const int row = found->second;
        // The model is offset by one from the grid because of the header row.
        Item& item = m_items[static_cast<std::size_t>(row - 1)];
        item.state = look.state;
        // A listed item now missing keeps its row, its images and its showsLocked, and AddItem
        // still returns that row rather than -1.
        if (look.state != ItemState::Missing) {
            item.showsLocked = look.state == ItemState::Locked;
            m_grid.SetItemImage(row, kName, look.nameImage);
            ShowStatus(row);  // the grid repaints the cells that change
        }
        return row;
    }
    // A new path found in neither form is never added.
    if (look.state == ItemState::Missing) return -1;

    const int row = m_grid.InsertRow(ItemNameOf(path));
    if (row < 0) return -1;
    m_items.push_back({plain, look.state, look.state == ItemState::Locked});
    m_rowOf.emplace(plain, row);
    m_grid.SetItemImage(row, kName, look.nameImage);
    ShowStatus(row);
    m_grid.SetItemText(row, kPath, plain);
    return row;
}

void CItemList::ShowStatus(int row)
{
    m_grid.SetItemImage(row, kStatus, ItemAt(row).showsLocked ? m_locked : m_unlocked);
}

std::vector<int> CItemList::SelectedRows() const
{
    std::vector<int> rows = m_grid.SelectedRowsOf(kName);
    const int fixed = m_grid.GetFixedRowCount();
    // Header rows are dropped so that row - 1 always indexes m_items.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [fixed](int row) { return row < fixed; }), rows.end());
    return rows;
}

void CItemList::RemoveSelected()
{
    const auto rows = SelectedRows();
    // From the last to the first, a run of neighbouring rows at a time.
    for (auto it = rows.rbegin(); it != rows.rend();) {
        const int last = *it;
        int first = last;
        while (++it != rows.rend() && *it == first - 1) first = *it;
        m_grid.DeleteRows(first, last - first + 1);
        m_items.erase(m_items.begin() + (first - 1), m_items.begin() + last);
    }
    // Deleting rows shifts the rows below them, so every path's row is rebuilt.
    if (!rows.empty()) Reindex();
    m_grid.Refresh();
}

void CItemList::LockSelected()
{
    const auto rows = SelectedRows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // The path is captured by value because the request may run after the list has changed.
        Later([this, path = ItemPath(*it)] { RequestLock(path); });
        // Shown locked at once; the job's refresh then says what the disk holds.
        m_items[static_cast<std::size_t>(*it - 1)].showsLocked = true;
    }
    m_grid.SetItemImages(rows, kStatus, m_locked);
    m_grid.Refresh();
}

void CItemList::UnlockSelected()
{
    const auto rows = SelectedRows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const std::string path = ItemPath(*it);
        Later([this, path] { RequestUnlock(path); });
        m_items[static_cast<std::size_t>(*it - 1)].showsLocked = false;
        // The folder is opened only when exactly one row is selected, judged from the disk now,
        // while the unlock request may still be queued.
        if (rows.size() == 1 && platform::GetTargetKind(path) == platform::PathKind::Folder && m_hooks.openFolder)
            m_hooks.openFolder(path);
    }
    m_grid.SetItemImages(rows, kStatus, m_unlocked);
    m_grid.Refresh();
}

void CItemList::Later(std::function<void()> request)
{
    // Without a later hook, the request runs before this returns.
    if (m_hooks.later)
        m_hooks.later(std::move(request));
    else
        request();
}

void CItemList::Request(const std::string& plain, engine::Direction direction)
{
    // Without a request hook, nothing is sent.
    if (m_hooks.request) m_hooks.request(engine::JobRequest::For(plain, direction, engine::JobOrigin::MainWindow));
}

bool CItemList::RequestLock(const std::string& path)
{
    const std::string plain = PlainPathOf(path);
    // Lock is asked only when the plain item exists; the result is true either way.
    if (!plain.empty() && platform::PathExists(plain)) Request(plain, engine::Direction::Lock);
    return true;
}

bool CItemList::RequestUnlock(const std::string& path)
{
    const std::string plain = PlainPathOf(path);
    // Unlock is asked only when the archive exists; the result is true either way.
    if (!plain.empty() && platform::PathExists(ArchivePathOf(plain))) Request(plain, engine::Direction::Unlock);
    return true;
}

int CItemList::ItemCount() const
{
    return static_cast<int>(m_items.size());
}

const CItemList::Item& CItemList::ItemAt(int row) const
{
    // A row outside 1..ItemCount() makes at() throw std::out_of_range.
    return m_items.at(static_cast<std::size_t>(row - 1));
}

void CItemList::Reindex()
{
    m_rowOf.clear();
    m_rowOf.reserve(m_items.size());
    // Position i in the model is grid row i + 1.
    for (std::size_t i = 0; i < m_items.size(); ++i) m_rowOf.emplace(m_items[i].path, static_cast<int>(i) + 1);
}

void CItemList::LoadStore(const std::string& storePath)
{
    // AddItem for each stored path, with the new rows put into the grid in
    // one insertion and the disk asked once per folder: a long list loads
    // in one go.
    const std::vector<std::string> stored = CItemStore::Load(storePath);
    // The forms alternate, the plain path at 2i and its archive at 2i + 1, so that PathPresence
    // can check all of them at once.
    std::vector<std::string> forms;
    forms.reserve(2 * stored.size());
    for (const auto& path : stored) {
        forms.push_back(PlainPathOf(path));
        forms.push_back(ArchivePathOf(forms.back()));
    }
    const platform::PathPresence presence(forms);
    const auto exists = [&presence](const std::string& path) { return presence.Exists(path); };
    std::vector<CGridModel::Row> rows;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const std::string& path = stored[i];
        const std::string& plain = forms[2 * i];
        if (plain.empty()) continue;
        if (const auto found = m_rowOf.find(plain); found != m_rowOf.end()) {
            // Listed before this load: refreshed in place. Twice in the
            // store: the disk was looked at a moment ago.
            if (found->second < m_grid.GetRowCount()) AddItem(path);
            continue;
        }
        const Look look = LookAt(path, plain, exists);
        if (look.state == ItemState::Missing) continue;
        const bool locked = look.state == ItemState::Locked;
        m_items.push_back({plain, look.state, locked});
        // The row is given before the grid has it: with a row count of 4 and two rows pending,
        // this one becomes row 6, which holds because AppendRows adds the rows in this order.
        m_rowOf.emplace(plain, m_grid.GetRowCount() + static_cast<int>(rows.size()));
        CGridModel::Row row(3);
        row[kName] = {ItemNameOf(path), look.nameImage};
        row[kStatus].image = locked ? m_locked : m_unlocked;
        row[kPath].text = plain;
        rows.push_back(std::move(row));
    }
    m_grid.AppendRows(std::move(rows));
    m_grid.Refresh();
}

bool CItemList::SaveStore(const std::string& storePath) const
{
    std::vector<CItemStore::Entry> entries;
    entries.reserve(static_cast<std::size_t>(ItemCount()));
    // The store keeps each path and whether it shows unlocked, in row order.
    for (int row = 1; row <= ItemCount(); ++row) entries.push_back({ItemPath(row), ItemShowsUnlocked(row)});
    return CItemStore::Save(entries, storePath);
}

}  // namespace app
