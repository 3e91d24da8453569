#include "settinglistdelegate.h"

#include <QAbstractScrollArea>
#include <QFontMetricsF>

SettingListDelegate::SettingListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QString SettingListDelegate::fittingPrefix(const QString &text, const QFontMetrics &metrics,
                                           int room)
{
    // Zero-width characters add nothing to the sum; a run of them is still cut off
    // after a bounded count, far more than can stack up in one cell.
    const qsizetype mostCharacters = 4 * qsizetype(room) + 16;
    const qsizetype limit = qMin(text.size(), mostCharacters);
    // Fractional advances: rounded ones would add up to a different width than the text's.
    const QFontMetricsF exact(metrics);
    qsizetype length = 0;
    qreal width = 0;
    while (length < limit && width <= room) {
        const QChar c = text.at(length);
        if (c.isHighSurrogate() && length + 1 < text.size()
            && text.at(length + 1).isLowSurrogate()) {
            width += exact.horizontalAdvance(text.mid(length, 2));
            length += 2;
        } else {
            width += exact.horizontalAdvance(c);
            ++length;
        }
    }
    if (length >= text.size())
        return text;
    // One character more than fills the room, so the elided text ends in "…" as the full one would.
    if (text.at(length).isHighSurrogate() && length + 1 < text.size())
        ++length;
    return text.left(length + 1);
}

void SettingListDelegate::initStyleOption(QStyleOptionViewItem *option,
                                          const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Painting knows the cell and how much of it the viewport shows; a size hint knows
    // neither and gets the widest a column may be.
    int room = widestText;
    if (option->rect.width() > 0) {
        room = qMin(option->rect.width(), widestText);
        if (const auto *view = qobject_cast<const QAbstractScrollArea *>(option->widget))
            room = qBound(0, view->viewport()->width() - option->rect.left(), room);
    }
    option->text = fittingPrefix(option->text, option->fontMetrics, room);
}
