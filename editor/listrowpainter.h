#pragma once

#include <QStyleOptionViewItem>

class QAbstractItemView;
class QHeaderView;
class QPainter;

// Paints one row of a list whose columns the header places: the cells and, for the current
// row of a list with the focus, a focus frame round the whole row.
class ListRowPainter
{
public:
    // option is the view's item option with the whole row as its rectangle; hoverRow tells
    // whether the pointer is over the row.
    static void paint(QPainter *painter, const QAbstractItemView &view, const QHeaderView &header,
                      const QStyleOptionViewItem &option, int row, bool hoverRow);
};
