#pragma once

#include <QAbstractItemModel>
#include <QStringList>

#include <memory>
#include <vector>

class DirectoryView;
class FileLeafItem;
class FolderItem;

// The directory tree as the view reads it. An index's internal pointer is the folder whose
// row it is (none at the top level), so that an entry needs no object of its own: a folder
// row answers through its FolderItem, any other row through a FileLeafItem made when asked.
class DirectoryModel : public QAbstractItemModel
{
public:
    explicit DirectoryModel(DirectoryView *view);
    ~DirectoryModel() override;

    DirectoryView *view() const { return directoryView; }
    void setColumnCount(int columns);
    void setHeaderLabels(const QStringList &labels);

    int topLevelItemCount() const { return int(topLevel.size()); }
    FolderItem *topLevelItem(int row) const;
    // The item's index in column 0, or in column.
    QModelIndex indexOf(const FolderItem *item, int column = 0) const;
    // The folder at index, or null for a leaf or no index.
    FolderItem *folderAt(const QModelIndex &index) const;
    // The folder whose row index is, null at the top level.
    static FolderItem *parentFolder(const QModelIndex &index);
    // What a leaf row shows; only for an index that holds no folder.
    FileLeafItem leafAt(const QModelIndex &index) const;

    // Called by the items as they change.
    void addTopLevelItem(FolderItem *item);
    void beginAddRows(const FolderItem *folder, int first, int last);
    void endAddRows();
    void itemChanged(const FolderItem *item);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    DirectoryView *directoryView;
    std::vector<std::unique_ptr<FolderItem>> topLevel;
    int columns = 1;
    QStringList labels;
};
