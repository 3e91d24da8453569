/*
 * Drives a DirectoryView through its public calls and through simulated mouse and key events, then
 * reads back the current index, the expanded state, the icons and the signals. Tests that need a
 * view build their own Fixture, so no state passes from one test or data row to the next. Those
 * that send mouse events call show() first, because the clicks are aimed at item rectangles.
 */
#include "directoryview.h"
#include "fixture.h"
#include "foldericons.h"
#include "folderitem.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A double-click arrives after the press and release of its first click.
void doubleClickItem(QTreeView *view, const QModelIndex &item)
{
    // visualRect() is in viewport coordinates, so both events go to the viewport and not to the
    // view. The rectangle is empty for an item under a closed parent, so its parents must be open.
    const QPoint centre = view->visualRect(item).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
}

} // namespace

// The directory view: setting its folder, choosing a folder, expanding by hand, and what it
// does with mouse presses, timers and drops.
class TestDirectoryView : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared and calls a slot once for each row of the
    // function with the same name plus _data.
    void setDir_data();
    void setDir();
    void setDirClosesPreviousPath();
    void folderSelected_data();
    void folderSelected();
    void userExpand_data();
    void userExpand();
    void pressPassedOnReleaseSwallowed();
    void metaObject();
    void inertTimerAndDrops();
};

// The open items are listed depth first, parents before children, to match the order in which
// setDir() walks the tree.
void TestDirectoryView::setDir_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expectedCurrent");
    QTest::addColumn<QStringList>("expectedOpen");
    QTest::newRow("root") << "/"
                          << "" << QStringList();
    QTest::newRow("empty") << ""
                           << "" << QStringList();
    QTest::newRow("full path") << "Alpha/inner"
                               << "Alpha/inner" << QStringList { "Alpha", "Alpha/inner" };
    // Empty parts between slashes are skipped, so this has to end exactly like the plain
    // "Alpha/inner".
    QTest::newRow("extra slashes") << "/Alpha//inner/"
                                   << "Alpha/inner" << QStringList { "Alpha", "Alpha/inner" };
    // Alpha matches and is opened. The second part matches nothing, so the current item stays
    // where setDir() put it beforehand.
    QTest::newRow("missing second") << "Alpha/nothing"
                                    << "notes.txt" << QStringList { "Alpha" };
    // Names are matched with case: "alpha" does not find "Alpha", so nothing is opened and the
    // current item does not move.
    QTest::newRow("case differs") << "alpha/inner"
                                  << "notes.txt" << QStringList();
    // beta is a sibling of Alpha, not a child. The row holds the view to searching on past Alpha's
    // children for the second part.
    QTest::newRow("match further down") << "Alpha/beta"
                                        << "beta" << QStringList { "Alpha", "beta" };
}

void TestDirectoryView::setDir()
{
    QFETCH(QString, path);
    QFETCH(QString, expectedCurrent);
    QFETCH(QStringList, expectedOpen);
    Fixture fx(false);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    // Starting from a known item that no row asks for makes "not moved" different from "moved to
    // the top item".
    fx.view->setCurrentIndex(fx.item("notes.txt"));

    fx.view->setDir(path);
    // Checked first, so that a row expecting an empty path cannot pass with no current item at
    // all.
    QVERIFY(fx.view->currentIndex().isValid());
    QCOMPARE(fx.relativePath(fx.view->currentIndex()), expectedCurrent);
    // Every item, depth first, whether its parent is open or not.
    QStringList open;
    // A std::function and not auto, because the lambda has to call itself by name.
    const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < fx.view->model()->rowCount(parent); ++row) {
            const QModelIndex item = fx.view->model()->index(row, 0, parent);
            // The top item is left out of the list, as the rows do not name it. Its state is
            // checked on its own at the end.
            if (fx.view->isExpanded(item) && item != fx.top->index())
                open << fx.relativePath(item);
            walk(item);
        }
    };
    walk(QModelIndex());
    QCOMPARE(open, expectedOpen);
    QVERIFY(fx.top->isExpanded());
}

void TestDirectoryView::setDirClosesPreviousPath()
{
    Fixture fx(false);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    fx.view->setDir(QStringLiteral("Alpha/inner"));
    // Both pointers are used again after the second setDir(), so this test relies on closing a
    // folder without deleting its item.
    FolderItem *alpha = asFolder(fx.item("Alpha"));
    FolderItem *inner = asFolder(fx.item("Alpha/inner"));
    QVERIFY(inner && inner->isExpanded());

    // A leaf opened meanwhile is closed as well.
    const QModelIndex leaf = fx.item("notes.txt");
    QVERIFY(leaf.isValid());
    fx.view->setExpanded(leaf, true);
    QVERIFY(fx.view->isExpanded(leaf));

    fx.view->setDir(QStringLiteral("beta"));
    QVERIFY(!fx.view->isExpanded(leaf));
    QVERIFY(!alpha->isExpanded());
    QVERIFY(!inner->isExpanded());
    // The icon has to follow the expanded state, also when the view closes the folder and not the
    // user.
    QCOMPARE(alpha->pixmap(0), closedFolderIcon);
    QCOMPARE(inner->pixmap(0), closedFolderIcon);
    QCOMPARE(fx.view->currentIndex(), fx.item("beta"));
    QVERIFY(fx.view->isExpanded(fx.item("beta")));
    // The top item is a parent of the old path and the new one, so it must survive the closing.
    QVERIFY(fx.top->isExpanded());
    QCOMPARE(fx.top->pixmap(0), openFolderIcon);
}

// The signal is expected only when the view shows folders alone; with files shown, neither a
// double-click nor Return may emit it.
void TestDirectoryView::folderSelected_data()
{
    QTest::addColumn<bool>("dirsOnly");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("emits");
    QTest::newRow("folders, double-click top") << true << true << "" << true;
    QTest::newRow("folders, double-click child") << true << true << "Alpha" << true;
    QTest::newRow("folders, return on top") << true << false << "" << true;
    QTest::newRow("folders, return on child") << true << false << "Alpha" << true;
    // A null target stands for no current item. It differs from the empty string in the rows for
    // the top item, which is looked up like any other path.
    QTest::newRow("folders, return on nothing") << true << false << QString() << false;
    QTest::newRow("files, double-click top") << false << true << "" << false;
    QTest::newRow("files, double-click folder") << false << true << "Alpha" << false;
    QTest::newRow("files, return on folder") << false << false << "Alpha" << false;
    QTest::newRow("files, return on file") << false << false << "notes.txt" << false;
}

void TestDirectoryView::folderSelected()
{
    QFETCH(bool, dirsOnly);
    QFETCH(bool, doubleClick);
    QFETCH(QString, target);
    QFETCH(bool, emits);
    Fixture fx(dirsOnly);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    QVERIFY(fx.show());
    const QModelIndex item = target.isNull() ? QModelIndex() : fx.item(target);
    QVERIFY(target.isNull() || item.isValid());
    // For a null target this passes an invalid index, which asks for no current item.
    fx.view->setCurrentIndex(item);

    // Created after the setup, so that only signals caused by the click or key are counted.
    QSignalSpy spy(fx.view.get(), &DirectoryView::folderSelected);
    if (doubleClick) {
        doubleClickItem(fx.view.get(), item);
    } else {
        QTest::keyClick(fx.view.get(), Qt::Key_Return);
    }
    QCOMPARE(spy.count(), emits ? 1 : 0);
    // The item is treated as a folder only in rows that emit; notes.txt is never passed to
    // asFolder() here.
    if (emits)
        QCOMPARE(spy.at(0).at(0).toString(), asFolder(item)->folderPath());
}

void TestDirectoryView::userExpand_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("branch indicator") << "click";
    QTest::newRow("arrow keys") << "arrows";
    QTest::newRow("plus and minus") << "plus";
    QTest::newRow("double-click") << "double-click";
}

void TestDirectoryView::userExpand()
{
    QFETCH(QString, how);
    Fixture fx(false);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    QVERIFY(fx.show());
    FolderItem *alpha = asFolder(fx.item("Alpha"));
    fx.view->setCurrentIndex(alpha->index());
    // No children yet: the folder is read when it is first expanded, which the listing below
    // confirms.
    QCOMPARE(alpha->childCount(), 0);

    // Only the key variants use the argument. The mouse variants flip the current state, so the
    // calls must alternate between open and close.
    auto toggle = [&](bool open) {
        const QRect rect = fx.view->visualRect(alpha->index());
        if (how == QLatin1String("click")) {
            // The branch indicator lies in the indentation just left of the item. With an
            // indentation of 20 and a left edge at 40, the click lands at x = 30.
            const QPoint branch(rect.left() - fx.view->indentation() / 2, rect.center().y());
            QTest::mouseClick(fx.view->viewport(), Qt::LeftButton, {}, branch);
        } else if (how == QLatin1String("arrows")) {
            QTest::keyClick(fx.view.get(), open ? Qt::Key_Right : Qt::Key_Left);
        } else if (how == QLatin1String("plus")) {
            QTest::keyClick(fx.view.get(), open ? Qt::Key_Plus : Qt::Key_Minus);
        } else {
            doubleClickItem(fx.view.get(), alpha->index());
        }
    };

    toggle(true);
    QVERIFY(alpha->isExpanded());
    QCOMPARE(listingOf(alpha->index()), QStringList({ "a.txt|File", "inner|Directory" }));
    QCOMPARE(alpha->pixmap(0), openFolderIcon);

    toggle(false);
    QVERIFY(!alpha->isExpanded());
    QCOMPARE(alpha->pixmap(0), closedFolderIcon);
    // Closing hides the children but keeps them, so the count stays at the two entries read
    // before.
    QCOMPARE(alpha->childCount(), 2);
}

void TestDirectoryView::pressPassedOnReleaseSwallowed()
{
    Fixture fx(false);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    QVERIFY(fx.show());
    QSignalSpy pressed(fx.view.get(), &QTreeView::pressed);
    QSignalSpy clicked(fx.view.get(), &QTreeView::clicked);
    const QModelIndex notes = fx.item("notes.txt");
    QTest::mouseClick(fx.view->viewport(), Qt::LeftButton, {}, fx.view->visualRect(notes).center());
    QCOMPARE(fx.view->currentIndex(), notes);
    // QAbstractItemView emits pressed() on the press and clicked() on the release. One of the
    // first and none of the second shows that the press reached the base class and the release did
    // not.
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(clicked.count(), 0);
}

void TestDirectoryView::metaObject()
{
    const QMetaObject &meta = DirectoryView::staticMetaObject;
    QCOMPARE(meta.className(), "DirectoryView");
    QCOMPARE(meta.superClass()->className(), "QTreeView");
    // Gives -1 for an unknown signature, which equals no access value, so a renamed or removed
    // method fails the comparison. Signatures must be in normalized form, without const or
    // references.
    const auto access = [&](const char *signature) {
        const int index = meta.indexOfMethod(signature);
        return index < 0 ? -1 : int(meta.method(index).access());
    };
    QCOMPARE(access("setDir(QString)"), int(QMetaMethod::Public));
    QCOMPARE(access("slotFolderSelected(QModelIndex)"), int(QMetaMethod::Protected));
    QCOMPARE(access("openFolder()"), int(QMetaMethod::Protected));
    // An index below methodOffset() would belong to a base class, and -1 means not found, so the
    // check proves that DirectoryView itself declares the signal.
    const int signal = meta.indexOfSignal("folderSelected(QString)");
    QVERIFY(signal >= meta.methodOffset());
}

void TestDirectoryView::inertTimerAndDrops()
{
    Fixture fx(true);
    QVERIFY(fx.created);
    QVERIFY(fx.view->acceptDrops());
    QVERIFY(fx.view->viewport()->acceptDrops());
    // Direct children only, so timers owned by the viewport or other nested objects do not affect
    // the count.
    const QList<QTimer *> timers
        = fx.view->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(timers.size(), 1);
    QVERIFY(!timers.first()->isActive());
    // Calling by name goes through the meta-object, which is how the test reaches a protected
    // method. The call must succeed and yet leave the unopened top item unread and closed.
    QVERIFY(QMetaObject::invokeMethod(fx.view.get(), "openFolder"));
    QCOMPARE(fx.top->childCount(), 0);
    QVERIFY(!fx.top->isExpanded());
}

// The test class is declared in a source file, so the moc output has to be included after it.
QTEST_MAIN(TestDirectoryView)
#include "tst_directoryview.moc"
