#pragma once
// A rectangle of grid cells, inclusive on both ends; invalid when empty.
struct CCellRange {
    int minRow = -1;
    int minCol = -1;
    int maxRow = -1;
    int maxCol = -1;

    bool IsValid() const { return minRow >= 0 && minCol >= 0 && maxRow >= minRow && maxCol >= minCol; }
    bool InRange(int row, int col) const
    {
        return IsValid() && row >= minRow && row <= maxRow && col >= minCol && col <= maxCol;
    }
    int GetMinRow() const { return minRow; }
    int GetMaxRow() const { return maxRow; }
    int GetMinCol() const { return minCol; }
    int GetMaxCol() const { return maxCol; }
};
