#pragma once

#include <QFile>
#include <QTreeWidgetItem>

class DirectoryView;
class QPixmap;

// A directory in the tree. Its entries are listed the first time it is opened
// and never again once that listing found something to show. Entry names are
// decoded with FileNameCodec, so that every name leads back to its file.
class FolderItem : public QTreeWidgetItem
{
public:
    enum { Type = QTreeWidgetItem::UserType + 1 };

    FolderItem(FolderItem *parent, const QString &name);
    FolderItem(DirectoryView *view, const QString &name);
    ~FolderItem() override;

    void setIcon(const QPixmap *icon);
    // FileNameCodec text, like the names: FileNameCodec::encode() gives the bytes.
    QString folderPath() const;
    QString text(int column) const;
    const QPixmap *pixmap(int column) const;

    // Every expand and collapse of the item, by the user or by code, ends up here.
    void setOpen(bool open);
    void setup();

    QVariant data(int column, int role) const override;

private:
    // A child not yet inserted under its parent, so a folder's entries go in at once.
    FolderItem(FolderItem *parent, const QString &name, const QString &parentPath);

    QList<QTreeWidgetItem *> listEntries();
    void setExpandedInView(bool open);

    QFile file;
    FolderItem *parentFolder;
    bool readable;
    bool dirsOnly;
    const QPixmap *icon = nullptr;
};
