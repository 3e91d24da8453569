#pragma once

#include "uniformrows.h"

#include <QAbstractItemView>
#include <QBasicTimer>
#include <QPersistentModelIndex>
#include <vector>

class QHeaderView;

// A flat list of rows under a header of columns, over any table model. Every row has the
// height of the first (UniformRows), so nothing is kept or laid out per row: a million rows
// cost what ten do, and only the rows in sight are painted. Whole rows are selected; the
// current row has a focus frame round all of it.
class UniformListView : public QAbstractItemView
{
public:
    explicit UniformListView(QWidget *parent = nullptr);
    ~UniformListView() override;

    // The column headings above the rows.
    QHeaderView *header() const { return listHeader; }
    // The row of the current item, or -1.
    int currentRow() const;

    void setModel(QAbstractItemModel *model) override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;
    void reset() override;

protected:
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

    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void changeEvent(QEvent *event) override;

    int rowCount() const;
    UniformRows rows() const;
    void ensureLayout() const;

    QHeaderView *listHeader;

private:
    int rowSizeHint(int row) const;
    QRect fullRowRect(int row) const;
    void updateScrollBars();

    QMetaObject::Connection rowsRemovedConnection;
    int rowHeight = 0;
    bool layoutPending = true;
    bool updatingGeometries = false;
    // The row under the pointer, painted as such.
    QPersistentModelIndex hover;
    // A click's delayed scroll to its row is dropped once the user scrolls.
    bool scrolledSincePress = false;
    bool inBaseTimerEvent = false;
    QBasicTimer columnResizeTimer;
    std::vector<int> resizedColumns;
};
