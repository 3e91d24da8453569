#pragma once

#include <QStyledItemDelegate>

// Draws the settings list's cells from the part of each text that can be seen: a
// value of hundreds of megabytes is cut to what fits its cell, and the part of the cell
// the viewport shows, before Qt lays it out.
class SettingListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // No cell text is laid out wider than this, so a column never grows past it.
    static constexpr int widestText = 32767;

    explicit SettingListDelegate(QObject *parent = nullptr);

    // The start of text that fills at least room pixels (all of it when it is narrower),
    // cut between characters; enough for the elision that marks the cut.
    static QString fittingPrefix(const QString &text, const QFontMetrics &metrics, int room);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
