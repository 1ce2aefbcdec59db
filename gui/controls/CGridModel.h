#pragma once
// The cells of the grid control: a text (bytes, kept exactly) and an image
// index each, in a flat table. Rows below the fixed count are the header
// rows: one fixed row is what the view's column header shows. Colours and
// flags are the same for every cell of a kind, so a row costs its texts and
// nothing per cell beyond them, and a long list fits in little memory.
#include <QAbstractTableModel>
#include <QColor>
#include <map>
#include <string>
#include <vector>

class CSystemImageList;

class CGridModel : public QAbstractTableModel {
public:
    struct Cell {
        std::string text;
        int image = -1;  // -1: none
    };
    using Row = std::vector<Cell>;  // at most one cell per column

    explicit CGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void SetColumnCount(int columns);
    void SetRowCount(int rows);
    // Appends the rows in one insertion; the index of the first.
    int AppendRows(std::vector<Row> rows);
    void RemoveRows(int first, int count);

    const Cell* CellAt(int row, int column) const;  // null outside the table
    bool SetText(int row, int column, const std::string& text);
    bool SetImage(int row, int column, int image);
    // The same image in one column of many rows, told to the view once.
    void SetImages(const std::vector<int>& rows, int column, int image);

    void SetFixedRows(int rows);
    int FixedRows() const { return m_fixedRows; }
    void SetImageList(CSystemImageList* list);
    void SetHeaderAccessibleName(int column, const QString& name);
    void SetColors(const QColor& text, const QColor& fixed);

private:
    Cell* MutableCell(int row, int column);
    void CellChanged(int row, int column);

    std::vector<Cell> m_cells;  // row-major, m_columns per row
    int m_rows = 0;
    int m_columns = 0;
    int m_fixedRows = 0;
    CSystemImageList* m_images = nullptr;
    std::map<int, QString> m_accessibleNames;
    QColor m_textBk = Qt::white;
    QColor m_fixedBk = QColor(220, 220, 255);
};
