#include "fileleafitem.h"

#include "foldericons.h"

FileLeafItem::FileLeafItem(QTreeWidgetItem *parent, const QString &name, const QString &typeText)
    : QTreeWidgetItem(parent, Type)
    , name(name)
    , typeText(typeText)
{
}

FileLeafItem::~FileLeafItem() = default;

void FileLeafItem::setIcon(const QPixmap *icon)
{
    this->icon = icon;
    emitDataChanged();
}

const QPixmap *FileLeafItem::pixmap(int column) const
{
    return column == 0 ? icon : nullptr;
}

QVariant FileLeafItem::data(int column, int role) const
{
    if (role == Qt::DisplayRole && (column == 0 || column == 1))
        return column == 0 ? name : typeText;
    // The picker shows the name alone; a screen reader also hears what kind of entry it is.
    if (role == Qt::AccessibleDescriptionRole && column == 0)
        return typeText;
    if (role == Qt::DecorationRole)
        return iconData(pixmap(column));
    return QTreeWidgetItem::data(column, role);
}
