/*
 * Keeps a mode, a fixed width and a dirty flag for each column. A dirty column waits for
 * setMeasured; after that, widenedTo can judge an edit by comparing two widths.
 */
#include "columnwidths.h"

#include <algorithm>

void ColumnWidths::add(int width)
{
    columns.push_back(Column());
    if (width >= 0) {
        columns.back().mode = Manual;
        columns.back().manualWidth = width;
    }
}

void ColumnWidths::setMode(int column, Mode mode)
{
    if (!has(column))
        return;
    columns[column].mode = mode;
    // markDirty clears the flag of a Manual column, so a change to Maximum has to ask for a
    // measurement itself.
    if (mode == Maximum)
        markDirty(column, column);
}

void ColumnWidths::setManualWidth(int column, int width)
{
    if (has(column))
        columns[column].manualWidth = width;
}

int ColumnWidths::shownManualWidth(int column, int scrollBarWidth) const
{
    if (!has(column) || columns[column].mode != Manual || columns[column].manualWidth < 0)
        return -1;
    const int width = columns[column].manualWidth;
    // With a bar 12 wide, a last column set to 100 is shown at 88.
    return column == count() - 1 ? std::max(0, width - scrollBarWidth) : width;
}

void ColumnWidths::markDirty(int firstColumn, int lastColumn)
{
    for (int column = std::max(0, firstColumn); column <= lastColumn && column < count(); ++column)
        columns[column].dirty = columns[column].mode == Maximum;
}

int ColumnWidths::widenedTo(int column, int current, int widest) const
{
    // No answer for a dirty column: its current width is no basis for a comparison.
    if (!has(column) || columns[column].mode != Maximum || columns[column].dirty)
        return -1;
    return widest > current ? widest : -1;
}
