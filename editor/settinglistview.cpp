#include "settinglistview.h"

#include "fingerscroll.h"
#include "settinglistaccessible.h"
#include "settinglistdelegate.h"
#include "settinglistmodel.h"

#include <QAbstractItemDelegate>
#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <limits>
#include <utility>

SettingListView::SettingListView(QWidget *parent)
    : QAbstractItemView(parent)
    , listModel(new SettingListModel(this))
    , listHeader(new QHeaderView(Qt::Horizontal, this))
{
    // A screen reader hears a Boolean entry as a check box, on or off.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&SettingListAccessible::create);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    // The header as a tree view sets up its own.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAttribute(Qt::WA_MacShowFocusRect);
    listHeader->setFirstSectionMovable(false);
    listHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    listHeader->setStretchLastSection(false);
    listHeader->setSectionsMovable(false);
    listHeader->setSectionsClickable(false);
    listHeader->setSortIndicatorShown(false);
    connect(listHeader, &QHeaderView::sectionResized, this, [this](int column) {
        resizedColumns.push_back(column);
        if (!columnResizeTimer.isActive())
            columnResizeTimer.start(0, this);
    });
    connect(listHeader, &QHeaderView::sectionMoved, this, [this] {
        updateEditorGeometries();
        viewport()->update();
    });
    connect(listHeader, &QHeaderView::sectionCountChanged, this,
            [this](int oldCount, int newCount) {
                if (oldCount == 0 && newCount > 0) {
                    layoutPending = true;
                    scheduleDelayedItemsLayout();
                }
                if (isVisible())
                    updateGeometries();
                viewport()->update();
            });
    connect(listHeader, &QHeaderView::sectionHandleDoubleClicked, this,
            &SettingListView::resizeColumnToContents);
    connect(listHeader, &QHeaderView::geometriesChanged, this, &SettingListView::updateGeometries);

    setModel(listModel);
    connect(listModel, &QAbstractItemModel::rowsRemoved, this, [this] {
        layoutPending = true;
        scheduleDelayedItemsLayout();
    });
    setItemDelegate(new SettingListDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // No ligatures or kerning in Latin or CJK text: widths add up, see widestItem().
    QFont listFont = font();
    listFont.setStyleStrategy(QFont::PreferNoShaping);
    listFont.setKerning(false);
    setFont(listFont);
    // A finger scrolls the list; a mouse still selects and double-clicks as before.
    FingerScroll::enable(this);

    // What the pointer is over follows the list as it scrolls under it.
    for (QScrollBar *bar : { verticalScrollBar(), horizontalScrollBar() }) {
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
            if (viewport()->rect().contains(at))
                updateHover(indexAt(at));
        });
    }
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (!columns.empty())
            applyManualWidth(int(columns.size()) - 1);
    });
    connect(listModel, &QAbstractItemModel::modelReset, this,
            [this] { markDirty(0, int(columns.size()) - 1); });
    connect(listModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // An edited value can only widen its column.
                for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
                    if (column >= int(columns.size()) || columns[column].mode != Maximum
                        || columns[column].dirty)
                        continue;
                    const int widest = widestItem(column, topLeft.row(), bottomRight.row());
                    if (widest > listHeader->sectionSize(column))
                        listHeader->resizeSection(column, widest);
                }
            });
}

SettingListView::~SettingListView()
{
    // The header and the bars outlive this part of the view, and still signal as they hide.
    for (QObject *sender : std::initializer_list<QObject *> { listHeader, verticalScrollBar(),
                                                              horizontalScrollBar(), listModel })
        disconnect(sender, nullptr, this, nullptr);
}

void SettingListView::addColumn(const QString &heading, int width)
{
    listModel->addColumn(heading);
    columns.push_back(Column());
    const int column = int(columns.size()) - 1;
    if (width >= 0) {
        columns[column].mode = Manual;
        setColumnWidth(column, width);
    }
}

void SettingListView::setColumnWidth(int column, int width)
{
    if (column < 0 || column >= int(columns.size()))
        return;
    columns[column].manualWidth = width;
    applyManualWidth(column);
}

void SettingListView::applyManualWidth(int column)
{
    const Column &shown = columns[column];
    if (shown.mode != Manual || shown.manualWidth < 0)
        return;
    int width = shown.manualWidth;
    // As needed, the bar shows exactly when there is something to scroll.
    if (column == int(columns.size()) - 1 && verticalScrollBar()->maximum() > 0)
        width = qMax(0, width - verticalScrollBar()->sizeHint().width());
    listHeader->resizeSection(column, width);
}

void SettingListView::setColumnWidthMode(int column, WidthMode mode)
{
    if (column < 0 || column >= int(columns.size()))
        return;
    columns[column].mode = mode;
    if (mode == Maximum)
        markDirty(column, column);
}

SettingListView::WidthMode SettingListView::columnWidthMode(int column) const
{
    return column >= 0 && column < int(columns.size()) ? columns[column].mode : Manual;
}

int SettingListView::columnWidth(int column)
{
    if (column >= 0 && column < int(columns.size()) && columns[column].dirty)
        updateColumnWidth(column);
    return listHeader->sectionSize(column);
}

void SettingListView::setSorting(int column, bool ascending)
{
    const bool hasColumn = column >= 0 && column < listModel->columnCount();
    listHeader->setSortIndicatorShown(false);
    if (hasColumn) {
        const Qt::SortOrder order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
        listHeader->setSortIndicator(column, order);
        listModel->sort(column, order);
    }
    // Every row has the same empty key for a missing column, so creation order stands.
    listHeader->setSectionsClickable(false);
}

int SettingListView::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void SettingListView::keyPressEvent(QKeyEvent *event)
{
    const int row = currentRow();
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (row >= 0 && plain && (isReturn || event->key() == Qt::Key_Space)
        && listModel->entries().isBooleanEntry(row)) {
        // The row is current whichever cell the keys moved to, and a keypad with no
        // Space key toggles with its Return key.
        listModel->setOn(row, !listModel->entries().isOn(row));
        event->accept();
        return;
    }
    if (isReturn && row >= 0) {
        emit returnPressed(currentIndex());
        event->accept();
        return;
    }
    // Left and Right only scroll sideways, and a key that scrolled was used.
    cursorMoveScrolled = false;
    QAbstractItemView::keyPressEvent(event);
    if (cursorMoveScrolled)
        event->accept();
}

void SettingListView::showEvent(QShowEvent *event)
{
    ensureColumnWidths();
    QAbstractItemView::showEvent(event);
}

void SettingListView::markDirty(int firstColumn, int lastColumn)
{
    for (int column = std::max(0, firstColumn); column <= lastColumn; ++column)
        columns[column].dirty = columns[column].mode == Maximum;
    if (isVisible())
        ensureColumnWidths();
}

void SettingListView::ensureColumnWidths()
{
    for (int column = 0; column < int(columns.size()); ++column) {
        if (columns[column].dirty)
            updateColumnWidth(column);
    }
}

void SettingListView::updateColumnWidth(int column)
{
    columns[column].dirty = false;
    if (columns[column].mode != Maximum)
        return;
    const int widest = std::max(listHeader->sectionSizeHint(column),
                                widestItem(column, 0, listModel->rowCount() - 1));
    listHeader->resizeSection(column, widest);
}

int SettingListView::itemWidth(int row, int column) const
{
    const QModelIndex index = listModel->index(row, column);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return itemDelegateForIndex(index)->sizeHint(option, index).width();
}

// The exact widest item without laying out every text. The list's font does
// no shaping for simple scripts, so a text's width is the sum of its characters'
// advances. The delegate's width grows with that sum, so of each row type (with
// or without a check box) only the rows with the largest sum need measuring.
int SettingListView::widestItem(int column, int firstRow, int lastRow)
{
    if (lastRow < firstRow)
        return 0;
    const SettingEntries &entries = listModel->entries();
    const QFontMetricsF metrics(font());
    int widest = 0;
    qint64 largest[2] = { -1, -1 };
    int largestRow[2] = { -1, -1 };
    for (int row = firstRow; row <= lastRow; ++row) {
        // Past what the delegate lays out the rest cannot widen the column.
        const qint64 sum = advances.width(entries.columnText(row, column),
                                          SettingListDelegate::widestText, metrics);
        if (sum == TextAdvances::notSimple) {
            widest = std::max(widest, itemWidth(row, column));
            continue;
        }
        const int type = entries.isBooleanEntry(row) ? 1 : 0;
        if (sum > largest[type]) {
            largest[type] = sum;
            largestRow[type] = row;
        }
    }
    for (const int row : largestRow) {
        if (row >= 0)
            widest = std::max(widest, itemWidth(row, column));
    }
    return widest;
}

void SettingListView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        // Advances belong to a font; a new font needs new ones and new widths.
        advances.clear();
        markDirty(0, int(columns.size()) - 1);
    }
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        layoutPending = true;
    QAbstractItemView::changeEvent(event);
}

namespace {
// A pixel position far outside the viewport still fits a QRect.
int clampedCoordinate(qint64 y)
{
    constexpr qint64 limit = std::numeric_limits<int>::max() / 4;
    return int(std::clamp(y, -limit, limit));
}
} // namespace

int SettingListView::rowCount() const
{
    // No model yet while the constructor sets the view up.
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// The header's sections are the model's columns.
void SettingListView::setModel(QAbstractItemModel *model)
{
    if (model == this->model())
        return;
    // First, so the view's selection model can be the header's too; its signals wait.
    updatingGeometries = true;
    listHeader->setModel(model);
    updatingGeometries = false;
    QAbstractItemView::setModel(model);
    layoutPending = true;
}

void SettingListView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    QAbstractItemView::setSelectionModel(selectionModel);
    listHeader->setSelectionModel(selectionModel);
}

// As a tree view does, whatever asks where rows are first lays out a pending change.
void SettingListView::ensureLayout() const
{
    const_cast<SettingListView *>(this)->executeDelayedItemsLayout();
}

void SettingListView::doItemsLayout()
{
    layoutPending = false;
    const int rows = rowCount();
    if (rows > 0 && model()->columnCount(rootIndex()) > 0) {
        rowHeight = rowSizeHint(0);
        // A tree view lays its rows out anew and tells a screen reader the table changed.
        if (QAccessible::isActive()) {
            QAccessibleTableModelChangeEvent event(this,
                                                   QAccessibleTableModelChangeEvent::ModelReset);
            QAccessible::updateAccessibility(&event);
        }
    }
    QAbstractItemView::doItemsLayout();
    listHeader->doItemsLayout();
}

void SettingListView::reset()
{
    layoutPending = true;
    QAbstractItemView::reset();
}

// The row's height as its tallest cell among the columns in sight asks for.
int SettingListView::rowSizeHint(int row) const
{
    const QModelIndex first = model()->index(row, 0, rootIndex());
    if (!first.isValid() || !itemDelegate())
        return 0;
    int start = -1;
    int count = listHeader->count();
    const bool emptyHeader = count == 0;
    if (count && isVisible())
        start = listHeader->visualIndexAt(0);
    else
        count = model()->columnCount(rootIndex());
    int end;
    if (isRightToLeft()) {
        start = start == -1 ? count - 1 : start;
        end = 0;
    } else {
        start = start == -1 ? 0 : start;
        end = count - 1;
    }
    if (end < start)
        std::swap(end, start);
    int height = -1;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The width plays no part in a row's height.
    option.rect.setWidth(-1);
    for (int column = start; column <= end; ++column) {
        const int logical = emptyHeader ? column : listHeader->logicalIndex(column);
        if (listHeader->isSectionHidden(logical))
            continue;
        const QModelIndex index = model()->index(row, logical, rootIndex());
        if (index.isValid())
            height
                = std::max(height, itemDelegateForIndex(index)->sizeHint(option, index).height());
    }
    return height;
}

// Scrolling per pixel only while the rows' height fits the scroll bar's range; a taller
// list scrolls per row, as the style's default does anyway.
bool SettingListView::scrollsPerPixel() const
{
    return verticalScrollMode() == ScrollPerPixel
        && qint64(rowCount()) * rowHeight <= std::numeric_limits<int>::max();
}

qint64 SettingListView::rowTop(int row) const
{
    const qint64 value = verticalScrollBar()->value();
    if (scrollsPerPixel())
        return qint64(row) * rowHeight - value;
    return qint64(rowHeight) * (row - value);
}

int SettingListView::rowAt(int y) const
{
    const int rows = rowCount();
    if (rows == 0 || rowHeight <= 0)
        return -1;
    qint64 row;
    if (scrollsPerPixel()) {
        row = (qint64(y) + verticalScrollBar()->value()) / rowHeight;
    } else {
        qint64 coordinate = y;
        if (coordinate < 0)
            coordinate -= rowHeight - 1;
        row = verticalScrollBar()->value() + coordinate / rowHeight;
    }
    return row < 0 || row >= rows ? -1 : int(row);
}

int SettingListView::firstVisibleRow(qint64 *offset) const
{
    const int value = verticalScrollBar()->value();
    *offset = 0;
    if (!scrollsPerPixel())
        return value < 0 || value >= rowCount() ? -1 : value;
    if (rowHeight <= 0)
        return -1;
    *offset = -(value % rowHeight);
    return value / rowHeight;
}

bool SettingListView::isRowEnabled(int row) const
{
    return model()->flags(model()->index(row, 0, rootIndex())) & Qt::ItemIsEnabled;
}

int SettingListView::pageUp(int row) const
{
    const int rows = rowCount();
    int index = rowAt(clampedCoordinate(rowTop(row) - viewport()->height()));
    while (index >= 0 && index < rows && !isRowEnabled(index))
        --index;
    if (index == -1)
        index = 0;
    while (index >= 0 && index < rows && !isRowEnabled(index))
        ++index;
    return index >= rows ? 0 : index;
}

int SettingListView::pageDown(int row) const
{
    const int rows = rowCount();
    int index = rowAt(clampedCoordinate(rowTop(row) + viewport()->height()));
    while (index >= 0 && index < rows && !isRowEnabled(index))
        ++index;
    if (index == -1 || index >= rows)
        index = rows - 1;
    while (index >= 0 && index < rows && !isRowEnabled(index))
        --index;
    return index == -1 ? rows - 1 : index;
}

QRect SettingListView::fullRowRect(int row) const
{
    return QRect(0, clampedCoordinate(rowTop(row)), viewport()->width(), rowHeight);
}

QRect SettingListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex()
        || isIndexHidden(index))
        return QRect();
    ensureLayout();
    return QRect(listHeader->sectionViewportPosition(index.column()),
                 clampedCoordinate(rowTop(index.row())), listHeader->sectionSize(index.column()),
                 rowHeight);
}

QModelIndex SettingListView::indexAt(const QPoint &point) const
{
    ensureLayout();
    const int row = rowAt(point.y());
    if (row < 0)
        return QModelIndex();
    const int column = listHeader->logicalIndexAt(point.x());
    return column < 0 ? QModelIndex() : model()->index(row, column, rootIndex());
}

bool SettingListView::isIndexHidden(const QModelIndex &index) const
{
    return listHeader->isSectionHidden(index.column());
}

int SettingListView::horizontalOffset() const
{
    return listHeader->offset();
}

int SettingListView::verticalOffset() const
{
    if (scrollsPerPixel())
        return verticalScrollBar()->value();
    return clampedCoordinate(qint64(verticalScrollBar()->value()) * rowHeight);
}

QModelIndex SettingListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    ensureLayout();
    const int rows = rowCount();
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        int column = 0;
        while (column < listHeader->count()
               && listHeader->isSectionHidden(listHeader->logicalIndex(column)))
            ++column;
        if (rows > 0 && column < listHeader->count())
            return model()->index(0, listHeader->logicalIndex(column), rootIndex());
        return QModelIndex();
    }
    const int row = current.row();
    const int column = current.column();
    auto rowIndex = [&](int target) {
        return target < 0 || target >= rows ? QModelIndex()
                                            : model()->index(target, column, rootIndex());
    };
    if (isRightToLeft()) {
        if (cursorAction == MoveRight)
            cursorAction = MoveLeft;
        else if (cursorAction == MoveLeft)
            cursorAction = MoveRight;
    }
    switch (cursorAction) {
    case MoveNext:
    case MoveDown: {
        int below = row + 1;
        while (below < rows && !isRowEnabled(below))
            ++below;
        return rowIndex(below < rows ? below : row);
    }
    case MovePrevious:
    case MoveUp: {
        int above = row - 1;
        while (above >= 0 && !isRowEnabled(above))
            --above;
        return rowIndex(above < 0 ? row : above);
    }
    case MoveLeft:
    case MoveRight: {
        // Whole rows are selected, so the arrows scroll sideways instead of changing cells.
        QScrollBar *bar = horizontalScrollBar();
        const int oldValue = bar->value();
        const int step = cursorAction == MoveLeft ? -bar->singleStep() : bar->singleStep();
        bar->setValue(bar->value() + step);
        if (oldValue != bar->value())
            cursorMoveScrolled = true;
        updateGeometries();
        viewport()->update();
        break;
    }
    case MovePageUp:
        return rowIndex(pageUp(row));
    case MovePageDown:
        return rowIndex(pageDown(row));
    case MoveHome: {
        int first = 0;
        while (first < rows && !isRowEnabled(first))
            ++first;
        return rowIndex(first >= rows ? 0 : first);
    }
    case MoveEnd: {
        int last = rows - 1;
        while (last >= 0 && !isRowEnabled(last))
            --last;
        return rowIndex(last == -1 ? rows - 1 : last);
    }
    }
    return current;
}

void SettingListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel() || rect.isNull())
        return;
    ensureLayout();
    const bool reverse = isRightToLeft();
    const QPoint tl(reverse ? std::max(rect.left(), rect.right())
                            : std::min(rect.left(), rect.right()),
                    std::min(rect.top(), rect.bottom()));
    const QPoint br(reverse ? std::min(rect.left(), rect.right())
                            : std::max(rect.left(), rect.right()),
                    std::max(rect.top(), rect.bottom()));
    QModelIndex topLeft = indexAt(tl);
    QModelIndex bottomRight = indexAt(br);
    if (!topLeft.isValid() && !bottomRight.isValid()) {
        if (command & QItemSelectionModel::Clear)
            selectionModel()->clear();
        return;
    }
    const int rows = rowCount();
    if (!topLeft.isValid() && rows > 0)
        topLeft = model()->index(0, 0, rootIndex());
    if (!bottomRight.isValid() && rows > 0)
        bottomRight = model()->index(rows - 1, listHeader->logicalIndex(listHeader->count() - 1),
                                     rootIndex());
    if (!(model()->flags(topLeft) & Qt::ItemIsEnabled)
        || !(model()->flags(bottomRight) & Qt::ItemIsEnabled))
        return;

    // One range per run of neighbouring shown columns between the two corners.
    const int firstVisual = listHeader->visualIndex(topLeft.column());
    const int lastVisual = listHeader->visualIndex(bottomRight.column());
    std::vector<int> logical;
    for (int visual = std::min(firstVisual, lastVisual);
         visual <= std::max(firstVisual, lastVisual); ++visual) {
        const int column = listHeader->logicalIndex(visual);
        if (!listHeader->isSectionHidden(column))
            logical.push_back(column);
    }
    std::sort(logical.begin(), logical.end());
    QItemSelection selection;
    const int top = topLeft.row();
    const int bottom = bottomRight.row();
    for (std::size_t i = 0; i < logical.size() && top <= bottom;) {
        std::size_t j = i;
        while (j + 1 < logical.size() && logical[j + 1] == logical[j] + 1)
            ++j;
        selection.append(QItemSelectionRange(model()->index(top, logical[i], rootIndex()),
                                             model()->index(bottom, logical[j], rootIndex())));
        i = j + 1;
    }
    selectionModel()->select(selection, command);
}

QRegion SettingListView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect viewportRect = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid())
            continue;
        const QModelIndex parent = range.parent();
        const int columnCount = model()->columnCount(parent);
        QModelIndex leftIndex = range.topLeft();
        while (leftIndex.isValid() && isIndexHidden(leftIndex)) {
            leftIndex = leftIndex.column() + 1 < columnCount
                ? model()->index(leftIndex.row(), leftIndex.column() + 1, parent)
                : QModelIndex();
        }
        if (!leftIndex.isValid())
            continue;
        const QRect leftRect = visualRect(leftIndex);
        QModelIndex rightIndex = range.bottomRight();
        while (rightIndex.isValid() && isIndexHidden(rightIndex)) {
            rightIndex = rightIndex.column() - 1 >= 0
                ? model()->index(rightIndex.row(), rightIndex.column() - 1, parent)
                : QModelIndex();
        }
        if (!rightIndex.isValid())
            continue;
        const QRect rightRect = visualRect(rightIndex);
        int top = leftRect.top();
        int bottom = rightRect.bottom();
        if (top > bottom)
            std::swap(top, bottom);
        const int height = bottom - top + 1;
        if (listHeader->sectionsMoved()) {
            for (int column = range.left(); column <= range.right(); ++column) {
                const QRect rangeRect(listHeader->sectionViewportPosition(column), top,
                                      listHeader->sectionSize(column), height);
                if (viewportRect.intersects(rangeRect))
                    region += rangeRect;
            }
        } else {
            QRect combined = leftRect | rightRect;
            combined.setX(listHeader->sectionViewportPosition(isRightToLeft() ? range.right()
                                                                              : range.left()));
            if (viewportRect.intersects(combined))
                region += combined;
        }
    }
    return region;
}

QSize SettingListView::viewportSizeHint() const
{
    ensureLayout();
    const int rows = rowCount();
    if (rows == 0)
        return QAbstractItemView::viewportSizeHint();
    const qint64 bottom = rowTop(rows - 1) + rowHeight;
    return QSize(listHeader->length(),
                 clampedCoordinate(bottom) + (listHeader->isHidden() ? 0 : listHeader->height()));
}

void SettingListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return;
    // A click's scroll to its row, once the user has scrolled away since, is not wanted.
    if (inBaseTimerEvent && scrolledSincePress)
        return;
    ensureLayout();
    updateScrollBars();
    const QRect area = viewport()->rect();
    int row = index.row();
    QScrollBar *vertical = verticalScrollBar();
    if (!scrollsPerPixel()) {
        const int top = vertical->value();
        const int bottom = top + vertical->pageStep();
        if (hint == EnsureVisible && row >= top && row < bottom) {
            // already in sight
        } else if (hint == PositionAtTop || (hint == EnsureVisible && row < top)) {
            vertical->setValue(row);
        } else {
            // As many rows above it as fill the rest of the viewport (or half of it).
            int y = hint == PositionAtCenter ? area.height() / 2 + rowHeight - 1 : area.height();
            if (y > rowHeight && rowHeight > 0) {
                while (row >= 0) {
                    y -= rowHeight;
                    if (y < 0) {
                        ++row;
                        break;
                    }
                    --row;
                }
            }
            vertical->setValue(row);
        }
    } else {
        const qint64 top = rowTop(row);
        const QRect rect(listHeader->sectionViewportPosition(index.column()),
                         clampedCoordinate(top), listHeader->sectionSize(index.column()),
                         rowHeight);
        if (rect.isEmpty()) {
            // nothing to show
        } else if (hint == EnsureVisible && area.contains(rect)) {
            viewport()->update(rect);
        } else {
            const bool above = hint == EnsureVisible
                && (rect.top() < area.top() || area.height() < rect.height());
            const bool below = hint == EnsureVisible && rect.bottom() > area.bottom()
                && rect.height() < area.height();
            qint64 value = vertical->value();
            if (hint == PositionAtTop || above)
                value += top;
            else if (hint == PositionAtBottom || below)
                value += top + rowHeight - 1 - area.height();
            else if (hint == PositionAtCenter)
                value += top - (area.height() - rect.height()) / 2;
            vertical->setValue(clampedCoordinate(value));
        }
    }
    const int viewportWidth = viewport()->width();
    const int offset = listHeader->offset();
    const int position = listHeader->sectionPosition(index.column());
    const int cellWidth = listHeader->sectionSize(index.column());
    if (hint == PositionAtCenter) {
        horizontalScrollBar()->setValue(position - (viewportWidth - cellWidth) / 2);
    } else {
        if (position - offset < 0 || cellWidth > viewportWidth)
            horizontalScrollBar()->setValue(position);
        else if (position - offset + cellWidth > viewportWidth)
            horizontalScrollBar()->setValue(position - viewportWidth + cellWidth);
    }
}

void SettingListView::scrollContentsBy(int dx, int dy)
{
    scrolledSincePress = true;
    dx = isRightToLeft() ? -dx : dx;
    if (dx) {
        const int oldOffset = listHeader->offset();
        QScrollBar *bar = horizontalScrollBar();
        if (horizontalScrollMode() == ScrollPerItem) {
            if (bar->maximum() > 0 && bar->value() == bar->maximum())
                listHeader->setOffsetToLastSection();
            else
                listHeader->setOffsetToSectionPosition(bar->value());
            const int newOffset = listHeader->offset();
            dx = isRightToLeft() ? newOffset - oldOffset : oldOffset - newOffset;
        } else {
            listHeader->setOffset(bar->value());
        }
    }
    const int rows = rowCount();
    if (rows == 0 || rowHeight <= 0)
        return;
    // Rows moved by more than a viewport holds are painted anew rather than scrolled.
    const int maxDeltaY = std::min(rows, viewport()->height() / rowHeight);
    if (std::abs(dy) > maxDeltaY) {
        verticalScrollBar()->update();
        viewport()->update();
        return;
    }
    if (dy && !scrollsPerPixel())
        dy *= rowHeight;
    QAbstractItemView::scrollContentsBy(dx, dy);
}

void SettingListView::updateGeometries()
{
    if (updatingGeometries)
        return;
    updatingGeometries = true;
    // The header above the rows, where a tree view puts its own.
    int height = 0;
    if (!listHeader->isHidden()) {
        height = std::max(listHeader->minimumHeight(), listHeader->sizeHint().height());
        height = std::min(height, listHeader->maximumHeight());
    }
    setViewportMargins(0, height, 0, 0);
    const QRect shown = viewport()->geometry();
    listHeader->setGeometry(shown.left(), shown.top() - height, shown.width(), height);
    QMetaObject::invokeMethod(listHeader, "updateGeometries");
    updateScrollBars();
    updatingGeometries = false;
    QAbstractItemView::updateGeometries();
}

void SettingListView::updateScrollBars()
{
    QSize viewportSize = viewport()->size();
    if (!viewportSize.isValid())
        viewportSize = QSize(0, 0);
    ensureLayout();
    const int rows = rowCount();
    int rowsInViewport = rowHeight <= 0 ? rows : viewportSize.height() / rowHeight;
    QScrollBar *vertical = verticalScrollBar();
    if (!scrollsPerPixel()) {
        if (rows > 0)
            rowsInViewport = std::max(1, rowsInViewport);
        vertical->setRange(0, rows - rowsInViewport);
        vertical->setPageStep(rowsInViewport);
        vertical->setSingleStep(1);
    } else {
        vertical->setRange(0, rowHeight * rows - viewportSize.height());
        vertical->setPageStep(viewportSize.height());
        vertical->setSingleStep(std::max(viewportSize.height() / (rowsInViewport + 1), 2));
    }

    const int columnCount = listHeader->count();
    const int viewportWidth = viewportSize.width();
    int columnsInViewport = 0;
    for (int width = 0, column = columnCount - 1; column >= 0; --column) {
        width += listHeader->sectionSize(listHeader->logicalIndex(column));
        if (width > viewportWidth)
            break;
        ++columnsInViewport;
    }
    if (columnCount > 0)
        columnsInViewport = std::max(1, columnsInViewport);
    QScrollBar *horizontal = horizontalScrollBar();
    if (horizontalScrollMode() == ScrollPerItem) {
        horizontal->setRange(0, columnCount - columnsInViewport);
        horizontal->setPageStep(columnsInViewport);
        horizontal->setSingleStep(1);
    } else {
        const int length = listHeader->length();
        const QSize maxSize = maximumViewportSize();
        if (maxSize.width() >= length && vertical->maximum() <= 0)
            viewportSize = maxSize;
        horizontal->setPageStep(viewportSize.width());
        horizontal->setRange(0, std::max(length - viewportSize.width(), 0));
        horizontal->setSingleStep(std::max(viewportSize.width() / (columnsInViewport + 1), 2));
    }
}

void SettingListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                  const QList<int> &roles)
{
    // A pending layout repaints everything anyway.
    if (layoutPending)
        return;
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

void SettingListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    if (parent == rootIndex()) {
        layoutPending = true;
        scheduleDelayedItemsLayout();
    }
    QAbstractItemView::rowsInserted(parent, start, end);
}

void SettingListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    layoutPending = true;
}

void SettingListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // The focus frame goes round the whole row.
    if (previous.isValid())
        viewport()->update(fullRowRect(previous.row()));
    if (current.isValid())
        viewport()->update(fullRowRect(current.row()));
    if (QAccessible::isActive() && current.isValid()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild((current.row() + 1) * model()->columnCount() + current.column());
        QAccessible::updateAccessibility(&event);
    }
}

void SettingListView::selectionChanged(const QItemSelection &selected,
                                       const QItemSelection &deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!QAccessible::isActive())
        return;
    // The header's cells come first among the list's children.
    const int columnCount = model()->columnCount();
    const QModelIndex added = selected.indexes().value(0);
    if (added.isValid()) {
        QAccessibleEvent event(this, QAccessible::SelectionAdd);
        event.setChild((added.row() + 1) * columnCount + added.column());
        QAccessible::updateAccessibility(&event);
    }
    const QModelIndex removed = deselected.indexes().value(0);
    if (removed.isValid()) {
        QAccessibleEvent event(this, QAccessible::SelectionRemove);
        event.setChild((removed.row() + 1) * columnCount + removed.column());
        QAccessible::updateAccessibility(&event);
    }
}

void SettingListView::paintEvent(QPaintEvent *event)
{
    ensureLayout();
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const int rows = rowCount();
    if (rows == 0 || listHeader->count() == 0 || !itemDelegate() || rowHeight <= 0)
        return;
    qint64 firstOffset = 0;
    const int first = firstVisibleRow(&firstOffset);
    if (first < 0)
        return;
    const int viewportWidth = viewport()->width();
    const QRegion region = event->region();
    const bool multipleRects = region.rectCount() > 1;
    std::vector<int> drawn;
    for (const QRect &rect : region) {
        const QRect area = multipleRects ? QRect(0, rect.y(), viewportWidth, rect.height()) : rect;
        // The visual columns the area touches.
        int left = listHeader->visualIndexAt(area.left());
        int right = listHeader->visualIndexAt(area.right());
        if (isRightToLeft()) {
            left = left == -1 ? listHeader->count() - 1 : left;
            right = right == -1 ? 0 : right;
        } else {
            left = left == -1 ? 0 : left;
            right = right == -1 ? listHeader->count() - 1 : right;
        }
        if (left > right)
            std::swap(left, right);

        int row = first;
        qint64 y = firstOffset;
        if (area.top() > y) {
            const qint64 skipped = std::min<qint64>((area.top() - y) / rowHeight, rows - row);
            row += int(skipped);
            y += skipped * rowHeight;
        }
        for (; row < rows && y <= area.bottom(); ++row, y += rowHeight) {
            if (multipleRects) {
                if (std::find(drawn.begin(), drawn.end(), row) != drawn.end())
                    continue;
                drawn.push_back(row);
            }
            option.rect = fullRowRect(row);
            option.state = state | (row < rows - 1 ? QStyle::State_Sibling : QStyle::State_None);
            drawRow(&painter, option, row, left, right);
        }
    }
}

// A row as a tree view with whole-row selection and focus on all columns paints it.
void SettingListView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, int row,
                              int leftColumn, int rightColumn) const
{
    QStyleOptionViewItem opt = option;
    const int y = option.rect.y();
    const int height = option.rect.height();
    const QModelIndex current = currentIndex();
    const QStyle::State state = opt.state;
    const bool enabled = state & QStyle::State_Enabled;
    const bool widgetHasFocus = hasFocus();
    const bool currentRowHasFocus = widgetHasFocus && current.isValid() && current.row() == row;
    opt.showDecorationSelected = true;
    const bool hoverRow = hover.isValid() && hover.row() == row;

    // The shown columns in the area, each with its place in the row.
    const int columnCount = listHeader->count();
    int beforeLeft = -1;
    for (int visual = leftColumn - 1; visual >= 0; --visual) {
        const int logical = listHeader->logicalIndex(visual);
        if (!listHeader->isSectionHidden(logical)) {
            beforeLeft = logical;
            break;
        }
    }
    int afterRight = -1;
    std::vector<int> shown;
    for (int visual = leftColumn; visual < columnCount; ++visual) {
        const int logical = listHeader->logicalIndex(visual);
        if (listHeader->isSectionHidden(logical))
            continue;
        if (visual > rightColumn) {
            afterRight = logical;
            break;
        }
        shown.push_back(logical);
    }

    for (std::size_t i = 0; i < shown.size(); ++i) {
        const int column = shown[i];
        const int next = i + 1 >= shown.size() ? afterRight : shown[i + 1];
        const int previous = i == 0 ? beforeLeft : shown[i - 1];
        QStyleOptionViewItem::ViewItemPosition place;
        if (columnCount == 1 || (next == 0 && previous == -1) || (column == 0 && next == -1))
            place = QStyleOptionViewItem::OnlyOne;
        else if (column == 0 || (next != 0 && previous == -1))
            place = QStyleOptionViewItem::Beginning;
        else if (next == 0 || next == -1)
            place = QStyleOptionViewItem::End;
        else
            place = QStyleOptionViewItem::Middle;

        const int position = listHeader->sectionViewportPosition(column);
        const int width = listHeader->sectionSize(column);
        const QModelIndex index = model()->index(row, column, rootIndex());
        if (!index.isValid())
            continue;
        opt.state = state;
        opt.viewItemPosition = place;
        if (selectionModel()->isSelected(index))
            opt.state |= QStyle::State_Selected;
        opt.state.setFlag(QStyle::State_MouseOver, hoverRow || index == hover);
        if (enabled) {
            QPalette::ColorGroup group;
            if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
                opt.state &= ~QStyle::State_Enabled;
                group = QPalette::Disabled;
            } else if (opt.state & QStyle::State_Active) {
                group = QPalette::Active;
            } else {
                group = QPalette::Inactive;
            }
            opt.palette.setCurrentColorGroup(group);
        }
        if (column == 0) {
            // The first column's branch area, empty in a flat list, then the rest of it.
            opt.rect = QRect(position, y, 0, height);
            const bool oldShowDecorationSelected = opt.showDecorationSelected;
            opt.showDecorationSelected
                = style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, &opt, this);
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
            const QStyle::State oldState = opt.state;
            opt.state &= ~QStyle::State_Selected;
            opt.rect.setRect(position, y, width, height);
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
            opt.state = oldState;
            opt.showDecorationSelected = oldShowDecorationSelected;
        } else {
            const QStyle::State oldState = opt.state;
            opt.state &= ~QStyle::State_Selected;
            opt.rect.setRect(position, y, width, height);
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
            opt.state = oldState;
        }
        itemDelegateForIndex(index)->paint(painter, opt, index);
    }

    if (currentRowHasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.state |= QStyle::State_KeyboardFocusChange;
        const QPalette::ColorGroup group
            = (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        const bool selected = selectionModel()->isSelected(model()->index(row, 0, rootIndex()));
        focus.backgroundColor
            = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
        const int x = option.showDecorationSelected ? 0 : listHeader->sectionPosition(0);
        const QRect focusRect(x - listHeader->offset(), y, listHeader->length() - x, height);
        focus.rect = style()->visualRect(layoutDirection(), viewport()->rect(), focusRect);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
        if (!option.showDecorationSelected && listHeader->sectionsMoved()
            && listHeader->visualIndex(0) != 0) {
            const QRect sectionRect(0, y, listHeader->sectionPosition(0), height);
            focus.rect = style()->visualRect(layoutDirection(), viewport()->rect(), sectionRect);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
        }
    }
}

void SettingListView::updateHover(const QModelIndex &index)
{
    hover = index;
}

bool SettingListView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const QModelIndex index = indexAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        // The whole row under the pointer is painted anew.
        if (hover != index && index.isValid())
            viewport()->update(fullRowRect(index.row()));
        updateHover(index);
        break;
    }
    case QEvent::HoverLeave:
        updateHover(QModelIndex());
        break;
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void SettingListView::mousePressEvent(QMouseEvent *event)
{
    pressedIndex = indexAt(event->position().toPoint());
    QAbstractItemView::mousePressEvent(event);
    scrolledSincePress = false;
}

void SettingListView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves the base takes as hovering over a cell, it paints that way too.
    if (state() != ExpandingState && state() != CollapsingState && state() != DraggingState
        && state() != EditingState)
        updateHover(indexAt(event->position().toPoint()));
    QAbstractItemView::mouseMoveEvent(event);
}

void SettingListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Below the last row a double-click does nothing, not even a press.
    const QPoint at = event->position().toPoint();
    if (state() != NoState || !viewport()->rect().contains(at) || rowAt(at.y()) < 0)
        return;
    const QPersistentModelIndex index = indexAt(at);
    if (index != pressedIndex) {
        mousePressEvent(event);
        return;
    }
    // Beside the columns too, with no index: the slots act on the current row.
    emit doubleClicked(index);
    if (!index.isValid())
        return;
    // With any button this ends the press's delayed scroll to its cell. A check box takes
    // the double-click and leaves itself as the first click set it; the release that
    // follows is a click of its own and toggles it back, so a double-click changes nothing.
    if (edit(index, DoubleClicked, event) || state() != NoState)
        return;
    if (!style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, this))
        emit activated(index);
    releaseEndsDoubleClick = true;
}

void SettingListView::mouseReleaseEvent(QMouseEvent *event)
{
    // The release that ends a double-click is no click of its own.
    const bool endsDoubleClick = std::exchange(releaseEndsDoubleClick, false);
    const QSignalBlocker quiet(endsDoubleClick ? this : nullptr);
    QAbstractItemView::mouseReleaseEvent(event);
}

void SettingListView::keyboardSearch(const QString &search)
{
    const int rows = rowCount();
    if (rows == 0 || model()->columnCount(rootIndex()) == 0)
        return;
    // Keys that come quicker than the input interval add to one search.
    const bool goesOn = !search.isEmpty() && sinceTyped.isValid()
        && sinceTyped.elapsed() <= QApplication::keyboardInputInterval();
    sinceTyped.start();
    typed = goesOn ? typed + search : search;
    const QModelIndex current = currentIndex();
    const bool oneCharacter = typed.size() > 1 && typed.count(typed.back()) == typed.size();
    QModelIndex from = current.isValid() ? current : model()->index(0, 0, rootIndex());
    // A new search starts below the current row, as does each repeat of one character.
    if ((!goesOn && current.isValid()) || oneCharacter)
        from = from.sibling((from.row() + 1) % rows, from.column());
    const QModelIndexList found
        = model()->match(from, Qt::DisplayRole, oneCharacter ? typed.left(1) : typed, 1,
                         Qt::MatchStartsWith | Qt::MatchWrap);
    if (!found.isEmpty())
        setCurrentIndex(found.first());
}

void SettingListView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == columnResizeTimer.timerId()) {
        columnResizeTimer.stop();
        updateGeometries();
        // Everything right of a resized column moves.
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
        viewport()->update(changed.normalized());
        resizedColumns.clear();
        return;
    }
    inBaseTimerEvent = true;
    QAbstractItemView::timerEvent(event);
    inBaseTimerEvent = false;
}

void SettingListView::resizeColumnToContents(int column)
{
    ensureLayout();
    if (column < 0 || column >= listHeader->count())
        return;
    const int contents = widestItem(column, 0, rowCount() - 1);
    const int heading = listHeader->isHidden() ? 0 : listHeader->sectionSizeHint(column);
    listHeader->resizeSection(column, std::max(contents, heading));
}
