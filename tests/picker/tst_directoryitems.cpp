/*
 * Checks the items without user input, by building them directly or by opening folders of the
 * sample tree. The icon pointers are globals that are set once a view has been constructed, so
 * each test that reads them makes a view first. Children appear only after their folder is opened
 * or they are added by hand, which fixes the order of steps in the path tests.
 */
#include "directoryview.h"
#include "fileleafitem.h"
#include "fixture.h"
#include "foldericons.h"
#include "folderitem.h"
#include "pathpicker.h"

#include <QPixmap>
#include <QTest>

#include <unistd.h>

// The tree's items: their icons, the top-level item, and the path each item stands for.
class TestDirectoryItems : public QObject
{
    Q_OBJECT

private slots:
    void iconsCreatedOnce();
    void iconImages_data();
    void iconImages();
    void topLevelItem();
    void folderPaths();
    void itemPath_data();
    void itemPath();
};

void TestDirectoryItems::iconsCreatedOnce()
{
    // Whichever test made the first view, every later one shares its icons.
    DirectoryView first(nullptr, nullptr, false);
    // The pointers are copied before the second view exists; comparing addresses then shows that
    // it made no new icons, even though its folders-only setting differs.
    const QList<const QPixmap *> icons
        = { closedFolderIcon, openFolderIcon, lockedFolderIcon, leafIcon };
    QVERIFY(!icons.contains(nullptr));
    DirectoryView second(nullptr, nullptr, true);
    QCOMPARE(
        QList<const QPixmap *>({ closedFolderIcon, openFolderIcon, lockedFolderIcon, leafIcon }),
        icons);
}

void TestDirectoryItems::iconImages_data()
{
    // The rows copy the icon pointers, so a view has to exist before they are built. It is gone
    // when iconImages runs, so the icons must outlive it.
    DirectoryView view(nullptr, nullptr, false);
    QTest::addColumn<const QPixmap *>("icon");
    QTest::addColumn<QStringList>("palette");
    QTest::newRow("closed") << closedFolderIcon
                            << QStringList { "#000000", "#585858", "#c0c000", "#ffff00",
                                             "#ffffff", "#c0c0c0", "#a0a0a4", "#808080" };
    QTest::newRow("open") << openFolderIcon
                          << QStringList { "#000000", "#ffa858", "#808080", "#ffdca8", "#a0a0a4",
                                           "#303030", "#585858", "#c0c0c0", "#dcdcdc", "#ffffff" };
    QTest::newRow("locked") << lockedFolderIcon
                            << QStringList { "#000000", "#585858", "#ffa858", "#ffdca8", "#ffffff",
                                             "#c05800", "#c0c0c0", "#a0a0a4", "#808080" };
    QTest::newRow("leaf") << leafIcon
                          << QStringList { "#000000", "#ffffc0", "#ffffff", "#c0c000", "#404000" };
}

void TestDirectoryItems::iconImages()
{
    QFETCH(const QPixmap *, icon);
    QFETCH(QStringList, palette);
    QCOMPARE(icon->size(), QSize(16, 16));
    const QImage image = icon->toImage();
    int transparent = 0;
    QSet<QString> used;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The palette is an upper bound: a colour outside it fails, but not every listed one
            // has to occur. name() leaves out alpha, hence the separate check that a pixel is
            // either fully transparent or fully opaque.
            const QColor colour = image.pixelColor(x, y);
            if (colour.alpha() == 0) {
                ++transparent;
                continue;
            }
            QCOMPARE(colour.alpha(), 255);
            QVERIFY2(palette.contains(colour.name()), qPrintable(colour.name()));
            used.insert(colour.name());
        }
    }
    // Without these two a blank or nearly uniform picture would pass.
    QVERIFY(transparent > 0);
    QVERIFY(used.size() >= 4);
}

void TestDirectoryItems::topLevelItem()
{
    DirectoryView view(nullptr, nullptr, false);
    auto *root = new FolderItem(&view, QStringLiteral("/"));
    QCOMPARE(root->folderPath(), QStringLiteral("/"));
    QCOMPARE(root->text(0), QStringLiteral("/"));
    QCOMPARE(root->text(1), QStringLiteral("Directory"));
    QVERIFY(!root->pixmap(0));
    QVERIFY(!root->pixmap(1));
    // Nothing has been read yet, but the model must still report children, or the view would offer
    // no way to expand the folder.
    QCOMPARE(root->childCount(), 0);
    QVERIFY(view.model()->hasChildren(root->index()));

    Fixture fx(false);
    QVERIFY(fx.created);
    // A top-level item starts without an icon and gets one when first opened; closing it then
    // shows the closed folder, not the empty state it began with.
    QVERIFY(!fx.top->pixmap(0));
    fx.top->setOpen(true);
    QCOMPARE(fx.top->pixmap(0), openFolderIcon);
    QVERIFY(fx.top->isExpanded());
    fx.top->setOpen(false);
    QCOMPARE(fx.top->pixmap(0), closedFolderIcon);
    QVERIFY(!fx.top->isExpanded());
}

void TestDirectoryItems::folderPaths()
{
    Fixture fx(false);
    QVERIFY(fx.created);
    QCOMPARE(fx.top->folderPath(), fx.root + "/");
    // Fixture::item walks only items that exist, so each level has to be opened before the next
    // can be looked up.
    fx.top->setOpen(true);
    FolderItem *alpha = asFolder(fx.item("Alpha"));
    QVERIFY(alpha);
    QCOMPARE(alpha->text(0), QStringLiteral("Alpha"));
    QCOMPARE(alpha->folderPath(), fx.root + "/Alpha/");
    alpha->setOpen(true);
    FolderItem *inner = asFolder(fx.item("Alpha/inner"));
    QVERIFY(inner);
    QCOMPARE(inner->folderPath(), fx.root + "/Alpha/inner/");
}

void TestDirectoryItems::itemPath_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("expectedPath");
    QTest::addColumn<QString>("expectedFolderPath");
    // The depth is the position in the chain of items built by the test. The root's name is
    // already a slash, so its child must come out as "/home" and not "//home".
    QTest::newRow("root") << 0 << "/"
                          << "/";
    QTest::newRow("folder") << 1 << "/home"
                            << "/home/";
    QTest::newRow("subfolder") << 2 << "/home/user"
                               << "/home/user/";
    // A leaf is no folder, so its empty folder path is never compared.
    QTest::newRow("file") << 3 << "/home/user/notes.txt" << QString();
}

void TestDirectoryItems::itemPath()
{
    QFETCH(int, depth);
    QFETCH(QString, expectedPath);
    QFETCH(QString, expectedFolderPath);
    DirectoryView view(nullptr, nullptr, false);
    // The chain is made by hand and no folder is opened, so the result does not depend on what the
    // machine has under /home.
    auto *root = new FolderItem(&view, QStringLiteral("/"));
    auto *home = new FolderItem(root, QStringLiteral("home"));
    auto *user = new FolderItem(home, QStringLiteral("user"));
    user->addLeaf(QStringLiteral("notes.txt"), EntryKind::File);
    // The leaf is the only child of user, so it sits at row 0.
    const QModelIndex notes = view.model()->index(0, 0, user->index());
    QCOMPARE(user->parent(), home);
    const QList<QModelIndex> items = { root->index(), home->index(), user->index(), notes };
    // The leading :: is needed because the test method of the same name hides the function under
    // test.
    QCOMPARE(::itemPath(items.at(depth)), expectedPath);
    if (FolderItem *folder = asFolder(items.at(depth)))
        QCOMPARE(folder->folderPath(), expectedFolderPath);
}

QTEST_MAIN(TestDirectoryItems)
#include "tst_directoryitems.moc"
