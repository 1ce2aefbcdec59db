#pragma once
// The protected items of the main window, one grid row per item: the name,
// the status image and the plain path. Adds or refreshes rows from what is
// on disk, and turns the selected rows into lock and unlock requests.
// GUI thread only.
#include <functional>
#include <string>
#include <vector>

#include "engine/JobRequest.h"

class CGridCtrl;
class QWidget;

namespace app {

class CItemList {
public:
    struct Hooks {
        // Hands a lock or unlock request to the job window.
        std::function<void(const engine::JobRequest& request)> request;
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
    std::string ItemPath(int row) const;   // row 1..ItemCount()
    bool ItemShowsUnlocked(int row) const;

    // Adds the items kept in the store file (missing file: none); writes
    // the list there (false when it cannot be written, old file kept).
    void LoadStore(const std::string& storePath);
    bool SaveStore(const std::string& storePath) const;

    int LockedImage() const { return m_locked; }
    int UnlockedImage() const { return m_unlocked; }
    CGridCtrl& Grid() { return m_grid; }

private:
    void Request(const std::string& plain, engine::Direction direction);

    CGridCtrl& m_grid;
    std::string m_programPath;
    Hooks m_hooks;
    int m_locked = -1;
    int m_unlocked = -1;
};

}  // namespace app
