#pragma once

#include <QTreeView>
#include <vector>

class SettingListModel;

// The settings list: a flat two-column list over SettingListModel, with the
// column-width modes of a classic list view. A column in Maximum mode is as
// wide as its heading or its widest item, whichever is wider, and never shrinks.
class SettingListView : public QTreeView
{
    Q_OBJECT
public:
    enum WidthMode { Manual = 0, Maximum = 1 };

    explicit SettingListView(QWidget *parent = nullptr);

    SettingListModel *settingModel() const { return listModel; }

    // Width -1 follows the contents (Maximum); any other width is fixed (Manual).
    void addColumn(const QString &heading, int width = -1);
    void setColumnWidthMode(int column, WidthMode mode);
    WidthMode columnWidthMode(int column) const;
    // The current width; a Maximum column is brought up to date first.
    int columnWidth(int column);
    // A fixed width. The last column, set to fill the view, gives up the vertical scroll
    // bar's width while the bar shows, so the columns still end at the view's right edge
    // and no horizontal scroll bar comes for short entries.
    void setColumnWidth(int column, int width);
    // Sorting by a column the list does not have keeps the rows in creation
    // order, and the user cannot re-sort.
    void setSorting(int column, bool ascending);

    // The row of the current item, or -1.
    int currentRow() const;

signals:
    // Return or Enter on the current row, as a double-click does with the pointer; on a
    // Boolean row Return and Space toggle its check box instead, on any of its cells.
    void returnPressed(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Column
    {
        WidthMode mode = Maximum;
        bool dirty = true;
        int manualWidth = -1; // as set, before the scroll bar's room is taken off
    };

    void applyManualWidth(int column);

    void markDirty(int firstColumn, int lastColumn);
    void ensureColumnWidths();
    void updateColumnWidth(int column);
    int widestItem(int column, int firstRow, int lastRow);
    int itemWidth(int row, int column) const;

    SettingListModel *listModel;
    std::vector<Column> columns;
    std::vector<float> charAdvance; // per UTF-16 unit, measured on first use
};
