/*
 * Answers a screen reader's questions about one cell, or one header section, of the settings list.
 * Only the position is stored: text, place on screen and state are read from the view and its
 * model at each call, so nothing needs refreshing when the list changes. The position can outlive
 * its row or the view, which is what isValid() tests. A toggle is written back through the same
 * model the state is read from.
 */
#include "settingcellaccessible.h"

#include "settinglistaccessible.h"
#include "settinglistmodel.h"
#include "settinglistview.h"

#include <QHeaderView>

SettingCellAccessible::SettingCellAccessible(SettingListView *view, int row, int column)
    : view(view)
    , row(row)
    , column(column)
{
}

// The QPointer turns null when the view is destroyed, and the model may have shrunk since the cell
// was made. Row -1 passes the row test even in an empty list, so a header cell stays valid there.
bool SettingCellAccessible::isValid() const
{
    return view && row < view->model()->rowCount() && column < view->model()->columnCount();
}

QObject *SettingCellAccessible::object() const
{
    return nullptr;
}

QAccessibleInterface *SettingCellAccessible::parent() const
{
    return QAccessible::queryAccessibleInterface(view.data());
}

QAccessibleInterface *SettingCellAccessible::child(int) const
{
    return nullptr;
}

int SettingCellAccessible::childCount() const
{
    return 0;
}

int SettingCellAccessible::indexOfChild(const QAccessibleInterface *) const
{
    return -1;
}

QAccessibleInterface *SettingCellAccessible::childAt(int, int) const
{
    return nullptr;
}

QModelIndex SettingCellAccessible::cellIndex() const
{
    return view->model()->index(row, column, view->rootIndex());
}

bool SettingCellAccessible::isCheckBox() const
{
    return row >= 0 && (view->model()->flags(cellIndex()) & Qt::ItemIsUserCheckable);
}

QString SettingCellAccessible::text(QAccessible::Text t) const
{
    if (!isValid())
        return QString();
    if (t == QAccessible::Name) {
        return row < 0 ? view->model()->headerData(column, Qt::Horizontal).toString()
                       : view->model()->index(row, column).data().toString();
    }
    return QString();
}

void SettingCellAccessible::setText(QAccessible::Text, const QString &) { }

QRect SettingCellAccessible::rect() const
{
    if (!isValid())
        return QRect();
    if (row < 0) {
        const QHeaderView *header = view->header();
        const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column),
                            header->height());
        return QRect(header->mapToGlobal(section.topLeft()), section.size());
    }
    // visualRect() is in viewport coordinates, so the viewport must do the mapping; mapping from
    // the view itself would be off by the header's height.
    const QRect cell = view->visualRect(view->model()->index(row, column));
    return QRect(view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

QAccessible::Role SettingCellAccessible::role() const
{
    if (row < 0)
        return QAccessible::ColumnHeader;
    return isCheckBox() ? QAccessible::CheckBox : QAccessible::Cell;
}

QAccessible::State SettingCellAccessible::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    const QRect shown = view->viewport()->rect();
    const QRect cell = row < 0 ? QRect() : view->visualRect(view->model()->index(row, column));
    if (row >= 0 && !shown.intersects(cell))
        state.offscreen = true;
    if (row < 0)
        return state;
    state.focusable = true;
    state.selectable = true;
    const QModelIndex index = view->model()->index(row, column);
    // Asked of the whole row, so each cell of a selected row reports it, while focus below belongs
    // to the current cell alone.
    if (view->selectionModel()->isRowSelected(row, QModelIndex()))
        state.selected = true;
    if (view->hasFocus() && view->currentIndex() == index)
        state.focused = true;
    if (isCheckBox()) {
        state.checkable = true;
        state.checked = cellIndex().data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }
    return state;
}

void *SettingCellAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The caller receives a void pointer and treats it as the action interface, so it must point
    // at that base: with two base classes its address differs from that of the whole object.
    return type == QAccessible::ActionInterface && isCheckBox()
        ? static_cast<QAccessibleActionInterface *>(this)
        : nullptr;
}

QStringList SettingCellAccessible::actionNames() const
{
    return isValid() && isCheckBox() ? QStringList { toggleAction() } : QStringList();
}

void SettingCellAccessible::doAction(const QString &actionName)
{
    if (!isValid() || !isCheckBox() || actionName != toggleAction())
        return;
    // A state other than Checked, partly checked included, turns to Checked.
    const bool on = cellIndex().data(Qt::CheckStateRole).toInt() == Qt::Checked;
    view->model()->setData(cellIndex(), on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

QStringList SettingCellAccessible::keyBindingsForAction(const QString &actionName) const
{
    return actionName == toggleAction() ? QStringList { QStringLiteral("Space") } : QStringList();
}
