/*
 * Shows a model as a table of rows that share one height, so positions come from arithmetic on the
 * row count, the height and the scroll value instead of a stored list. A header supplies the
 * places and widths of the columns, and UniformRows turns scroll values into rows and pixels. A
 * change of rows, font or style marks layoutPending; the layout that follows measures row 0 again
 * and resets the header and bars. Code that asks where a cell is calls ensureLayout() first, so a
 * scheduled layout is done before its answer. Painting turns the exposed region into row numbers
 * and hands each row whole to ListRowPainter.
 */
#include "uniformlistview.h"

#include "listrowpainter.h"

#include <QCursor>
#include <QHeaderView>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include <algorithm>

UniformListView::UniformListView(QWidget *parent)
    : QAbstractItemView(parent)
    , listHeader(new QHeaderView(Qt::Horizontal, this))
{
    // updateScrollBars() sets the horizontal range in pixels and scrollContentsBy() hands the
    // bar's value to the header as its offset, so this bar has to count pixels.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAttribute(Qt::WA_MacShowFocusRect);
    // Headings left-aligned, fixed in their order, and deaf to clicks.
    listHeader->setFirstSectionMovable(false);
    listHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    listHeader->setStretchLastSection(false);
    listHeader->setSectionsMovable(false);
    listHeader->setSectionsClickable(false);
    listHeader->setSortIndicatorShown(false);
    // A timer of 0 fires once the event loop is reached again, so a burst of resizes ends in one
    // pass of timerEvent(). A column may be listed several times; the united rectangle there is
    // the same.
    connect(listHeader, &QHeaderView::sectionResized, this, [this](int column) {
        resizedColumns.push_back(column);
        if (!columnResizeTimer.isActive())
            columnResizeTimer.start(0, this);
    });
    connect(listHeader, &QHeaderView::sectionCountChanged, this,
            [this](int oldCount, int newCount) {
                // Without columns doItemsLayout() has no cell to measure and leaves the row height
                // alone, so the first columns to arrive need a layout of their own.
                if (oldCount == 0 && newCount > 0) {
                    layoutPending = true;
                    scheduleDelayedItemsLayout();
                }
                if (isVisible())
                    updateGeometries();
                viewport()->update();
            });
    connect(listHeader, &QHeaderView::geometriesChanged, this, &UniformListView::updateGeometries);

    // What the pointer is over follows the list as it scrolls under it.
    for (QScrollBar *bar : { verticalScrollBar(), horizontalScrollBar() }) {
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            // A scroll by the keys brings no mouse event, so the pointer's place is asked for.
            // With the pointer outside the viewport, hover stays as it was.
            const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
            if (viewport()->rect().contains(at))
                hover = indexAt(at);
        });
    }
}

UniformListView::~UniformListView()
{
    // The header and the bars outlive this part of the view, and still signal as they hide.
    for (QObject *sender : std::initializer_list<QObject *> { listHeader, verticalScrollBar(),
                                                              horizontalScrollBar() })
        disconnect(sender, nullptr, this, nullptr);
    // The model may outlive the view, and the connected lambda writes to members that are gone
    // before the QObject base drops its connections.
    disconnect(rowsRemovedConnection);
}

int UniformListView::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

int UniformListView::rowCount() const
{
    // No model yet while the constructor sets the view up.
    return model() ? model()->rowCount(rootIndex()) : 0;
}

UniformRows UniformListView::rows() const
{
    // Made anew at each call from the present count, height and scroll mode, so no copy has to be
    // kept in step. The height is settled only once a pending layout has run.
    return UniformRows(rowCount(), rowHeight, verticalScrollMode() == ScrollPerPixel);
}

// The header's sections are the model's columns.
void UniformListView::setModel(QAbstractItemModel *model)
{
    if (model == this->model())
        return;
    disconnect(rowsRemovedConnection);
    // First, so the view's selection model can be the header's too; its signals wait.
    updatingGeometries = true;
    // The header signals while model() is still the old one. With the flag set updateGeometries()
    // returns at once, and the new columns are not laid out against the old rows.
    listHeader->setModel(model);
    updatingGeometries = false;
    QAbstractItemView::setModel(model);
    layoutPending = true;
    if (model) {
        // rowsAboutToBeRemoved() runs while the rows are still counted, so a layout done then
        // would give the bars too long a range. This signal comes when the count has fallen.
        rowsRemovedConnection = connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
            layoutPending = true;
            scheduleDelayedItemsLayout();
        });
    }
}

void UniformListView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    QAbstractItemView::setSelectionModel(selectionModel);
    // Qt takes a selection model only for the view's own model, so the header must have the model
    // by now. The base's setModel() comes through here with a fresh selection model, which is why
    // setModel() serves the header first.
    listHeader->setSelectionModel(selectionModel);
}

// Whatever asks where rows are first lays out a pending change.
void UniformListView::ensureLayout() const
{
    // Does nothing unless a layout has been scheduled, so position queries can call it freely. It
    // is a const method because those queries are const.
    const_cast<UniformListView *>(this)->executeDelayedItemsLayout();
}

void UniformListView::doItemsLayout()
{
    layoutPending = false;
    // Measured before the base call, which leads to updateGeometries() and so to bar ranges built
    // on this height. Row 0 stands for all the rows; with no row or column to ask, the former
    // height stays.
    if (rowCount() > 0 && model()->columnCount(rootIndex()) > 0)
        rowHeight = rowSizeHint(0);
    QAbstractItemView::doItemsLayout();
    listHeader->doItemsLayout();
}

void UniformListView::reset()
{
    layoutPending = true;
    QAbstractItemView::reset();
}

// The row's height as its tallest cell asks for.
int UniformListView::rowSizeHint(int row) const
{
    // paintEvent() and scrollContentsBy() stop at a height of 0, so a view without a delegate
    // draws no rows and divides by nothing.
    if (!itemDelegate())
        return 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The width plays no part in a row's height.
    option.rect.setWidth(-1);
    // Cells asking for 17, 22 and 19 pixels give 22. Hidden columns are asked too, so hiding one
    // does not change the height.
    int height = -1;
    for (int column = 0; column < model()->columnCount(rootIndex()); ++column) {
        const QModelIndex index = model()->index(row, column, rootIndex());
        height = std::max(height, itemDelegateForIndex(index)->sizeHint(option, index).height());
    }
    return height;
}

QRect UniformListView::fullRowRect(int row) const
{
    // Kept in 64 bits until it is clamped: with rows of 20 pixels, row 150,000,000 starts
    // 3,000,000,000 pixels down, past the 2,147,483,647 an int holds.
    const qint64 top = rows().top(row, verticalScrollBar()->value());
    return QRect(0, UniformRows::clamped(top), viewport()->width(), rowHeight);
}

QRect UniformListView::visualRect(const QModelIndex &index) const
{
    // An index of another model or parent, or in a hidden column, has no place here and gets an
    // empty rectangle; scrollTo() tells a hidden column's cell by that. A cell scrolled out of
    // sight still gets its rectangle, outside the viewport.
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex()
        || isIndexHidden(index))
        return QRect();
    ensureLayout();
    const QRect row = fullRowRect(index.row());
    return QRect(listHeader->sectionViewportPosition(index.column()), row.top(),
                 listHeader->sectionSize(index.column()), rowHeight);
}

QModelIndex UniformListView::indexAt(const QPoint &point) const
{
    ensureLayout();
    const int row = rows().rowAt(point.y(), verticalScrollBar()->value());
    if (row < 0)
        return QModelIndex();
    // Negative beyond the last column, so the space beside the columns belongs to no cell, just as
    // the space below the rows does.
    const int column = listHeader->logicalIndexAt(point.x());
    return column < 0 ? QModelIndex() : model()->index(row, column, rootIndex());
}

bool UniformListView::isIndexHidden(const QModelIndex &index) const
{
    return listHeader->isSectionHidden(index.column());
}

int UniformListView::horizontalOffset() const
{
    return listHeader->offset();
}

int UniformListView::verticalOffset() const
{
    // The bar may count rows while the offset is wanted in pixels, so UniformRows converts its
    // value.
    return UniformRows::clamped(rows().offset(verticalScrollBar()->value()));
}

// The rows and columns between the rectangle's corners, or to the end on a side that
// reaches past the rows.
void UniformListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel() || rect.isNull())
        return;
    ensureLayout();
    const QRect corners = rect.normalized();
    // Right to left, the first column stands at the right, so the selection starts from the top
    // right corner.
    const QPoint start = isRightToLeft() ? corners.topRight() : corners.topLeft();
    const QPoint end = isRightToLeft() ? corners.bottomLeft() : corners.bottomRight();
    QModelIndex topLeft = indexAt(start);
    QModelIndex bottomRight = indexAt(end);
    // A rectangle wholly on empty space selects nothing, and drops the former selection only if
    // the command says to clear.
    if (!topLeft.isValid() && !bottomRight.isValid()) {
        if (command & QItemSelectionModel::Clear)
            selectionModel()->clear();
        return;
    }
    const int count = rowCount();
    if (!topLeft.isValid() && count > 0)
        topLeft = model()->index(0, 0, rootIndex());
    // In a list of 10 rows and 3 columns, a rectangle drawn from a cell to below the last row ends
    // at row 9, column 2.
    if (!bottomRight.isValid() && count > 0)
        bottomRight = model()->index(count - 1, listHeader->count() - 1, rootIndex());
    // A disabled cell at either corner leaves the selection untouched. The cells between the
    // corners are not looked at here.
    if (!(model()->flags(topLeft) & Qt::ItemIsEnabled)
        || !(model()->flags(bottomRight) & Qt::ItemIsEnabled))
        return;
    // The corners' column numbers may come in either order, so they are sorted before the range is
    // made.
    const int left = std::min(topLeft.column(), bottomRight.column());
    const int right = std::max(topLeft.column(), bottomRight.column());
    QItemSelection selection;
    if (topLeft.row() <= bottomRight.row())
        selection.select(model()->index(topLeft.row(), left, rootIndex()),
                         model()->index(bottomRight.row(), right, rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion UniformListView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect viewportRect = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid())
            continue;
        // From the first cell's row top to the last cell's row bottom, across the columns.
        const QRect first = visualRect(range.topLeft());
        const QRect last = visualRect(range.bottomRight());
        QRect combined = first | last;
        // The range's leftmost column on screen is its last one right to left, its first
        // otherwise. setX() moves the left edge alone; the right edge stays.
        combined.setX(
            listHeader->sectionViewportPosition(isRightToLeft() ? range.right() : range.left()));
        if (viewportRect.intersects(combined))
            region += combined;
    }
    return region;
}

QSize UniformListView::viewportSizeHint() const
{
    ensureLayout();
    const int count = rowCount();
    if (count == 0)
        return QAbstractItemView::viewportSizeHint();
    const qint64 bottom = rows().top(count - 1, verticalScrollBar()->value()) + rowHeight;
    return QSize(listHeader->length(),
                 UniformRows::clamped(bottom)
                     + (listHeader->isHidden() ? 0 : listHeader->height()));
}

void UniformListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return;
    // A click's scroll to its row, once the user has scrolled away since, is not wanted.
    if (inBaseTimerEvent && scrolledSincePress)
        return;
    ensureLayout();
    // A bar cuts a value to its range, so the range must take in newly added rows before a value
    // is set for one of them.
    updateScrollBars();
    QScrollBar *vertical = verticalScrollBar();
    const QRect cell = visualRect(index);
    const int viewportHeight = viewport()->height();
    if (hint == EnsureVisible && viewport()->rect().contains(cell)) {
        // A cell in a hidden column has an empty rectangle. When the bar counts pixels the rows
        // then stay put; when it counts rows the index's row is still brought into view.
        viewport()->update(cell);
    } else if (!cell.isEmpty() || !rows().scrollsPerPixel()) {
        const UniformRows::Place place = hint == PositionAtTop ? UniformRows::Place::Top
            : hint == PositionAtBottom                         ? UniformRows::Place::Bottom
            : hint == PositionAtCenter                         ? UniformRows::Place::Centre
                                                               : UniformRows::Place::Shown;
        vertical->setValue(
            rows().valueShowing(index.row(), place, vertical->value(), viewportHeight));
    }
    // Sideways, the least scroll that shows the cell's start.
    const int viewportWidth = viewport()->width();
    const int offset = listHeader->offset();
    const int position = listHeader->sectionPosition(index.column());
    const int cellWidth = listHeader->sectionSize(index.column());
    if (hint == PositionAtCenter) {
        // For a cell 100 wide at 500 in a viewport of 300 the value is 500 - 200 / 2 = 400, which
        // leaves 100 pixels on either side of it.
        horizontalScrollBar()->setValue(position - (viewportWidth - cellWidth) / 2);
    } else {
        // A cell before the left edge, or wider than the viewport, is scrolled to its start.
        // Otherwise one past the far edge is brought just inside: 100 wide at 500 in a viewport of
        // 300 gives 500 - 300 + 100 = 300.
        if (position - offset < 0 || cellWidth > viewportWidth)
            horizontalScrollBar()->setValue(position);
        else if (position - offset + cellWidth > viewportWidth)
            horizontalScrollBar()->setValue(position - viewportWidth + cellWidth);
    }
}

void UniformListView::scrollContentsBy(int dx, int dy)
{
    scrolledSincePress = true;
    // Done before the returns below, so the headings follow the bar even when there are no rows.
    if (dx)
        listHeader->setOffset(horizontalScrollBar()->value());
    dx = isRightToLeft() ? -dx : dx;
    const int count = rowCount();
    // The height divides the viewport's height below, so it must be above 0.
    if (count == 0 || rowHeight <= 0)
        return;
    // Rows moved by more than a viewport holds are painted anew rather than scrolled.
    if (std::abs(dy) > std::min(count, viewport()->height() / rowHeight)) {
        verticalScrollBar()->update();
        viewport()->update();
        return;
    }
    // A bar that counts rows reports the move in rows: 3 rows of 20 pixels become 60 for the base
    // call.
    if (dy && !rows().scrollsPerPixel())
        dy *= rowHeight;
    QAbstractItemView::scrollContentsBy(dx, dy);
}

void UniformListView::updateGeometries()
{
    // Setting the margins, placing the header and running a layout can all lead back here, the
    // header through its geometriesChanged signal. The flag ends such a nested call at once.
    if (updatingGeometries)
        return;
    updatingGeometries = true;
    // The header stands above the rows, outside the viewport.
    int height = 0;
    if (!listHeader->isHidden()) {
        height = std::max(listHeader->minimumHeight(), listHeader->sizeHint().height());
        height = std::min(height, listHeader->maximumHeight());
    }
    // Also lays out the bars for the ranges set last, without waiting for the posted event.
    setViewportMargins(0, height, 0, 0);
    // Read after the margins are set, since they move the viewport: with its top at 25 and a
    // header 24 high, the header goes to 1.
    const QRect shown = viewport()->geometry();
    listHeader->setGeometry(shown.left(), shown.top() - height, shown.width(), height);
    // A protected slot of the header's, looked up once rather than by name at every call.
    static const QMetaMethod headerGeometries = QHeaderView::staticMetaObject.method(
        QHeaderView::staticMetaObject.indexOfSlot("updateGeometries()"));
    headerGeometries.invoke(listHeader);
    // A layout still pending runs inside this call. Its own way back to updateGeometries() stops
    // at the flag, and the ranges are then set here from the new height.
    updateScrollBars();
    updatingGeometries = false;
    QAbstractItemView::updateGeometries();
}

void UniformListView::updateScrollBars()
{
    QSize viewportSize = viewport()->size();
    if (!viewportSize.isValid())
        viewportSize = QSize(0, 0);
    ensureLayout();
    QScrollBar *vertical = verticalScrollBar();
    const UniformRows::Bar bar = rows().bar(viewportSize.height());
    vertical->setRange(0, bar.maximum);
    vertical->setPageStep(bar.pageStep);
    vertical->setSingleStep(bar.singleStep);

    // Sideways in pixels, a step being a share of the columns that fit.
    const int viewportWidth = viewportSize.width();
    int columnsInViewport = 0;
    // Counts whole columns from the last one back: widths of 200, 120 and 100 in a viewport of 300
    // give 2, as 100 + 120 fit and 420 do not. The single step is then 300 / (2 + 1) = 100.
    for (int width = 0, column = listHeader->count() - 1; column >= 0; --column) {
        width += listHeader->sectionSize(column);
        if (width > viewportWidth)
            break;
        ++columnsInViewport;
    }
    if (listHeader->count() > 0)
        columnsInViewport = std::max(1, columnsInViewport);
    const int length = listHeader->length();
    const QSize maxSize = maximumViewportSize();
    // When the columns fit the area without bars and the rows need no scrolling, the width is
    // taken as if the bars were gone. Otherwise a bar about to go could keep the other one:
    // columns of 295 fit in 300, but not in the 285 left beside a bar of 15.
    if (maxSize.width() >= length && vertical->maximum() <= 0)
        viewportSize = maxSize;
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setPageStep(viewportSize.width());
    horizontal->setRange(0, std::max(length - viewportSize.width(), 0));
    horizontal->setSingleStep(std::max(viewportSize.width() / (columnsInViewport + 1), 2));
}

void UniformListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                  const QList<int> &roles)
{
    // A pending layout repaints everything anyway.
    if (layoutPending)
        return;
    // The common height is row 0's, so a change further down cannot alter it. A new height moves
    // the other rows as well, hence the full repaint and the new ranges.
    if (topLeft.isValid() && topLeft.row() == 0) {
        const int height = rowSizeHint(0);
        const bool changed = height != rowHeight;
        rowHeight = height;
        if (changed) {
            updateScrollBars();
            viewport()->update();
        }
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void UniformListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    if (parent == rootIndex()) {
        layoutPending = true;
        scheduleDelayedItemsLayout();
    }
    QAbstractItemView::rowsInserted(parent, start, end);
}

void UniformListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // Until the rows are gone dataChanged() must not measure row 0, which may be one of them. It
    // is set after the base call, which may move the current cell and so run a layout that clears
    // it; rowsRemoved schedules the next one.
    layoutPending = true;
}

void UniformListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // The focus frame goes round the whole row.
    if (previous.isValid())
        viewport()->update(fullRowRect(previous.row()));
    if (current.isValid())
        viewport()->update(fullRowRect(current.row()));
}

void UniformListView::paintEvent(QPaintEvent *event)
{
    ensureLayout();
    QPainter painter(viewport());
    const UniformRows shown = rows();
    if (shown.count() == 0 || listHeader->count() == 0 || !itemDelegate() || rowHeight <= 0)
        return;
    const int value = verticalScrollBar()->value();
    qint64 firstTop = 0;
    if (shown.firstShown(value, &firstTop) < 0)
        return;
    // Each row that a part of the region touches, once.
    std::vector<int> touched;
    // For 10 rows of 20 pixels, unscrolled, a rectangle from 150 to 260 starts in row 7 and ends
    // below the list, so rows 7 to 9 are taken.
    for (const QRect &rect : event->region()) {
        const int first = shown.rowAt(rect.top(), value);
        if (first < 0)
            continue; // below the last row
        const int last = shown.rowAt(rect.bottom(), value);
        for (int row = first; row <= (last < 0 ? shown.count() - 1 : last); ++row)
            touched.push_back(row);
    }
    // std::unique drops only neighbouring duplicates, so the rows are sorted first: rectangles
    // over rows 2 to 4 and 4 to 5 give 2, 3, 4, 4, 5, and row 4 is painted once.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (const int row : touched) {
        option.rect = fullRowRect(row);
        ListRowPainter::paint(&painter, *this, *listHeader, option, row,
                              hover.isValid() && hover.row() == row);
    }
}

bool UniformListView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const QModelIndex index = indexAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        if (hover != index && index.isValid())
            viewport()->update(fullRowRect(index.row()));
        // Over empty space the index is invalid and is kept all the same, so that no row is
        // painted as hovered.
        hover = index;
        break;
    }
    case QEvent::HoverLeave:
        hover = QModelIndex();
        break;
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void UniformListView::mousePressEvent(QMouseEvent *event)
{
    QAbstractItemView::mousePressEvent(event);
    // Cleared after the base call, as the press itself may scroll. From here on a scroll marks the
    // click's own delayed scrollTo() as out of date.
    scrolledSincePress = false;
}

void UniformListView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves the base takes as hovering over a cell, it paints that way too.
    if (state() != DraggingState && state() != EditingState)
        hover = indexAt(event->position().toPoint());
    QAbstractItemView::mouseMoveEvent(event);
}

void UniformListView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == columnResizeTimer.timerId()) {
        // The timer would otherwise fire again at each pass of the event loop.
        columnResizeTimer.stop();
        // The header and bars are brought up to date first, because the positions read below
        // depend on the header's offset.
        updateGeometries();
        // Everything on the far side of a resized column moves.
        QRect changed;
        const int viewportHeight = viewport()->height();
        const int viewportWidth = viewport()->width();
        for (auto it = resizedColumns.rbegin(); it != resizedColumns.rend(); ++it) {
            const int x = listHeader->sectionViewportPosition(*it);
            if (isRightToLeft())
                changed |= QRect(0, 0, x + listHeader->sectionSize(*it), viewportHeight);
            else
                changed |= QRect(x, 0, viewportWidth - x, viewportHeight);
        }
        // Columns resized at 80 and 200 in a viewport of 300 unite to 80 up to the right edge. One
        // that starts at 350 gives a width of -50, which normalized() turns into a proper
        // rectangle.
        viewport()->update(changed.normalized());
        resizedColumns.clear();
        return;
    }
    // Tells scrollTo() that the call comes from one of the base's timers, as a click's delayed
    // scroll does, and not from code that wants the cell shown now.
    inBaseTimerEvent = true;
    QAbstractItemView::timerEvent(event);
    inBaseTimerEvent = false;
}

void UniformListView::changeEvent(QEvent *event)
{
    // Both can change the height the cells ask for. Until the layout has measured it again,
    // dataChanged() leaves the old height alone.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        layoutPending = true;
    QAbstractItemView::changeEvent(event);
}
