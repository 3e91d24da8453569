#pragma once

#include "folderlisting.h"

#include <QFile>
#include <QModelIndex>

class DirectoryModel;
class DirectoryView;
class QPixmap;

// A directory in the tree. Its entries are listed the first time it is opened and never
// again once that listing found something to show; they are rows of its FolderListing,
// and only its subfolders are FolderItems. Entry names are decoded with FileNameCodec, so
// that every name leads back to its file.
class FolderItem
{
public:
    // A folder appended below parent by hand, as the last of its rows.
    FolderItem(FolderItem *parent, const QString &name);
    // A top-level item of the view, owned by its model.
    FolderItem(DirectoryView *view, const QString &name);
    ~FolderItem();
    // A leaf appended by hand as the last of its rows, as the constructor above appends a folder.
    void addLeaf(const QString &name, EntryKind kind);

    void setIcon(const QPixmap *icon);
    // FileNameCodec text, like the names: FileNameCodec::encode() gives the bytes.
    QString folderPath() const;
    QString text(int column) const;
    const QPixmap *pixmap(int column) const;

    // Every expand and collapse of the item, by the user or by code, ends up here.
    void setOpen(bool open);
    void setup();

    QVariant data(int column, int role) const;

    FolderItem *parent() const { return parentFolder; }
    // Its rows, listed or appended; empty until then.
    const FolderListing &children() const { return listing; }
    qsizetype childCount() const { return listing.size(); }
    // Where it stands in its model: its row among its parent's rows.
    int row() const { return rowInParent; }
    DirectoryModel *model() const { return treeModel; }
    QModelIndex index() const;
    bool isExpanded() const;
    // Whether the view offers to expand it: until an opening finds it unreadable.
    bool isExpandable() const { return expandable; }

private:
    // A subfolder of a listing, at row of its parent's rows.
    FolderItem(FolderItem *parent, const QString &name, int row, bool readable);

    FolderListing listEntries();
    void setExpandedInView(bool open);

    QFile file;
    FolderItem *parentFolder;
    bool readable;
    bool dirsOnly;
    const QPixmap *icon = nullptr;
    DirectoryModel *treeModel;
    int rowInParent;
    bool expandable = true;
    FolderListing listing;
};
