/*
 * Serves the entries to views as a flat table, reading texts from the store when they are asked
 * for. setEntries() replaces all rows at once; single changes go through setText() and setOn(),
 * which check the row, write the store and then report the one cell and role that changed. A
 * toggled check box comes in by setData() and ends in setOn(). Searches by beginning run in
 * match(), which has displayStartsWith() compare row by row, on raw bytes first and on decoded
 * text where bytes cannot decide.
 */
#include "settinglistmodel.h"

#include <algorithm>

SettingListModel::SettingListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void SettingListModel::addColumn(const QString &heading)
{
    const int column = int(headings.size());
    // The new column's number is the old count of headings. Views must be told before the heading
    // is appended, since columnCount() changes with it.
    beginInsertColumns(QModelIndex(), column, column);
    headings.append(heading);
    endInsertColumns();
}

void SettingListModel::setEntries(SettingEntries entries)
{
    beginResetModel();
    store = std::move(entries);
    endResetModel();
}

QString SettingListModel::text(int row, int column) const
{
    if (row < 0 || row >= store.count())
        return QString();
    return store.columnText(row, column);
}

QString SettingListModel::displayText(int row, int column) const
{
    // One unit more tells whether the text goes on past what is shown.
    QString shown = store.columnText(row, column, displayLength + 1);
    qsizetype length = qMin(shown.size(), displayLength);
    // A text of 40000 units is cut to displayLength, 32768. If the last unit kept is the first
    // half of a surrogate pair, it goes too, leaving 32767, so no half character is shown. An
    // empty text fails the first test, so at(-1) is never reached.
    if (length < shown.size() && shown.at(length - 1).isHighSurrogate())
        --length;
    shown.truncate(length);
    return shown;
}

void SettingListModel::setText(int row, int column, const QString &text)
{
    // Names never change, and a Boolean entry's column 1 stays empty.
    if (column != 1 || row < 0 || row >= store.count() || store.isBooleanEntry(row))
        return;
    // The store is written before the signal, because a view reads the cell again while handling
    // it.
    store.setValue(row, text);
    const QModelIndex changed = index(row, 1);
    emit dataChanged(changed, changed, { Qt::DisplayRole });
}

void SettingListModel::setOn(int row, bool on)
{
    // The order matters: the store is asked about a row only once it is known to be in range.
    // Setting the state an entry already has ends here, without a signal.
    if (row < 0 || row >= store.count() || !store.isBooleanEntry(row) || store.isOn(row) == on)
        return;
    store.setOn(row, on);
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed, { Qt::CheckStateRole });
}

int SettingListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : store.count();
}

int SettingListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(headings.size());
}

QVariant SettingListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(row, index.column());
    case Qt::CheckStateRole:
        if (index.column() == 0 && store.isBooleanEntry(row))
            return store.isOn(row) ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    default:
        return QVariant();
    }
}

bool SettingListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The check box is all that can be changed this way; a value goes through setText().
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != 0
        || !store.isBooleanEntry(index.row()))
        return false;
    setOn(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags SettingListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0 && store.isBooleanEntry(index.row()))
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QModelIndexList SettingListModel::match(const QModelIndex &start, int role, const QVariant &value,
                                        int hits, Qt::MatchFlags flags) const
{
    if (role != Qt::DisplayRole || (flags & Qt::MatchTypeMask).toInt() != Qt::MatchStartsWith)
        return QAbstractTableModel::match(start, role, value, hits, flags);
    // The base class's walk: from the start row down, then from the top when wrapping.
    QModelIndexList found;
    const int column = start.column();
    if (column < 0 || column >= columnCount())
        return found;
    const QString text = value.toString();
    // Longer than any display text: nothing starts with it, as the base class finds.
    if (text.size() > displayLength)
        return QAbstractTableModel::match(start, role, value, hits, flags);
    // Tested once for the whole search, as every row is compared with the same text.
    const bool asciiText
        = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    const Qt::CaseSensitivity cs
        = flags.testFlag(Qt::MatchCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    int from = start.row();
    int to = store.count();
    // With 5 rows, start row 3 and wrapping, the first pass takes rows 3 and 4 and the second rows
    // 0 to 2, so no row is found twice.
    for (int pass = 0; pass < (flags.testFlag(Qt::MatchWrap) ? 2 : 1); ++pass) {
        for (int row = qMax(from, 0); row < to && (hits == -1 || found.size() < hits); ++row) {
            if (displayStartsWith(row, column, text, asciiText, cs))
                found.append(index(row, column));
        }
        from = 0;
        to = qMin(start.row(), store.count());
    }
    return found;
}

bool SettingListModel::displayStartsWith(int row, int column, QStringView text, bool asciiText,
                                         Qt::CaseSensitivity cs) const
{
    const SettingEntries::Source source = store.columnSource(row, column);
    if (!source.isBytes)
        return displayText(row, column).startsWith(text, cs);
    const QByteArrayView bytes = source.bytes;
    if (asciiText) {
        // ASCII bytes are their own characters: compared as they lie, up to the first
        // byte that is not ASCII, which the text cannot match unless decoded.
        const qsizetype n = qMin(text.size(), bytes.size());
        qsizetype i = 0;
        for (; i < n; ++i) {
            const auto b = quint8(bytes[i]);
            if (b >= 0x80)
                break;
            const char16_t t = text[i].unicode();
            // Setting bit 0x20 folds ASCII case: 'K' 0x4B and 'k' 0x6B both give 0x6B. The range
            // test is needed because '[' 0x5B and '{' 0x7B also fall together, yet are different
            // characters.
            if (b != t
                && (cs == Qt::CaseSensitive || (b | 0x20) != (t | 0x20)
                    || !((b | 0x20) >= 'a' && (b | 0x20) <= 'z')))
                return false;
        }
        // The loop stopped at the end of the text, at the end of the column or at a byte that is
        // not ASCII; only the last case goes on to decoding. An empty text matches here at once.
        if (i == text.size())
            return true;
        if (i == bytes.size())
            return false; // the text is longer than the column's
    }
    // Decoded only as far as the text reaches; a character of GBK is one unit.
    constexpr qsizetype typedLength = 64;
    if (text.size() > typedLength)
        return store.textOf(source, text.size()).startsWith(text, cs);
    char16_t units[typedLength];
    const qsizetype decoded = store.decoder()->decodeSpan(bytes, units, text.size());
    // Only the decoded units of the buffer are set, so the view ends there. A column shorter than
    // the text yields too few units, and startsWith() is false.
    return QStringView(units, decoded).startsWith(text, cs);
}

QVariant SettingListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < headings.size())
        return headings.at(section);
    return QVariant();
}
