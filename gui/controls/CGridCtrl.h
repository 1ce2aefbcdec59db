#pragma once
// The grid of the main window: a fixed header row 0 drawn inside the grid,
// whole-row multi-selection in list mode, no in-place editing, text and one
// image per cell. Cell texts are byte strings (UTF-8 paths are kept exactly,
// even when they are not valid UTF-8). A cell whose text does not fit shows
// it whole in a title tip. Drops are left to the parent window. The cells
// live in a model of their own (no item object per cell), so a list of a
// hundred thousand rows loads at once and stays small.
#include "gui/controls/CCellRange.h"
#include "gui/controls/CGridModel.h"

#include <QColor>
#include <QTableView>
#include <string>
#include <vector>

class CColumnFit;
class CSystemImageList;

class CGridCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CGridCtrl(QWidget* parent = nullptr);
    ~CGridCtrl() override;

    // Images of every cell come from this list (not owned; may be null).
    void SetImageList(CSystemImageList* list);
    CSystemImageList* GetImageList() const { return m_imageList; }

    bool SetRowCount(int rows);
    bool SetColumnCount(int columns);
    int GetRowCount() const { return m_model->rowCount(); }
    int GetColumnCount() const { return m_model->columnCount(); }
    // Row 0 .. n-1 are header rows (0 or 1 are used); fixed columns are
    // only counted, they are drawn like the others.
    void SetFixedRowCount(int rows);
    void SetFixedColumnCount(int columns);
    int GetFixedRowCount() const { return m_fixedRows; }
    int GetFixedColumnCount() const { return m_fixedColumns; }

    bool SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const;

    // Appends a row whose first cell holds `text`; returns its index.
    int InsertRow(const std::string& text);
    // Appends many rows at once (cells by column); the index of the first.
    int AppendRows(std::vector<CGridModel::Row> rows);
    bool DeleteRow(int row);
    // Deletes `count` rows from `first` on.
    bool DeleteRows(int first, int count);
    void DeleteNonFixedRows();

    bool SetItemText(int row, int column, const std::string& text);
    std::string GetItemText(int row, int column) const;
    // -1 means no image.
    bool SetItemImage(int row, int column, int image);
    int GetItemImage(int row, int column) const;
    // Sets the image of one column in many rows at once.
    void SetItemImages(const std::vector<int>& rows, int column, int image);

    // Bounding range of the selected cells; invalid when nothing is selected.
    CCellRange GetSelectedCellRange() const;
    bool IsCellSelected(int row, int column) const;
    // The rows whose cell in `column` is selected, ascending.
    std::vector<int> SelectedRowsOf(int column) const;
    // Selects whole rows (the header row is never selected).
    void SelectRows(int first, int last);
    void ClearSelection() { clearSelection(); }

    // List mode: clicks select whole rows, several with Ctrl and Shift.
    void SetListMode(bool on);
    bool GetListMode() const { return m_listMode; }
    void SetEditable(bool) {}  // cells are never edited in place

    // What a screen reader says for a header cell whose shown text is
    // empty or an image.
    void SetHeaderAccessibleName(int column, const QString& name);

    void SetGridBkColor(const QColor& color);
    void SetTextBkColor(const QColor& color);
    void SetFixedBkColor(const QColor& color);

    void Refresh();  // repaint

protected:
    bool viewportEvent(QEvent* event) override;

private:
    // One fixed row is drawn as the frozen column header, so it stays in
    // view while the items scroll.
    void ShowHeaderRow();

    CGridModel* m_model = nullptr;  // owned by this view
    CSystemImageList* m_imageList = nullptr;
    CColumnFit* m_fit = nullptr;
    int m_fixedRows = 0;
    int m_fixedColumns = 0;
    bool m_listMode = false;
    QColor m_textBk = Qt::white;
    QColor m_fixedBk = QColor(220, 220, 255);
};
