/*
 * Presents the settings list to a screen reader as a tree with one child for each cell, header
 * included. The toolkit reaches it through the factory hook, then asks for children by number, by
 * screen position or by focus. These requests end in child(), which makes a cell at the first
 * request and remembers its id. Events carry the same numbers, so they name the same cells.
 */
#include "settinglistaccessible.h"

#include "settingcellaccessible.h"
#include "settinglistmodel.h"
#include "settinglistview.h"

#include <QHeaderView>

SettingListAccessible::SettingListAccessible(SettingListView *view)
    : QAccessibleWidget(view, QAccessible::Tree)
{
}

SettingListAccessible::~SettingListAccessible()
{
    // Registering in child() gave the cells to the toolkit's cache, so they are released there by
    // id.
    for (const QAccessible::Id id : std::as_const(cells))
        QAccessible::deleteAccessibleInterface(id);
}

void SettingListAccessible::install()
{
    // A screen reader hears a Boolean entry as a check box, on or off.
    static const bool installed = [] {
        QAccessible::installFactory(&SettingListAccessible::create);
        return true;
    }();
    Q_UNUSED(installed);
}

void SettingListAccessible::tellCell(SettingListView *view, QAccessible::Event event,
                                     const QModelIndex &index)
{
    if (!QAccessible::isActive() || !index.isValid())
        return;
    QAccessibleEvent told(view, event);
    // With 2 columns, row 3, column 1 is child (3 + 1) * 2 + 1 = 9.
    told.setChild(childIndex(view->model()->columnCount(), index.row(), index.column()));
    QAccessible::updateAccessibility(&told);
}

QAccessibleInterface *SettingListAccessible::create(const QString &className, QObject *object)
{
    if (className == QLatin1String("SettingListView") && object && object->isWidgetType())
        return new SettingListAccessible(static_cast<SettingListView *>(object));
    return nullptr;
}

SettingListView *SettingListAccessible::listView() const
{
    return static_cast<SettingListView *>(widget());
}

int SettingListAccessible::indexOf(int row, int column) const
{
    return childIndex(listView()->model()->columnCount(), row, column);
}

int SettingListAccessible::childCount() const
{
    const QAbstractItemModel *model = listView()->model();
    return (model->rowCount() + 1) * model->columnCount();
}

QAccessibleInterface *SettingListAccessible::child(int index) const
{
    const int columns = listView()->model()->columnCount();
    if (index < 0 || index >= childCount() || columns == 0)
        return nullptr;
    const auto found = cells.constFind(index);
    if (found != cells.constEnd())
        return QAccessible::accessibleInterface(*found);
    // The way back from the number: 9 with 2 columns gives row 9 / 2 - 1 = 3 and column 1, while 0
    // and 1 give row -1, the header.
    auto *cell = new SettingCellAccessible(listView(), rowOfChild(columns, index),
                                           columnOfChild(columns, index));
    cells.insert(index, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

int SettingListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
    // The hash leads from number to id, so finding a number means walking the cells made so far;
    // an interface that is not among them gives -1.
    for (auto it = cells.constBegin(); it != cells.constEnd(); ++it) {
        if (it.value() == id)
            return it.key();
    }
    return -1;
}

QAccessibleInterface *SettingListAccessible::childAt(int x, int y) const
{
    SettingListView *view = listView();
    const QPoint inViewport = view->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view->indexAt(inViewport);
    if (index.isValid())
        return child(indexOf(index.row(), index.column()));
    const QPoint inHeader = view->header()->mapFromGlobal(QPoint(x, y));
    // Past the last section logicalIndexAt() gives -1; indexOf(-1, -1) is then 0 * columns - 1 =
    // -1, which child() answers with null.
    if (view->header()->isVisible() && view->header()->rect().contains(inHeader))
        return child(indexOf(-1, view->header()->logicalIndexAt(inHeader)));
    return nullptr;
}

QAccessibleInterface *SettingListAccessible::focusChild() const
{
    const QModelIndex current = listView()->currentIndex();
    if (!current.isValid() || !listView()->hasFocus())
        return nullptr;
    return child(indexOf(current.row(), current.column()));
}
