/*
 * Serves a tree of folders and leaf entries to the view, with rows looked up by position. An index
 * holds its row and a pointer to the parent folder; folderAt() finds the folder at that row, and
 * data() turns to leafAt() when there is none. parent() goes the other way, making the parent's
 * own index from the pointer. Rows are announced through the begin and end calls, so that the
 * view's count and rowCount() stay in step.
 */
#include "directorymodel.h"

#include "directoryview.h"
#include "fileleafitem.h"
#include "foldericons.h"
#include "folderitem.h"

DirectoryModel::DirectoryModel(DirectoryView *view)
    : QAbstractItemModel(view)
    , directoryView(view)
{
}

DirectoryModel::~DirectoryModel() = default;

void DirectoryModel::setColumnCount(int count)
{
    // A reset makes the view forget its expansion and selection, so an unchanged count must not
    // cause one.
    if (count == columns || count < 0)
        return;
    beginResetModel();
    columns = count;
    endResetModel();
}

void DirectoryModel::setHeaderLabels(const QStringList &texts)
{
    // Labels can widen the model but never narrow it: three labels on one column make three
    // columns, one label on three leaves three.
    if (texts.size() > columns)
        setColumnCount(int(texts.size()));
    labels = texts;
    emit headerDataChanged(Qt::Horizontal, 0, columns - 1);
}

FolderItem *DirectoryModel::topLevelItem(int row) const
{
    return row >= 0 && row < topLevelItemCount() ? topLevel[size_t(row)].get() : nullptr;
}

QModelIndex DirectoryModel::indexOf(const FolderItem *item, int column) const
{
    if (!item)
        return {};
    // The pointer is the item's parent, not the item, to match what index() makes for the same
    // row.
    return createIndex(item->row(), column, item->parent());
}

FolderItem *DirectoryModel::parentFolder(const QModelIndex &index)
{
    return static_cast<FolderItem *>(index.internalPointer());
}

FolderItem *DirectoryModel::folderAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    const FolderItem *parent = parentFolder(index);
    // The top-level row is used without a bounds check, so the index must come from index() or
    // indexOf() and still be current.
    return parent ? parent->children().folder(index.row()) : topLevel[size_t(index.row())].get();
}

FileLeafItem DirectoryModel::leafAt(const QModelIndex &index) const
{
    // The parent is used unchecked: top-level rows are FolderItems, and data() comes here only
    // after folderAt() found no folder.
    const FolderListing &rows = parentFolder(index)->children();
    FileLeafItem leaf(rows.name(index.row()), FileLeafItem::typeText(rows.kind(index.row())));
    leaf.setIcon(leafIcon);
    return leaf;
}

void DirectoryModel::addTopLevelItem(FolderItem *item)
{
    const int row = topLevelItemCount();
    beginInsertRows({}, row, row);
    // The model takes ownership here, so the caller must not delete the item.
    topLevel.emplace_back(item);
    endInsertRows();
}

void DirectoryModel::beginAddRows(const FolderItem *folder, int first, int last)
{
    // The folder's childCount() must grow between this call and endAddRows(); first and last are
    // the new rows' numbers once added.
    beginInsertRows(indexOf(folder), first, last);
}

void DirectoryModel::endAddRows()
{
    endInsertRows();
}

void DirectoryModel::itemChanged(const FolderItem *item)
{
    const QModelIndex changed = indexOf(item);
    emit dataChanged(changed, changed.siblingAtColumn(columns - 1));
}

QModelIndex DirectoryModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columns)
        return {};
    if (!parent.isValid())
        return row < topLevelItemCount() ? createIndex(row, column, nullptr) : QModelIndex();
    FolderItem *folder = folderAt(parent);
    // Children hang from column 0 alone; rowCount() and hasChildren() keep the same rule, and all
    // three must agree.
    if (!folder || row >= folder->childCount() || parent.column() != 0)
        return {};
    return createIndex(row, column, folder);
}

QModelIndex DirectoryModel::parent(const QModelIndex &child) const
{
    // The result is in column 0 whatever the child's column; a top-level child has a null pointer,
    // which indexOf() turns into an invalid index.
    return child.isValid() ? indexOf(parentFolder(child)) : QModelIndex();
}

int DirectoryModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return topLevelItemCount();
    if (parent.column() != 0)
        return 0;
    const FolderItem *folder = folderAt(parent);
    return folder ? int(folder->childCount()) : 0;
}

int DirectoryModel::columnCount(const QModelIndex &) const
{
    return columns;
}

// A folder shows its expand control before it is listed, until an opening finds it
// unreadable; a leaf never does.
bool DirectoryModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return !topLevel.empty();
    if (parent.column() != 0)
        return false;
    const FolderItem *folder = folderAt(parent);
    return folder && folder->isExpandable();
}

QVariant DirectoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (const FolderItem *folder = folderAt(index))
        return folder->data(index.column(), role);
    // Only what a leaf row shows is made for it: its name is decoded for the name alone.
    switch (role) {
    case Qt::DisplayRole:
    case Qt::DecorationRole:
    case Qt::AccessibleDescriptionRole:
        return leafAt(index).data(index.column(), role);
    default:
        return {};
    }
}

// The flags a tree item has by default.
Qt::ItemFlags DirectoryModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled
        | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QVariant DirectoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= columns)
        return {};
    // An unlabelled column is named by its number, as a tree widget's header does.
    return section < labels.size() ? labels.at(section) : QString::number(section + 1);
}
