#pragma once

#include <vector>

// How wide each column of the settings list is to be. A Maximum column is as wide as its
// heading or its widest item, whichever is wider, and an edit can only widen it; a Manual
// column keeps the width it was given, but the last one gives up the vertical scroll bar's
// width while the bar shows, so the columns still end at the view's right edge.
class ColumnWidths
{
public:
    enum Mode { Manual = 0, Maximum = 1 };

    // Width -1 follows the contents (Maximum); any other width is fixed (Manual).
    void add(int width);
    int count() const { return int(columns.size()); }
    bool has(int column) const { return column >= 0 && column < count(); }

    Mode mode(int column) const { return has(column) ? columns[column].mode : Manual; }
    void setMode(int column, Mode mode);
    void setManualWidth(int column, int width);
    // The width a Manual column is shown at with a vertical scroll bar this wide (0 when
    // it is hidden), or -1 when the column has no fixed width.
    int shownManualWidth(int column, int scrollBarWidth) const;

    // Maximum columns in the range are to be measured again.
    void markDirty(int firstColumn, int lastColumn);
    bool isDirty(int column) const { return has(column) && columns[column].dirty; }
    void setMeasured(int column) { columns[column].dirty = false; }
    // The width an edit that makes the widest of the edited items this wide leaves the
    // column at, or -1 when it leaves it as it is.
    int widenedTo(int column, int current, int widest) const;

private:
    struct Column
    {
        Mode mode = Maximum;
        bool dirty = true;
        int manualWidth = -1; // as set, before the scroll bar's room is taken off
    };
    std::vector<Column> columns;
};
