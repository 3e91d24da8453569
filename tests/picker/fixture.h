#pragma once

#include "directoryview.h"
#include "folderitem.h"
#include "pathpicker.h"
#include "sampletree.h"

#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The child of parent shown as name, or null.
QTreeWidgetItem *childNamed(QTreeWidgetItem *parent, const QString &name);

// The children of item as "name|column-1 text".
QStringList listingOf(QTreeWidgetItem *item);

// The item as a folder, or null when it is none.
FolderItem *asFolder(QTreeWidgetItem *item);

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
    QTreeWidgetItem *item(const QString &relative) const
    {
        QTreeWidgetItem *item = top;
        const QStringList names = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString &name : names) {
            item = item ? childNamed(item, name) : nullptr;
        }
        return item;
    }

    QString relativePath(QTreeWidgetItem *item) const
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
