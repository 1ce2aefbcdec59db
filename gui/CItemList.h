#pragma once
// The protected items of the main window: a model (each item's plain path
// and state) and the grid that draws it, one row per item with the name,
// the status image and the path. Adds or refreshes items from what is on
// disk, and turns the selected rows into lock and unlock requests. The
// model, not the grid's images, is what the list and its tests read. GUI
// thread only.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/JobRequest.h"

class CGridCtrl;
class QWidget;

namespace app {

// What an item was when the list last looked at the disk, or asked for it.
enum class ItemState {
    Plain,    // the item, no archive
    Locked,   // the archive, no item
    Both,     // the item and its archive
    Missing,  // neither
};

class CItemList {
public:
    struct Item {
        std::string path;  // the plain path
        ItemState state = ItemState::Missing;
        // What the status column shows and the store keeps: a missing item
        // keeps what it showed last.
        bool showsLocked = false;
    };

    struct Hooks {
        // Hands a lock or unlock request to the job window.
        std::function<void(const engine::JobRequest& request)> request;
        // Runs a row's request of Lock or Unlock, perhaps a little later
        // (none: at once).
        std::function<void(std::function<void()> request)> later;
        // Keeps a locked item's archive held open.
        std::function<void(const std::string& archivePath)> holdArchive;
        // Opens a folder in the file manager.
        std::function<void(const std::string& folder)> openFolder;
        // Index of the file manager's icon for a path.
        std::function<int(const std::string& path)> iconIndex;
    };

    enum Column { kName = 0, kStatus = 1, kPath = 2 };

    CItemList(CGridCtrl& grid, std::string programPath, Hooks hooks);

    // Sets up the columns and the header row.
    void SetupGrid(int lockedImage, int unlockedImage);
    // Column widths for a client width of `width` pixels.
    void SetColumnWidths(int width, int margin);

    // Adds the item or refreshes its row from the disk; the row index, or -1
    // when neither form of the item exists.
    int AddItem(const std::string& path);
    std::vector<int> SelectedRows() const;
    void RemoveSelected();
    void LockSelected();
    void UnlockSelected();
    bool RequestLock(const std::string& path);
    bool RequestUnlock(const std::string& path);

    // Rows of the list (the header row excluded) as they are stored.
    int ItemCount() const;
    const Item& ItemAt(int row) const;     // row 1..ItemCount()
    std::string ItemPath(int row) const { return ItemAt(row).path; }
    ItemState State(int row) const { return ItemAt(row).state; }
    bool ItemShowsUnlocked(int row) const { return !ItemAt(row).showsLocked; }

    // Adds the items kept in the store file (missing file: none); writes
    // the list there (false when it cannot be written, old file kept).
    void LoadStore(const std::string& storePath);
    bool SaveStore(const std::string& storePath) const;

    int LockedImage() const { return m_locked; }
    int UnlockedImage() const { return m_unlocked; }
    CGridCtrl& Grid() { return m_grid; }

private:
    // What the disk holds of an item, and the image its name shows (a
    // locked item's archive is held).
    struct Look {
        ItemState state = ItemState::Missing;
        int nameImage = -1;
    };
    // `exists` answers whether a path is on disk.
    Look LookAt(const std::string& path, const std::string& plain,
                const std::function<bool(const std::string&)>& exists);
    void Later(std::function<void()> request);
    void Request(const std::string& plain, engine::Direction direction);
    // Draws the row's status image from the model.
    void ShowStatus(int row);

    CGridCtrl& m_grid;
    std::string m_programPath;
    Hooks m_hooks;
    int m_locked = -1;
    int m_unlocked = -1;
    std::vector<Item> m_items;  // row r of the grid is m_items[r - 1]
    // Row of each plain path, so that adding to a long list costs no walk
    // through it.
    std::unordered_map<std::string, int> m_rowOf;
    void Reindex();
};

}  // namespace app
