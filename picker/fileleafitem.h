#pragma once

#include "folderlisting.h"

#include <QString>
#include <QVariant>

class QPixmap;

// A directory entry that is not browsed into: a file, a symbolic link or a special file.
// It is a row of its folder's listing with no object in the tree; this is what such a row
// shows, made when the view asks.
class FileLeafItem
{
public:
    FileLeafItem(const QString &name, const QString &typeText);

    // The type text of an entry of that kind: "File", "Symbolic Link" or "Special".
    static QString typeText(EntryKind kind);

    void setIcon(const QPixmap *icon);
    const QPixmap *pixmap(int column) const;
    QString text(int column) const;

    QVariant data(int column, int role) const;

private:
    QString name;
    QString type;
    const QPixmap *icon = nullptr;
};
