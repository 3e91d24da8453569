#pragma once

#include <QTreeView>

class DirectoryModel;
class FolderItem;
class QTimer;

// The tree of the path picker: folders listed as they are opened and, in a
// folders-only view, the folder the user double-clicks or presses return on.
class DirectoryView : public QTreeView
{
    Q_OBJECT
public:
    DirectoryView(QWidget *parent, const char *name, bool dirsOnly);
    ~DirectoryView() override;

    DirectoryModel *directoryModel() const { return treeModel; }
    void setColumnCount(int columns);
    void setHeaderLabels(const QStringList &labels);
    FolderItem *topLevelItem(int row) const;
    // The folder at index, or null for a leaf or no index.
    FolderItem *folderAt(const QModelIndex &index) const;

    // Expands or collapses an item in the view without going back into FolderItem::setOpen().
    void setItemExpanded(const QModelIndex &index, bool open);

    // The toolkit's automatic column width: the column is as wide as its widest shown
    // item, not the viewport, so long and deep names are never elided; the view
    // scrolls sideways to them.
    void setAutomaticColumnWidth();

    // Also brings the item's icon and name into view sideways, however deep it stands.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    const bool dirsOnly;

public slots:
    void setDir(const QString &path);

signals:
    // The path is FileNameCodec text, as FolderItem::folderPath() gives it.
    void folderSelected(const QString &path);

protected slots:
    void slotFolderSelected(const QModelIndex &index);
    void openFolder();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setItemOpen(const QModelIndex &index, bool open);
    void closeBelow(const QModelIndex &parent, bool skipFirst);

    DirectoryModel *treeModel;
    QTimer *autoOpenTimer;
    FolderItem *pendingItem = nullptr;
    bool syncingExpansion = false;
};
