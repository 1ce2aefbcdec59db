#pragma once
// The job window's report list: rows with an image and texts, and a
// progress bar with its percentage that can be started in any cell while a
// job runs. Every public operation may be called from any thread: from a
// thread other than the list's own, the call is delivered to the list's
// thread and returns when it has been carried out (the thread that owns the
// list must keep processing events meanwhile). Rows or columns outside the
// list are ignored.
#include <QTreeWidget>
#include <string>

class CColumnFit;
class CSystemImageList;

class CXListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CXListCtrl(QWidget* parent = nullptr);
    ~CXListCtrl() override;

    void SetImageList(CSystemImageList* list);  // not owned; may be null

    // Column titles, left-aligned, `width` pixels wide.
    int InsertColumn(int column, const std::string& title, int width);
    int GetColumnCount() const { return columnCount(); }
    std::string GetColumnTitle(int column) const;

    // Inserts a row before `row` (appends when `row` is at or past the
    // end); returns the new row's index.
    int InsertItem(int row, const std::string& text, int image = -1);
    int GetItemCount() const;

    void SetItemText(int row, int column, const std::string& text);
    std::string GetItemText(int row, int column) const;
    int GetItemImage(int row) const;

    void EnsureVisible(int row);
    // A progress bar at 0 with the percentage shown in the cell.
    void StartProgress(int row, int column);
    void SetProgress(int row, int column, int percent);  // clamped to 0..100
    void EndProgress(int row, int column);
    bool HasProgress(int row, int column) const;
    int GetProgress(int row, int column) const;  // -1 without a bar

protected:
    bool viewportEvent(QEvent* event) override;

private:
    // Runs `work` on the list's thread and waits for it.
    template <typename F> void OnOwnThread(F&& work);
    QTreeWidgetItem* Row(int row) const;

    CSystemImageList* m_imageList = nullptr;
    CColumnFit* m_fit = nullptr;
};
