#include "settinglistview.h"

#include "fingerscroll.h"
#include "settinglistaccessible.h"
#include "settinglistdelegate.h"
#include "settinglistmodel.h"

#include <QAbstractItemDelegate>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace {
// Characters whose width in a run of text is the sum of their own advances:
// printable Latin, Greek, Cyrillic and the CJK blocks. Anything else (combining
// marks, shaped scripts, controls, surrogates) is measured as a whole string.
bool hasSimpleAdvance(char16_t u)
{
    return (u >= 0x20 && u < 0x300) || (u >= 0x370 && u < 0x530) || (u >= 0x2E80 && u < 0xD800)
        || (u >= 0xF900 && u < 0xFB00) || (u >= 0xFF00 && u < 0xFFF0);
}

// Marks in the advance table: a character not measured yet, and one whose advance alone
// does not give its width.
constexpr float notMeasured = -1.0f;
constexpr float notSimple = -2.0f;
} // namespace

SettingListView::SettingListView(QWidget *parent)
    : QTreeView(parent)
    , listModel(new SettingListModel(this))
{
    // A screen reader hears a Boolean entry as a check box, on or off.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&SettingListAccessible::create);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setModel(listModel);
    setItemDelegate(new SettingListDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    // No ligatures or kerning in Latin or CJK text: widths add up, see widestItem().
    QFont listFont = font();
    listFont.setStyleStrategy(QFont::PreferNoShaping);
    listFont.setKerning(false);
    setFont(listFont);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // A finger scrolls the list; a mouse still selects and double-clicks as before.
    FingerScroll::enable(this);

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
                    if (widest > QTreeView::columnWidth(column))
                        QTreeView::setColumnWidth(column, widest);
                }
            });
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
    QTreeView::setColumnWidth(column, width);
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
    return QTreeView::columnWidth(column);
}

void SettingListView::setSorting(int column, bool ascending)
{
    const bool hasColumn = column >= 0 && column < listModel->columnCount();
    header()->setSortIndicatorShown(false);
    if (hasColumn)
        sortByColumn(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Every row has the same empty key for a missing column, so creation order stands.
    setSortingEnabled(false);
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
    QTreeView::keyPressEvent(event);
}

void SettingListView::showEvent(QShowEvent *event)
{
    ensureColumnWidths();
    QTreeView::showEvent(event);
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
    const int widest = std::max(header()->sectionSizeHint(column),
                                widestItem(column, 0, listModel->rowCount() - 1));
    QTreeView::setColumnWidth(column, widest);
}

int SettingListView::itemWidth(int row, int column) const
{
    const QModelIndex index = listModel->index(row, column);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return itemDelegateForIndex(index)->sizeHint(option, index).width();
}

// The exact widest item without laying out every text. The list's font does
// no shaping for simple scripts, so a text's width is the sum of its
// characters' advances, which are multiples of 1/64 pixel and add up exactly in
// a float. The delegate's width grows with that sum, so of each row type (with
// or without a check box) only the rows with the largest sum need measuring.
int SettingListView::widestItem(int column, int firstRow, int lastRow)
{
    if (lastRow < firstRow)
        return 0;
    const SettingEntries &entries = listModel->entries();
    const QFontMetricsF metrics(font());
    if (charAdvance.empty()) {
        charAdvance.assign(0x10000, notMeasured);
        for (char32_t u = 0; u < 0x10000; ++u) {
            if (!hasSimpleAdvance(char16_t(u)))
                charAdvance[u] = notSimple;
        }
    }
    // In locals, the sum and the table stay in registers across the rows.
    const float *const advances = charAdvance.data();
    constexpr float limit = SettingListDelegate::widestText;

    int widest = 0;
    float largest[2] = { -1.0f, -1.0f };
    int largestRow[2] = { -1, -1 };
    for (int row = firstRow; row <= lastRow; ++row) {
        const QStringView text = entries.columnText(row, column);
        float sum = 0;
        bool simple = true;
        for (const QChar c : text) {
            float advance = advances[c.unicode()];
            if (advance < 0) {
                if (advance == notSimple) {
                    simple = false;
                    break;
                }
                advance = float(metrics.horizontalAdvance(c));
                charAdvance[c.unicode()] = advance;
            }
            sum += advance;
            // Past what the delegate lays out the rest cannot widen the column.
            if (sum > limit)
                break;
        }
        if (!simple) {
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
        charAdvance.clear();
        markDirty(0, int(columns.size()) - 1);
    }
    QTreeView::changeEvent(event);
}
