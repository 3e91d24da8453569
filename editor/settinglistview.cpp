#include "settinglistview.h"

#include "fingerscroll.h"
#include "settinglistaccessible.h"
#include "settinglistdelegate.h"
#include "settinglistmodel.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <utility>

SettingListView::SettingListView(QWidget *parent)
    : UniformListView(parent)
    , listModel(new SettingListModel(this))
{
    SettingListAccessible::install();
    connect(listHeader, &QHeaderView::sectionHandleDoubleClicked, this,
            &SettingListView::resizeColumnToContents);
    setModel(listModel);
    setItemDelegate(new SettingListDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // No ligatures or kerning in Latin or CJK text: widths add up, see widestItem().
    QFont listFont = font();
    listFont.setStyleStrategy(QFont::PreferNoShaping);
    listFont.setKerning(false);
    setFont(listFont);
    // A finger scrolls the list; a mouse still selects and double-clicks.
    FingerScroll::enable(this);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { applyManualWidth(widths.count() - 1); });
}

SettingListModel *SettingListView::settingModel() const
{
    return qobject_cast<SettingListModel *>(model());
}

void SettingListView::addColumn(const QString &heading, int width)
{
    listModel->addColumn(heading);
    widths.add(width);
    applyManualWidth(widths.count() - 1);
}

void SettingListView::setColumnWidth(int column, int width)
{
    if (!widths.has(column))
        return;
    widths.setManualWidth(column, width);
    applyManualWidth(column);
}

void SettingListView::applyManualWidth(int column)
{
    // As needed, the bar shows exactly when there is something to scroll.
    const int bar
        = verticalScrollBar()->maximum() > 0 ? verticalScrollBar()->sizeHint().width() : 0;
    const int width = widths.shownManualWidth(column, bar);
    if (width >= 0)
        listHeader->resizeSection(column, width);
}

void SettingListView::setColumnWidthMode(int column, WidthMode mode)
{
    widths.setMode(column, mode);
    if (mode == Maximum && isVisible())
        ensureColumnWidths();
}

int SettingListView::columnWidth(int column)
{
    if (widths.isDirty(column))
        updateColumnWidth(column);
    return listHeader->sectionSize(column);
}

void SettingListView::setSorting(int column, bool ascending)
{
    const bool hasColumn = column >= 0 && column < model()->columnCount(rootIndex());
    listHeader->setSortIndicatorShown(false);
    if (hasColumn) {
        const Qt::SortOrder order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
        listHeader->setSortIndicator(column, order);
        model()->sort(column, order);
    }
    // Every row has the same empty key for a missing column, so creation order stands.
    listHeader->setSectionsClickable(false);
}

void SettingListView::keyPressEvent(QKeyEvent *event)
{
    const int row = currentRow();
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QModelIndex box = model()->index(row, 0, rootIndex());
    if (row >= 0 && plain && (isReturn || event->key() == Qt::Key_Space)
        && (model()->flags(box) & Qt::ItemIsUserCheckable)) {
        // The row is current whichever cell the keys moved to, and a keypad with no
        // Space key toggles with its Return key.
        const bool on = box.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model()->setData(box, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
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
    UniformListView::keyPressEvent(event);
    if (cursorMoveScrolled)
        event->accept();
}

bool SettingListView::isRowEnabled(int row) const
{
    return model()->flags(model()->index(row, 0, rootIndex())) & Qt::ItemIsEnabled;
}

// A page up or down from the row: the enabled row a viewport's height away, or the first or
// last one.
int SettingListView::pageUp(int row) const
{
    const UniformRows shown = rows();
    const int value = verticalScrollBar()->value();
    int target = shown.rowAt(shown.top(row, value) - viewport()->height(), value);
    while (target >= 0 && !isRowEnabled(target))
        --target;
    if (target == -1)
        target = 0;
    while (target < shown.count() && !isRowEnabled(target))
        ++target;
    return target >= shown.count() ? 0 : target;
}

int SettingListView::pageDown(int row) const
{
    const UniformRows shown = rows();
    const int value = verticalScrollBar()->value();
    int target = shown.rowAt(shown.top(row, value) + viewport()->height(), value);
    while (target >= 0 && !isRowEnabled(target))
        ++target;
    if (target == -1 || target >= shown.count())
        target = shown.count() - 1;
    while (target >= 0 && !isRowEnabled(target))
        --target;
    return target == -1 ? shown.count() - 1 : target;
}

QModelIndex SettingListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    ensureLayout();
    const int count = rowCount();
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        if (count > 0 && listHeader->count() > 0)
            return model()->index(0, 0, rootIndex());
        return QModelIndex();
    }
    const int row = current.row();
    auto rowIndex = [&](int target) {
        return target < 0 || target >= count
            ? QModelIndex()
            : model()->index(target, current.column(), rootIndex());
    };
    // The arrows scroll towards where they point, whichever way the text runs.
    if (isRightToLeft() && (cursorAction == MoveLeft || cursorAction == MoveRight))
        cursorAction = cursorAction == MoveLeft ? MoveRight : MoveLeft;
    switch (cursorAction) {
    case MoveNext:
    case MoveDown: {
        int below = row + 1;
        while (below < count && !isRowEnabled(below))
            ++below;
        return rowIndex(below < count ? below : row);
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
        bar->setValue(bar->value() + (cursorAction == MoveLeft ? -1 : 1) * bar->singleStep());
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
        while (first < count && !isRowEnabled(first))
            ++first;
        return rowIndex(first >= count ? 0 : first);
    }
    case MoveEnd: {
        int last = count - 1;
        while (last >= 0 && !isRowEnabled(last))
            --last;
        return rowIndex(last == -1 ? count - 1 : last);
    }
    }
    return current;
}

void SettingListView::keyboardSearch(const QString &search)
{
    const int count = rowCount();
    if (count == 0 || model()->columnCount(rootIndex()) == 0)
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
        from = from.sibling((from.row() + 1) % count, from.column());
    const QModelIndexList found
        = model()->match(from, Qt::DisplayRole, oneCharacter ? typed.left(1) : typed, 1,
                         Qt::MatchStartsWith | Qt::MatchWrap);
    if (!found.isEmpty())
        setCurrentIndex(found.first());
}

void SettingListView::showEvent(QShowEvent *event)
{
    ensureColumnWidths();
    UniformListView::showEvent(event);
}

void SettingListView::markDirty(int firstColumn, int lastColumn)
{
    widths.markDirty(firstColumn, lastColumn);
    if (isVisible())
        ensureColumnWidths();
}

void SettingListView::ensureColumnWidths()
{
    for (int column = 0; column < widths.count(); ++column) {
        if (widths.isDirty(column))
            updateColumnWidth(column);
    }
}

void SettingListView::updateColumnWidth(int column)
{
    widths.setMeasured(column);
    if (widths.mode(column) != Maximum)
        return;
    const int widest
        = std::max(listHeader->sectionSizeHint(column), widestItem(column, 0, rowCount() - 1));
    listHeader->resizeSection(column, widest);
}

int SettingListView::itemWidth(int row, int column) const
{
    const QModelIndex index = model()->index(row, column, rootIndex());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return itemDelegateForIndex(index)->sizeHint(option, index).width();
}

// The exact widest item without laying out every text. The list's font does
// no shaping for simple scripts, so a text's width is the sum of its characters'
// advances. The delegate's width grows with that sum, so of each row type (with
// or without a check box) only the rows with the largest sum need measuring.
// Rows of a model of another kind are each measured by the delegate.
int SettingListView::widestItem(int column, int firstRow, int lastRow)
{
    if (lastRow < firstRow)
        return 0;
    int widest = 0;
    const SettingListModel *settings = settingModel();
    if (!settings) {
        for (int row = firstRow; row <= lastRow; ++row)
            widest = std::max(widest, itemWidth(row, column));
        return widest;
    }
    const SettingEntries &entries = settings->entries();
    const DecodeTable *const table = entries.decoder();
    const QFontMetricsF metrics(font());
    // Past what the delegate lays out the rest cannot widen the column.
    const int limit = SettingListDelegate::widestText;
    qint64 largest[2] = { -1, -1 };
    int largestRow[2] = { -1, -1 };
    for (int row = firstRow; row <= lastRow; ++row) {
        qint64 sum;
        bool boolean;
        QByteArrayView name;
        if (column == 0 && entries.nameSpan(row, &name, &boolean)) {
            // Most rows of a file read: the row and the name's bytes, nothing else.
            sum = advances.width(name, *table, limit, metrics);
        } else {
            const SettingEntries::Source text = entries.columnSource(row, column);
            sum = text.isBytes ? advances.width(text.bytes, *table, limit, metrics)
                               : advances.width(text.text, limit, metrics);
            boolean = entries.isBooleanEntry(row);
        }
        if (sum == TextAdvances::notSimple) {
            widest = std::max(widest, itemWidth(row, column));
            continue;
        }
        if (sum > largest[boolean]) {
            largest[boolean] = sum;
            largestRow[boolean] = row;
        }
    }
    for (const int row : largestRow) {
        if (row >= 0)
            widest = std::max(widest, itemWidth(row, column));
    }
    return widest;
}

// A divider's double-click fits the column to the rows in sight and those around them, as
// many as the header's resize precision: a million rows are not measured for it.
void SettingListView::resizeColumnToContents(int column)
{
    ensureLayout();
    if (column < 0 || column >= listHeader->count())
        return;
    const UniformRows shown = rows();
    const int value = verticalScrollBar()->value();
    qint64 firstTop = 0;
    const int first = shown.firstShown(value, &firstTop);
    const int last = shown.rowAt(viewport()->height() - 1, value);
    const auto [from, to]
        = UniformRows::measuredRows(shown.count(), first, last < 0 ? shown.count() - 1 : last,
                                    listHeader->resizeContentsPrecision());
    const int contents = widestItem(column, from, to);
    const int heading = listHeader->isHidden() ? 0 : listHeader->sectionSizeHint(column);
    listHeader->resizeSection(column, std::max(contents, heading));
}

void SettingListView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        // Advances belong to a font; a new font needs new ones and new widths.
        advances.clear();
        markDirty(0, widths.count() - 1);
    }
    UniformListView::changeEvent(event);
}

// A model shown anew is measured anew.
void SettingListView::setModel(QAbstractItemModel *model)
{
    if (model == this->model())
        return;
    UniformListView::setModel(model);
    markDirty(0, widths.count() - 1);
}

void SettingListView::reset()
{
    UniformListView::reset();
    markDirty(0, widths.count() - 1);
}

void SettingListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                  const QList<int> &roles)
{
    UniformListView::dataChanged(topLeft, bottomRight, roles);
    // An edited value can only widen its column.
    for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
        if (widths.mode(column) != Maximum || widths.isDirty(column))
            continue;
        const int widened = widths.widenedTo(column, listHeader->sectionSize(column),
                                             widestItem(column, topLeft.row(), bottomRight.row()));
        if (widened >= 0)
            listHeader->resizeSection(column, widened);
    }
}

void SettingListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    UniformListView::currentChanged(current, previous);
    SettingListAccessible::tellCell(this, QAccessible::Focus, current);
}

void SettingListView::selectionChanged(const QItemSelection &selected,
                                       const QItemSelection &deselected)
{
    UniformListView::selectionChanged(selected, deselected);
    SettingListAccessible::tellCell(this, QAccessible::SelectionAdd, selected.indexes().value(0));
    SettingListAccessible::tellCell(this, QAccessible::SelectionRemove,
                                    deselected.indexes().value(0));
}

void SettingListView::mousePressEvent(QMouseEvent *event)
{
    pressedIndex = indexAt(event->position().toPoint());
    UniformListView::mousePressEvent(event);
    // The base hands a press on a check box to the box alone; its row becomes current all
    // the same, as a press elsewhere on the row makes it, and as there it scrolls nothing.
    if (pressedIndex.isValid() && pressedIndex != currentIndex() && state() == NoState
        && (model()->flags(pressedIndex) & Qt::ItemIsEnabled)) {
        const bool scrolls = hasAutoScroll();
        setAutoScroll(false);
        selectionModel()->setCurrentIndex(pressedIndex, selectionCommand(pressedIndex, event));
        setAutoScroll(scrolls);
    }
}

void SettingListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Below the last row a double-click does nothing, not even a press.
    const QPoint at = event->position().toPoint();
    if (state() != NoState || !viewport()->rect().contains(at)
        || rows().rowAt(at.y(), verticalScrollBar()->value()) < 0)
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
    UniformListView::mouseReleaseEvent(event);
}
