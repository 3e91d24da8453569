#pragma once

#include "columnwidths.h"
#include "textadvances.h"
#include "uniformlistview.h"

#include <QElapsedTimer>

class SettingListModel;

// The settings list: a UniformListView over SettingListModel, or any other table model,
// with the column-width modes of ColumnWidths, a check box toggled by keys, type-ahead,
// and a screen reader told which cell has the focus.
class SettingListView : public UniformListView
{
    Q_OBJECT
public:
    using WidthMode = ColumnWidths::Mode;
    static constexpr WidthMode Manual = ColumnWidths::Manual;
    static constexpr WidthMode Maximum = ColumnWidths::Maximum;

    explicit SettingListView(QWidget *parent = nullptr);

    // The settings the list shows; null while it shows a model of another kind.
    SettingListModel *settingModel() const;

    // Width -1 follows the contents (Maximum); any other width is fixed (Manual).
    void addColumn(const QString &heading, int width = -1);
    void setColumnWidthMode(int column, WidthMode mode);
    // The setter's other half, kept so that what the window asks of the list can be read
    // back (today only its tests do).
    WidthMode columnWidthMode(int column) const { return widths.mode(column); }
    // The current width; a Maximum column is brought up to date first.
    int columnWidth(int column);
    // A fixed width. The last column, set to fill the view, gives up the vertical scroll
    // bar's width while the bar shows, so the columns still end at the view's right edge
    // and no horizontal scroll bar comes for short entries.
    void setColumnWidth(int column, int width);
    // Sorting by a column the list does not have keeps the rows in creation
    // order, and the user cannot re-sort.
    void setSorting(int column, bool ascending);
    // The user never re-sorts by a heading; kept beside setSorting() so that a caller
    // (today only the tests) can see the rows keep their file order.
    bool isSortingEnabled() const { return false; }

    void setModel(QAbstractItemModel *model) override;
    void reset() override;
    // Typing finds the next row whose text in the current column starts with what was
    // typed; the same character typed again steps on to the next row starting with it.
    void keyboardSearch(const QString &search) override;

signals:
    // Return or Enter on the current row, as a double-click does with the pointer; on a
    // Boolean row Return and Space toggle its check box instead, on any of its cells.
    void returnPressed(const QModelIndex &index);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool isRowEnabled(int row) const;
    int pageUp(int row) const;
    int pageDown(int row) const;
    void applyManualWidth(int column);
    void markDirty(int firstColumn, int lastColumn);
    void ensureColumnWidths();
    void updateColumnWidth(int column);
    int widestItem(int column, int firstRow, int lastRow);
    int itemWidth(int row, int column) const;
    void resizeColumnToContents(int column);

    SettingListModel *listModel;
    ColumnWidths widths;
    TextAdvances advances;
    // Where the last press went down: a double-click elsewhere counts as a press.
    QPersistentModelIndex pressedIndex;
    bool releaseEndsDoubleClick = false;
    // Keys that only scroll sideways are still taken by the list.
    bool cursorMoveScrolled = false;
    QString typed;
    QElapsedTimer sinceTyped;
};
