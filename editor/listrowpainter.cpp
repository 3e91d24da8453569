/*
 * Draws a row in two passes: first each cell through the style and its delegate, then one focus
 * frame over them all. Horizontal places come from the header and vertical ones from the option's
 * rectangle, so the cells follow the header's section sizes and scrolling.
 */
#include "listrowpainter.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPainter>

// Each cell's background and its item, the cells placed as the beginning, middle or end of
// the row for the style, then the focus frame round the whole row when it is current.
void ListRowPainter::paint(QPainter *painter, const QAbstractItemView &view,
                           const QHeaderView &header, const QStyleOptionViewItem &option, int row,
                           bool hoverRow)
{
    const int lastColumn = header.count() - 1;
    // One copy serves every column, so whatever differs between cells is set anew in each round.
    QStyleOptionViewItem cell = option;
    cell.showDecorationSelected = true;
    for (int column = 0; column <= lastColumn; ++column) {
        const QModelIndex index = view.model()->index(row, column, view.rootIndex());
        if (!index.isValid())
            continue;
        // Starts again from the row's state, so that no flag of the previous cell carries over.
        cell.state = option.state;
        cell.state.setFlag(QStyle::State_Selected, view.selectionModel()->isSelected(index));
        cell.state.setFlag(QStyle::State_MouseOver, hoverRow);
        // In a disabled list the cells keep the state and palette group that the option came with.
        if (option.state & QStyle::State_Enabled) {
            // A disabled item greys out alone; the rest follow the window's activity.
            const bool itemEnabled = view.model()->flags(index) & Qt::ItemIsEnabled;
            cell.state.setFlag(QStyle::State_Enabled, itemEnabled);
            QPalette::ColorGroup group = QPalette::Inactive;
            if (!itemEnabled)
                group = QPalette::Disabled;
            else if (cell.state & QStyle::State_Active)
                group = QPalette::Active;
            cell.palette.setCurrentColorGroup(group);
        }
        // The single column is tested first, since column 0 would otherwise count as Beginning and
        // the row would have no end.
        cell.viewItemPosition = lastColumn == 0 ? QStyleOptionViewItem::OnlyOne
            : column == 0                       ? QStyleOptionViewItem::Beginning
            : column == lastColumn              ? QStyleOptionViewItem::End
                                                : QStyleOptionViewItem::Middle;
        cell.rect = QRect(header.sectionViewportPosition(column), option.rect.y(),
                          header.sectionSize(column), option.rect.height());
        // The background under the item, which paints its own selection.
        QStyleOptionViewItem background = cell;
        // Only the copy loses the flag; the delegate below still gets the selected state in cell.
        background.state &= ~QStyle::State_Selected;
        view.style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &background, painter, &view);
        view.itemDelegateForIndex(index)->paint(painter, cell, index);
    }

    if (!view.hasFocus() || view.currentIndex().row() != row)
        return;
    QStyleOptionFocusRect focus;
    // Copies just the part that all style options share, so the background colour is set
    // separately below.
    focus.QStyleOption::operator=(option);
    focus.state |= QStyle::State_KeyboardFocusChange;
    const QPalette::ColorGroup group
        = (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    // The first column's selection stands for the whole row when the frame's background colour is
    // chosen.
    const bool selected
        = view.selectionModel()->isSelected(view.model()->index(row, 0, view.rootIndex()));
    focus.backgroundColor
        = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
    // The frame spans all sections, also those scrolled out of view: with an offset of 30 and a
    // length of 300 it starts at -30 and ends at 270. visualRect then mirrors it for right-to-left
    // layouts, which sectionViewportPosition has already done for the cells.
    const QRect frame(-header.offset(), option.rect.y(), header.length(), option.rect.height());
    focus.rect = view.style()->visualRect(view.layoutDirection(), view.viewport()->rect(), frame);
    view.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
}
