#pragma once

#include "textadvances.h"

#include <QAbstractItemView>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <vector>

class QHeaderView;
class SettingListModel;

// The settings list: a flat two-column list over SettingListModel, with the
// column-width modes of a classic list view. A column in Maximum mode is as
// wide as its heading or its widest item, whichever is wider, and never shrinks.
//
// It looks and behaves as a QTreeView with a flat model would, but every row has the
// height of the first, so nothing is kept or laid out per row: a million rows cost what
// ten do, and only the rows in sight are painted.
class SettingListView : public QAbstractItemView
{
    Q_OBJECT
public:
    enum WidthMode { Manual = 0, Maximum = 1 };

    explicit SettingListView(QWidget *parent = nullptr);
    ~SettingListView() override;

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

    // The column headings above the rows.
    QHeaderView *header() const { return listHeader; }
    // The user never re-sorts by a heading.
    bool isSortingEnabled() const { return false; }

    void setModel(QAbstractItemModel *model) override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;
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
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    QSize viewportSizeHint() const override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override;

    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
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

    // Rows and their places, all rows as high as the first.
    int rowCount() const;
    void ensureLayout() const;
    bool scrollsPerPixel() const;
    qint64 rowTop(int row) const;
    int rowAt(int y) const;
    int firstVisibleRow(qint64 *offset) const;
    int rowSizeHint(int row) const;
    bool isRowEnabled(int row) const;
    int pageUp(int row) const;
    int pageDown(int row) const;
    QRect fullRowRect(int row) const;
    void updateScrollBars();
    void updateHover(const QModelIndex &index);
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, int row, int leftColumn,
                 int rightColumn) const;
    void resizeColumnToContents(int column);

    SettingListModel *listModel;
    QHeaderView *listHeader;
    std::vector<Column> columns;
    TextAdvances advances;

    int rowHeight = 0;
    bool layoutPending = true;
    bool updatingGeometries = false;
    QPersistentModelIndex hover;
    // Where the last press went down: a double-click elsewhere counts as a press.
    QPersistentModelIndex pressedIndex;
    bool releaseEndsDoubleClick = false;
    QString typed;
    QElapsedTimer sinceTyped;
    // Keys that only scroll sideways are still taken by the list.
    bool cursorMoveScrolled = false;
    // A click's delayed scroll to its row is dropped once the user scrolls.
    bool scrolledSincePress = false;
    bool inBaseTimerEvent = false;
    QBasicTimer columnResizeTimer;
    std::vector<int> resizedColumns;
};
