/*
 * Holds the cells in one flat row-major vector of `m_rows * m_columns` cells and serves them
 * through the table model roles. Text is the display role, the image index becomes a decoration
 * through the image list, and the background depends on whether the row is fixed. A change of
 * column count rebuilds the vector under a model reset, while row changes use insert and remove
 * notifications. Setters notify only when a value actually changes. A change to row 0 while
 * exactly one row is fixed also reports a header change, because `headerData` answers from that
 * row.
 */
#include "gui/controls/CGridModel.h"

#include "gui/controls/CSystemImageList.h"

#include <QBrush>
#include <QIcon>
#include <algorithm>

namespace {

// The bytes are decoded for display only; the stored text stays exactly as given.
QString FromBytes(const std::string& bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// Offset of a cell in the row-major vector, computed in `size_t` so large grids cannot overflow
// `int`. Example: row 3, column 1 with 4 columns is 13.
std::size_t At(int row, int columns, int column)
{
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column);
}

}  // namespace

CGridModel::CGridModel(QObject* parent) : QAbstractTableModel(parent) {}

int CGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int CGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columns; }

const CGridModel::Cell* CGridModel::CellAt(int row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) return nullptr;
    return &m_cells[At(row, m_columns, column)];
}

CGridModel::Cell* CGridModel::MutableCell(int row, int column)
{
    // Reuses `CellAt`'s bounds check, so out-of-range cells give null here too.
    return const_cast<Cell*>(std::as_const(*this).CellAt(row, column));
}

QVariant CGridModel::data(const QModelIndex& index, int role) const
{
    const Cell* cell = CellAt(index.row(), index.column());
    if (!cell) return {};
    switch (role) {
    case Qt::DisplayRole:
        return FromBytes(cell->text);
    case Qt::DecorationRole:
        if (cell->image < 0 || !m_images) return {};
        return m_images->Icon(cell->image);
    case Qt::BackgroundRole:
        // Rows below `m_fixedRows` take the fixed colour, all others the text colour.
        return QBrush(index.row() < m_fixedRows ? m_fixedBk : m_textBk);
    default:
        return {};
    }
}

QVariant CGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns) return {};
    if (role == Qt::AccessibleTextRole) {
        const auto found = m_accessibleNames.find(section);
        return found == m_accessibleNames.end() ? QVariant() : QVariant(found->second);
    }
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    // One fixed row is shown as the column header.
    if (m_fixedRows != 1 || m_rows < 1) return {};
    // Row 0's text and image become the header section's text and icon.
    if (role == Qt::DisplayRole || role == Qt::DecorationRole) return data(index(0, section), role);
    return {};
}

Qt::ItemFlags CGridModel::flags(const QModelIndex& index) const
{
    if (!CellAt(index.row(), index.column())) return Qt::NoItemFlags;
    // Fixed rows are enabled but not selectable, so selecting in the view skips the header row.
    return index.row() < m_fixedRows ? Qt::ItemIsEnabled : (Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

void CGridModel::SetColumnCount(int columns)
{
    columns = std::max(0, columns);
    if (columns == m_columns) return;
    beginResetModel();
    // In a row-major layout a new width moves every row, so cells go into a new vector. Example: 3
    // columns to 2 moves cell (1,0) from index 3 to 2. Columns past the new count are dropped and
    // added columns start at their defaults.
    std::vector<Cell> cells(static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(columns));
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < std::min(columns, m_columns); ++c)
            cells[At(r, columns, c)] = std::move(m_cells[At(r, m_columns, c)]);
    m_cells = std::move(cells);
    m_columns = columns;
    endResetModel();
}

void CGridModel::SetRowCount(int rows)
{
    rows = std::max(0, rows);
    if (rows > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        // `At(rows, m_columns, 0)` is `rows * m_columns`, the new cell total. Growing appends
        // default cells; shrinking drops trailing rows.
        m_cells.resize(At(rows, m_columns, 0));
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows(QModelIndex(), rows, m_rows - 1);
        m_cells.resize(At(rows, m_columns, 0));
        m_rows = rows;
        endRemoveRows();
    }
}

int CGridModel::AppendRows(std::vector<Row> rows)
{
    const int first = m_rows;
    if (rows.empty()) return first;
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    m_cells.resize(At(first + static_cast<int>(rows.size()), m_columns, 0));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Cells past the column count are ignored, and a short row leaves its remaining cells at
        // the defaults set by the resize.
        const std::size_t count = std::min(rows[i].size(), static_cast<std::size_t>(m_columns));
        for (std::size_t c = 0; c < count; ++c)
            m_cells[At(first + static_cast<int>(i), m_columns, static_cast<int>(c))] = std::move(rows[i][c]);
    }
    m_rows += static_cast<int>(rows.size());
    endInsertRows();
    return first;
}

void CGridModel::RemoveRows(int first, int count)
{
    // A range outside the rows, or an empty one, changes nothing and sends no notification.
    if (first < 0 || count <= 0 || first + count > m_rows) return;
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    m_cells.erase(m_cells.begin() + static_cast<std::ptrdiff_t>(At(first, m_columns, 0)),
                  m_cells.begin() + static_cast<std::ptrdiff_t>(At(first + count, m_columns, 0)));
    m_rows -= count;
    endRemoveRows();
}

void CGridModel::CellChanged(int row, int column)
{
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed);
    // While row 0 is the header, its cells are also header sections.
    if (row == 0 && m_fixedRows == 1) emit headerDataChanged(Qt::Horizontal, column, column);
}

bool CGridModel::SetText(int row, int column, const std::string& text)
{
    Cell* cell = MutableCell(row, column);
    if (!cell) return false;
    if (cell->text != text) {
        cell->text = text;
        CellChanged(row, column);
    }
    return true;
}

bool CGridModel::SetImage(int row, int column, int image)
{
    Cell* cell = MutableCell(row, column);
    if (!cell) return false;
    // Any negative index is stored as -1, meaning no image.
    image = std::max(-1, image);
    if (cell->image != image) {
        cell->image = image;
        CellChanged(row, column);
    }
    return true;
}

void CGridModel::SetImages(const std::vector<int>& rows, int column, int image)
{
    image = std::max(-1, image);
    // `first` and `last` bound the changed rows so one `dataChanged` covers them. Example: rows
    // {7, 3, 12} report 3–12, including the unchanged rows between. Rows out of range or already
    // showing the image are skipped. When none changed, `first` stays above `last` and nothing is
    // emitted.
    int first = m_rows, last = -1;
    for (const int row : rows) {
        Cell* cell = MutableCell(row, column);
        if (!cell || cell->image == image) continue;
        cell->image = image;
        first = std::min(first, row);
        last = std::max(last, row);
    }
    if (first > last) return;
    emit dataChanged(index(first, column), index(last, column), {Qt::DecorationRole});
    if (first == 0 && m_fixedRows == 1) emit headerDataChanged(Qt::Horizontal, column, column);
}

void CGridModel::SetFixedRows(int rows)
{
    m_fixedRows = std::max(0, rows);
    // Every row's background depends on the fixed count, and so does the header, which shows row 0
    // only with one fixed row.
    if (m_rows > 0 && m_columns > 0) emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
    if (m_columns > 0) emit headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
}

void CGridModel::SetImageList(CSystemImageList* list)
{
    m_images = list;
    // Every decoration comes from the list, so all cells and the header sections are reported.
    if (m_rows > 0 && m_columns > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1), {Qt::DecorationRole});
    if (m_columns > 0) emit headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
}

void CGridModel::SetHeaderAccessibleName(int column, const QString& name)
{
    if (column < 0 || column >= m_columns) return;
    // Replaces any earlier name for the column.
    m_accessibleNames[column] = name;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void CGridModel::SetColors(const QColor& text, const QColor& fixed)
{
    m_textBk = text;
    m_fixedBk = fixed;
    if (m_rows > 0 && m_columns > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1), {Qt::BackgroundRole});
}
