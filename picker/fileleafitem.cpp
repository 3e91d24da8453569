/*
 * Answers for one leaf row by column: the name and icon at 0, the type text at 1.
 */
#include "fileleafitem.h"

#include "foldericons.h"

FileLeafItem::FileLeafItem(const QString &name, const QString &typeText)
    : name(name)
    , type(typeText)
{
}

QString FileLeafItem::typeText(EntryKind kind)
{
    switch (kind) {
    case EntryKind::File:
        return QStringLiteral("File");
    case EntryKind::SymLink:
        return QStringLiteral("Symbolic Link");
    // Every kind but File and SymLink ends here, so one added to EntryKind reads as Special until
    // it has its own case.
    default:
        return QStringLiteral("Special");
    }
}

void FileLeafItem::setIcon(const QPixmap *icon)
{
    // Only the pointer is kept, so the pixmap must outlive this item's use of it.
    this->icon = icon;
}

const QPixmap *FileLeafItem::pixmap(int column) const
{
    return column == 0 ? icon : nullptr;
}

QString FileLeafItem::text(int column) const
{
    if (column == 0)
        return name;
    return column == 1 ? type : QString();
}

QVariant FileLeafItem::data(int column, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        // Past column 1 the view gets an invalid QVariant, not the empty string text() returns.
        return column == 0 || column == 1 ? QVariant(text(column)) : QVariant();
    case Qt::DecorationRole:
        return iconData(pixmap(column));
    case Qt::AccessibleDescriptionRole:
        // The picker shows the name alone; a screen reader also hears what kind of entry it is.
        return column == 0 ? QVariant(type) : QVariant();
    default:
        return QVariant();
    }
}
