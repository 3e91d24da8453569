/*
 * Looks up tree items through their model indexes and turns them into text, folders or icons for
 * the tests to compare. The functions that list or search children take the model from the index
 * they are given, so it must be valid.
 */
#include "fixture.h"

QString textOf(const QModelIndex &item, int column)
{
    return item.siblingAtColumn(column).data().toString();
}

QModelIndex childNamed(const QModelIndex &parent, const QString &name)
{
    // The search covers direct children already in the model; it opens no folder.
    const QAbstractItemModel *model = parent.model();
    for (int i = 0; i < model->rowCount(parent); ++i) {
        const QModelIndex child = model->index(i, 0, parent);
        if (textOf(child, 0) == name)
            return child;
    }
    return {};
}

QStringList listingOf(const QModelIndex &item)
{
    QStringList rows;
    const QAbstractItemModel *model = item.model();
    for (int i = 0; i < model->rowCount(item); ++i) {
        const QModelIndex child = model->index(i, 0, item);
        rows << textOf(child, 0) + QLatin1Char('|') + textOf(child, 1);
    }
    return rows;
}

FolderItem *asFolder(const QModelIndex &item)
{
    // An invalid index has no model, so the cast gives null and so does the function.
    const auto *model = dynamic_cast<const DirectoryModel *>(item.model());
    return model ? model->folderAt(item) : nullptr;
}

const QPixmap *iconOf(const QModelIndex &item)
{
    if (FolderItem *folder = asFolder(item))
        return folder->pixmap(0);
    return static_cast<const DirectoryModel *>(item.model())->leafAt(item).pixmap(0);
}
