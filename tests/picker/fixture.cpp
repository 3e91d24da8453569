#include "fixture.h"

QTreeWidgetItem *childNamed(QTreeWidgetItem *parent, const QString &name)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == name)
            return parent->child(i);
    }
    return nullptr;
}

QStringList listingOf(QTreeWidgetItem *item)
{
    QStringList rows;
    for (int i = 0; i < item->childCount(); ++i)
        rows << item->child(i)->text(0) + QLatin1Char('|') + item->child(i)->text(1);
    return rows;
}

FolderItem *asFolder(QTreeWidgetItem *item)
{
    return item && item->type() == FolderItem::Type ? static_cast<FolderItem *>(item) : nullptr;
}
