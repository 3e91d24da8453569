#pragma once

#include <QTreeWidgetItem>

class QPixmap;

// A directory entry that is not browsed into: a file, a symbolic link or a special file.
class FileLeafItem : public QTreeWidgetItem
{
public:
    enum { Type = QTreeWidgetItem::UserType + 2 };

    // A null parent makes a detached item, for inserting many children at once.
    FileLeafItem(QTreeWidgetItem *parent, const QString &name, const QString &typeText);
    ~FileLeafItem() override;

    void setIcon(const QPixmap *icon);
    const QPixmap *pixmap(int column) const;

    QVariant data(int column, int role) const override;

private:
    // Kept here and answered by data(), as FolderItem does: a large folder is listed
    // without two QVariant round trips through setText() per entry.
    QString name;
    QString typeText;
    const QPixmap *icon = nullptr;
};
