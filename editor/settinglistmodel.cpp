#include "settinglistmodel.h"

SettingListModel::SettingListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void SettingListModel::addColumn(const QString &heading)
{
    const int column = int(headings.size());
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
    return store.columnText(row, column).toString();
}

QStringView SettingListModel::displayText(int row, int column) const
{
    const QStringView shown = store.columnText(row, column);
    qsizetype length = qMin(shown.size(), displayLength);
    if (length < shown.size() && shown.at(length - 1).isHighSurrogate())
        --length;
    return shown.left(length);
}

void SettingListModel::setText(int row, int column, const QString &text)
{
    // Names never change, and a Boolean entry's column 1 stays empty.
    if (column != 1 || row < 0 || row >= store.count() || store.isBooleanEntry(row))
        return;
    store.setValue(row, text);
    const QModelIndex changed = index(row, 1);
    emit dataChanged(changed, changed, { Qt::DisplayRole });
}

void SettingListModel::setOn(int row, bool on)
{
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
        return displayText(row, index.column()).toString();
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
    const Qt::CaseSensitivity cs
        = flags.testFlag(Qt::MatchCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    int from = start.row();
    int to = store.count();
    for (int pass = 0; pass < (flags.testFlag(Qt::MatchWrap) ? 2 : 1); ++pass) {
        for (int row = qMax(from, 0); row < to && (hits == -1 || found.size() < hits); ++row) {
            if (displayText(row, column).startsWith(text, cs))
                found.append(index(row, column));
        }
        from = 0;
        to = qMin(start.row(), store.count());
    }
    return found;
}

QVariant SettingListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < headings.size())
        return headings.at(section);
    return QVariant();
}
