#pragma once

#include "directorymodel.h"
#include "directoryview.h"
#include "fileleafitem.h"
#include "folderitem.h"
#include "pathpicker.h"
#include "sampletree.h"

#include <QFileInfo>
#include <QModelIndex>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// An item's column text, as the view shows it.
QString textOf(const QModelIndex &item, int column);

// The child of parent shown as name, or no index.
QModelIndex childNamed(const QModelIndex &parent, const QString &name);

// The children of item as "name|column-1 text".
QStringList listingOf(const QModelIndex &item);

// The item as a folder, or null when it is none.
FolderItem *asFolder(const QModelIndex &item);

// The icon an item shows, folder or leaf.
const QPixmap *iconOf(const QModelIndex &item);

// A view over a fresh sample tree whose top-level item is named after the tree's path.
struct Fixture
{
    explicit Fixture(bool dirsOnly)
        : root(QFileInfo(dir.path()).canonicalFilePath())
        , created(dir.isValid() && SampleTree::create(root))
        , view(std::make_unique<DirectoryView>(nullptr, nullptr, dirsOnly))
        , top(new FolderItem(view.get(), root + QLatin1Char('/')))
    {
        view->setColumnCount(2);
        view->resize(400, 600);
    }
    ~Fixture() { SampleTree::removeUndecodable(root); }

    // The item at a path relative to the root, walking only items that exist.
    QModelIndex item(const QString &relative) const
    {
        QModelIndex item = top->index();
        const QStringList names = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString &name : names) {
            item = item.isValid() ? childNamed(item, name) : QModelIndex();
        }
        return item;
    }

    QString relativePath(const QModelIndex &item) const
    {
        return itemPath(item).mid(root.size() + 1);
    }

    bool show()
    {
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    QTemporaryDir dir;
    QString root;
    bool created;
    std::unique_ptr<DirectoryView> view;
    FolderItem *top;
};
