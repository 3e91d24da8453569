#include "directoryview.h"
#include "fileleafitem.h"
#include "filenamecodec.h"
#include "foldericons.h"
#include "folderitem.h"
#include "pathpicker.h"
#include "sampletree.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QTreeWidgetItem *childNamed(QTreeWidgetItem *parent, const QString &name)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == name)
            return parent->child(i);
    }
    return nullptr;
}

QStringList listingOf(QTreeWidgetItem *item)
{
    QStringList rows;
    for (int i = 0; i < item->childCount(); ++i)
        rows << item->child(i)->text(0) + QLatin1Char('|') + item->child(i)->text(1);
    return rows;
}

// The names a folder lists, in the order of the listing, with files shown.
QStringList listedNames(const QString &path)
{
    DirectoryView view(nullptr, nullptr, false);
    auto *top = new FolderItem(&view, path + QLatin1Char('/'));
    top->setOpen(true);
    QStringList names;
    for (int i = 0; i < top->childCount(); ++i)
        names << top->child(i)->text(0);
    return names;
}

// A double-click arrives after the press and release of its first click.
void doubleClickItem(QTreeWidget *view, QTreeWidgetItem *item)
{
    const QPoint centre = view->visualItemRect(item).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
}

const QPixmap *iconOf(QTreeWidgetItem *item)
{
    if (item->type() == FolderItem::Type)
        return static_cast<FolderItem *>(item)->pixmap(0);
    return static_cast<FileLeafItem *>(item)->pixmap(0);
}

FolderItem *asFolder(QTreeWidgetItem *item)
{
    return item && item->type() == FolderItem::Type ? static_cast<FolderItem *>(item) : nullptr;
}

// Whether a path from the tree, turned back into bytes, is the entry at bytes.
bool namesSameFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray encoded = FileNameCodec::encode(path);
    if (encoded != bytes) {
        qWarning("%s is not %s", encoded.toHex(' ').constData(), bytes.toHex(' ').constData());
        return false;
    }
    struct stat ours;
    struct stat theirs;
    return lstat(encoded.constData(), &ours) == 0 && lstat(bytes.constData(), &theirs) == 0
        && ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino;
}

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

} // namespace

class TestDirectoryTree : public QObject
{
    Q_OBJECT
private slots:
    void iconsCreatedOnce();
    void iconImages_data();
    void iconImages();
    void topLevelItem();
    void folderPaths();
    void listing_data();
    void listing();
    void listingOrderMatchesQDir();
    void listingOrderBeyondAscii();
    void lazyListing();
    void linksInFoldersOnlyView();
    void linkLoopStaysLazy();
    void nonUtf8Names();
    void itemPath_data();
    void itemPath();
    void setDir_data();
    void setDir();
    void setDirClosesPreviousPath();
    void folderSelected_data();
    void folderSelected();
    void userExpand_data();
    void userExpand();
    void pressPassedOnReleaseSwallowed();
    void unreadableFolders();
    void metaObject();
    void inertTimerAndDrops();
};

void TestDirectoryTree::iconsCreatedOnce()
{
    // Whichever test made the first view, every later one shares its icons.
    DirectoryView first(nullptr, nullptr, false);
    const QList<const QPixmap *> icons
        = { closedFolderIcon, openFolderIcon, lockedFolderIcon, leafIcon };
    QVERIFY(!icons.contains(nullptr));
    DirectoryView second(nullptr, nullptr, true);
    QCOMPARE(
        QList<const QPixmap *>({ closedFolderIcon, openFolderIcon, lockedFolderIcon, leafIcon }),
        icons);
}

void TestDirectoryTree::iconImages_data()
{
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

void TestDirectoryTree::iconImages()
{
    QFETCH(const QPixmap *, icon);
    QFETCH(QStringList, palette);
    QCOMPARE(icon->size(), QSize(16, 16));
    const QImage image = icon->toImage();
    int transparent = 0;
    QSet<QString> used;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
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
    QVERIFY(transparent > 0);
    QVERIFY(used.size() >= 4);
}

void TestDirectoryTree::topLevelItem()
{
    DirectoryView view(nullptr, nullptr, false);
    auto *root = new FolderItem(&view, QStringLiteral("/"));
    QCOMPARE(root->folderPath(), QStringLiteral("/"));
    QCOMPARE(root->text(0), QStringLiteral("/"));
    QCOMPARE(root->text(1), QStringLiteral("Directory"));
    QVERIFY(!root->pixmap(0));
    QVERIFY(!root->pixmap(1));
    QCOMPARE(root->childCount(), 0);
    QCOMPARE(root->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

    Fixture fx(false);
    QVERIFY(fx.created);
    QVERIFY(!fx.top->pixmap(0));
    fx.top->setOpen(true);
    QCOMPARE(fx.top->pixmap(0), openFolderIcon);
    QVERIFY(fx.top->isExpanded());
    fx.top->setOpen(false);
    QCOMPARE(fx.top->pixmap(0), closedFolderIcon);
    QVERIFY(!fx.top->isExpanded());
}

void TestDirectoryTree::folderPaths()
{
    Fixture fx(false);
    QVERIFY(fx.created);
    QCOMPARE(fx.top->folderPath(), fx.root + "/");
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

void TestDirectoryTree::listing_data()
{
    QTest::addColumn<bool>("dirsOnly");
    QTest::newRow("files shown") << false;
    QTest::newRow("folders only") << true;
}

void TestDirectoryTree::listing()
{
    QFETCH(bool, dirsOnly);
    Fixture fx(dirsOnly);
    QVERIFY(fx.created);
    QCOMPARE(fx.top->childCount(), 0);
    fx.top->setOpen(true);
    QCOMPARE(listingOf(fx.top), SampleTree::listing(dirsOnly));

    for (int i = 0; i < fx.top->childCount(); ++i) {
        QTreeWidgetItem *child = fx.top->child(i);
        QVERIFY(!iconOf(child) || child->data(1, Qt::DecorationRole).isNull());
        if (child->text(1) == QLatin1String("Directory")) {
            QCOMPARE(child->type(), int(FolderItem::Type));
            QCOMPARE(iconOf(child), closedFolderIcon);
            QCOMPARE(child->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
            QCOMPARE(child->childCount(), 0);
        } else {
            QCOMPARE(child->type(), int(FileLeafItem::Type));
            QCOMPARE(iconOf(child), leafIcon);
            QVERIFY(!static_cast<FileLeafItem *>(child)->pixmap(1));
            QVERIFY(child->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator);
        }
    }
}

void TestDirectoryTree::listingOrderMatchesQDir()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList names = { "a",   "B",   "_under", "Zed",    QString::fromUtf8("ábc"),
                                "abd", "Ab1", "123",    "~tilde", "[br",
                                "c.D", "C-d", ".dot",   "Ωmega",  QString::fromUtf8("äpfel") };
    for (const QString &name : names) {
        QFile file(dir.path() + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QStringList ours = listedNames(dir.path());
    const QStringList qdir
        = QDir(dir.path())
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDir::Name | QDir::IgnoreCase);
    QCOMPARE(ours, qdir);
}

// Names QDir cannot stand for: bytes that are not UTF-8, characters beyond the BMP
// (whose surrogates sort below U+E000..U+FFFF by code unit), folds outside ASCII and
// names equal but for case or in their first sixteen bytes. The order is that of the
// case-folded names by UTF-16 code unit, ties by the exact name.
void TestDirectoryTree::listingOrderBeyondAscii()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<QByteArray> names = { "Same",
                                      "same",
                                      "SAME",
                                      "\xef\xbc\xa1"
                                      "wide",
                                      "\xf0\x9d\x94\xb8"
                                      "double",
                                      "\xe2\x84\xaa"
                                      "elvin",
                                      "kelvin",
                                      "Kz",
                                      "stra\xc3\x9f"
                                      "e",
                                      "STRASSE",
                                      "bad\xff",
                                      "bad\x80",
                                      "Bad",
                                      "\xc3\x84rger",
                                      "\xc4\x80"
                                      "x",
                                      "\xc3\xa4rger",
                                      "z" };
    // Long names alike in their first sixteen bytes, folded or not.
    const QByteArray umlauts = QByteArray("\xc3\xa4").repeated(8);
    const QList<QByteArray> longNames
        = { "sixteen_bytes_ab",  "Sixteen_Bytes_AB",  "sixteen_bytes_abC",
            "SIXTEEN_BYTES_ABd", "sixteen_bytes_abz", "sixteen_bytes_abaa",
            umlauts + "b",       umlauts + "aa",      "\xc3\x84" + umlauts.mid(2) };
    for (const QByteArray &name : names + longNames) {
        const int fd = open((QFile::encodeName(dir.path()) + '/' + name).constData(),
                            O_CREAT | O_WRONLY, 0644);
        QVERIFY2(fd >= 0, name.constData());
        close(fd);
    }
    const QStringList ours = listedNames(dir.path());
    QStringList expected;
    for (const QByteArray &name : names + longNames)
        expected << FileNameCodec::decode(name);
    std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
        const int byFold = a.toCaseFolded().compare(b.toCaseFolded());
        return byFold != 0 ? byFold < 0 : a.compare(b) < 0;
    });
    QCOMPARE(ours, expected);
}

void TestDirectoryTree::lazyListing()
{
    Fixture fx(false);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    const QStringList first = listingOf(fx.top);
    QCOMPARE(fx.item("Alpha")->childCount(), 0);

    // A listed folder is never read again.
    QFile later(fx.root + "/later.txt");
    QVERIFY(later.open(QIODevice::WriteOnly));
    fx.top->setOpen(false);
    fx.top->setOpen(true);
    QCOMPARE(listingOf(fx.top), first);

    // An empty one is, at each opening, until it shows something.
    FolderItem *empty = asFolder(fx.item("empty"));
    empty->setOpen(true);
    QCOMPARE(empty->childCount(), 0);
    QCOMPARE(empty->pixmap(0), openFolderIcon);
    QFile fresh(fx.root + "/empty/new.txt");
    QVERIFY(fresh.open(QIODevice::WriteOnly));
    empty->setOpen(false);
    QCOMPARE(empty->pixmap(0), closedFolderIcon);
    empty->setOpen(true);
    QCOMPARE(listingOf(empty), QStringList { "new.txt|File" });
}

void TestDirectoryTree::linksInFoldersOnlyView()
{
    Fixture fx(true);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    FolderItem *link = asFolder(fx.item("linkdir"));
    QVERIFY(link);
    link->setOpen(true);
    QCOMPARE(listingOf(link), QStringList { "inner|Directory" });
    QCOMPARE(link->folderPath(), fx.root + "/linkdir/");
}

void TestDirectoryTree::linkLoopStaysLazy()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(symlink(".", QFile::encodeName(dir.path() + "/loop").constData()) == 0);
    DirectoryView view(nullptr, nullptr, true);
    auto *top = new FolderItem(&view, dir.path() + QLatin1Char('/'));
    view.resize(300, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    top->setOpen(true);
    FolderItem *loop = asFolder(top->child(0));
    QVERIFY(loop);
    loop->setOpen(true);
    QTreeWidgetItem *again = childNamed(loop, QStringLiteral("loop"));
    QVERIFY(again);
    QCOMPARE(again->childCount(), 0);

    // Expanding everything below would follow the loop without end.
    view.setCurrentItem(top);
    QTest::keyClick(&view, Qt::Key_Asterisk);
    QCOMPARE(again->childCount(), 0);
    QVERIFY(!again->isExpanded());
}

void TestDirectoryTree::nonUtf8Names()
{
    Fixture fx(false);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    const QByteArray root = QFile::encodeName(fx.root) + '/';

    QTreeWidgetItem *bad = fx.item(QStringView(u"bad\xdcff.txt").toString());
    QVERIFY(bad);
    QCOMPARE(bad->text(1), QStringLiteral("File"));
    QVERIFY(namesSameFile(::itemPath(bad), root + SampleTree::badName));

    // A folder so named is readable, opens and lists what it holds.
    FolderItem *folder = asFolder(fx.item(QStringView(u"dir\xdcff\xdcfe").toString()));
    QVERIFY(folder);
    QCOMPARE(folder->text(1), QStringLiteral("Directory"));
    QCOMPARE(folder->pixmap(0), closedFolderIcon);
    QCOMPARE(FileNameCodec::encode(folder->folderPath()), root + SampleTree::badFolder + '/');
    QVERIFY(namesSameFile(::itemPath(folder), root + SampleTree::badFolder));
    folder->setOpen(true);
    QVERIFY(folder->isExpanded());
    QCOMPARE(listingOf(folder), QStringList { QStringView(u"caf\xdce9|File").toString() });
    QVERIFY(namesSameFile(::itemPath(folder->child(0)),
                          root + SampleTree::badFolder + '/' + SampleTree::badInner));
}

void TestDirectoryTree::itemPath_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("expectedPath");
    QTest::addColumn<QString>("expectedFolderPath");
    QTest::newRow("root") << 0 << "/"
                          << "/";
    QTest::newRow("folder") << 1 << "/home"
                            << "/home/";
    QTest::newRow("subfolder") << 2 << "/home/user"
                               << "/home/user/";
    QTest::newRow("file") << 3 << "/home/user/notes.txt" << QString();
}

void TestDirectoryTree::itemPath()
{
    QFETCH(int, depth);
    QFETCH(QString, expectedPath);
    QFETCH(QString, expectedFolderPath);
    DirectoryView view(nullptr, nullptr, false);
    auto *root = new FolderItem(&view, QStringLiteral("/"));
    auto *home = new FolderItem(root, QStringLiteral("home"));
    auto *user = new FolderItem(home, QStringLiteral("user"));
    auto *notes = new FileLeafItem(user, QStringLiteral("notes.txt"), QStringLiteral("File"));
    QCOMPARE(user->parent(), home);
    const QList<QTreeWidgetItem *> items = { root, home, user, notes };
    QCOMPARE(::itemPath(items.at(depth)), expectedPath);
    if (FolderItem *folder = asFolder(items.at(depth)))
        QCOMPARE(folder->folderPath(), expectedFolderPath);
}

void TestDirectoryTree::setDir_data()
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
    QTest::newRow("extra slashes") << "/Alpha//inner/"
                                   << "Alpha/inner" << QStringList { "Alpha", "Alpha/inner" };
    QTest::newRow("missing second") << "Alpha/nothing"
                                    << "notes.txt" << QStringList { "Alpha" };
    QTest::newRow("case differs") << "alpha/inner"
                                  << "notes.txt" << QStringList();
    QTest::newRow("match further down") << "Alpha/beta"
                                        << "beta" << QStringList { "Alpha", "beta" };
}

void TestDirectoryTree::setDir()
{
    QFETCH(QString, path);
    QFETCH(QString, expectedCurrent);
    QFETCH(QStringList, expectedOpen);
    Fixture fx(false);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    fx.view->setCurrentItem(fx.item("notes.txt"));

    fx.view->setDir(path);
    QVERIFY(fx.view->currentItem());
    QCOMPARE(fx.relativePath(fx.view->currentItem()), expectedCurrent);
    QStringList open;
    for (QTreeWidgetItemIterator it(fx.view.get()); *it; ++it) {
        if ((*it)->isExpanded() && *it != fx.top)
            open << fx.relativePath(*it);
    }
    QCOMPARE(open, expectedOpen);
    QVERIFY(fx.top->isExpanded());
}

void TestDirectoryTree::setDirClosesPreviousPath()
{
    Fixture fx(false);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    fx.view->setDir(QStringLiteral("Alpha/inner"));
    FolderItem *alpha = asFolder(fx.item("Alpha"));
    FolderItem *inner = asFolder(fx.item("Alpha/inner"));
    QVERIFY(inner && inner->isExpanded());

    // A leaf opened meanwhile is closed as well.
    QTreeWidgetItem *leaf = fx.item("notes.txt");
    QVERIFY(leaf);
    leaf->setExpanded(true);
    QVERIFY(leaf->isExpanded());

    fx.view->setDir(QStringLiteral("beta"));
    QVERIFY(!leaf->isExpanded());
    QVERIFY(!alpha->isExpanded());
    QVERIFY(!inner->isExpanded());
    QCOMPARE(alpha->pixmap(0), closedFolderIcon);
    QCOMPARE(inner->pixmap(0), closedFolderIcon);
    QCOMPARE(fx.view->currentItem(), fx.item("beta"));
    QVERIFY(fx.item("beta")->isExpanded());
    QVERIFY(fx.top->isExpanded());
    QCOMPARE(fx.top->pixmap(0), openFolderIcon);
}

void TestDirectoryTree::folderSelected_data()
{
    QTest::addColumn<bool>("dirsOnly");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("emits");
    QTest::newRow("folders, double-click top") << true << true << "" << true;
    QTest::newRow("folders, double-click child") << true << true << "Alpha" << true;
    QTest::newRow("folders, return on top") << true << false << "" << true;
    QTest::newRow("folders, return on child") << true << false << "Alpha" << true;
    QTest::newRow("folders, return on nothing") << true << false << QString() << false;
    QTest::newRow("files, double-click top") << false << true << "" << false;
    QTest::newRow("files, double-click folder") << false << true << "Alpha" << false;
    QTest::newRow("files, return on folder") << false << false << "Alpha" << false;
    QTest::newRow("files, return on file") << false << false << "notes.txt" << false;
}

void TestDirectoryTree::folderSelected()
{
    QFETCH(bool, dirsOnly);
    QFETCH(bool, doubleClick);
    QFETCH(QString, target);
    QFETCH(bool, emits);
    Fixture fx(dirsOnly);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    QVERIFY(fx.show());
    QTreeWidgetItem *item = target.isNull() ? nullptr : fx.item(target);
    QVERIFY(target.isNull() || item);
    fx.view->setCurrentItem(item);

    QSignalSpy spy(fx.view.get(), &DirectoryView::folderSelected);
    if (doubleClick) {
        doubleClickItem(fx.view.get(), item);
    } else {
        QTest::keyClick(fx.view.get(), Qt::Key_Return);
    }
    QCOMPARE(spy.count(), emits ? 1 : 0);
    if (emits)
        QCOMPARE(spy.at(0).at(0).toString(), asFolder(item)->folderPath());
}

void TestDirectoryTree::userExpand_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("branch indicator") << "click";
    QTest::newRow("arrow keys") << "arrows";
    QTest::newRow("plus and minus") << "plus";
    QTest::newRow("double-click") << "double-click";
}

void TestDirectoryTree::userExpand()
{
    QFETCH(QString, how);
    Fixture fx(false);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    QVERIFY(fx.show());
    FolderItem *alpha = asFolder(fx.item("Alpha"));
    fx.view->setCurrentItem(alpha);
    QCOMPARE(alpha->childCount(), 0);

    auto toggle = [&](bool open) {
        const QRect rect = fx.view->visualItemRect(alpha);
        if (how == QLatin1String("click")) {
            const QPoint branch(rect.left() - fx.view->indentation() / 2, rect.center().y());
            QTest::mouseClick(fx.view->viewport(), Qt::LeftButton, {}, branch);
        } else if (how == QLatin1String("arrows")) {
            QTest::keyClick(fx.view.get(), open ? Qt::Key_Right : Qt::Key_Left);
        } else if (how == QLatin1String("plus")) {
            QTest::keyClick(fx.view.get(), open ? Qt::Key_Plus : Qt::Key_Minus);
        } else {
            doubleClickItem(fx.view.get(), alpha);
        }
    };

    toggle(true);
    QVERIFY(alpha->isExpanded());
    QCOMPARE(listingOf(alpha), QStringList({ "a.txt|File", "inner|Directory" }));
    QCOMPARE(alpha->pixmap(0), openFolderIcon);

    toggle(false);
    QVERIFY(!alpha->isExpanded());
    QCOMPARE(alpha->pixmap(0), closedFolderIcon);
    QCOMPARE(alpha->childCount(), 2);
}

void TestDirectoryTree::pressPassedOnReleaseSwallowed()
{
    Fixture fx(false);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    QVERIFY(fx.show());
    QSignalSpy pressed(fx.view.get(), &QTreeWidget::itemPressed);
    QSignalSpy clicked(fx.view.get(), &QTreeWidget::itemClicked);
    QTreeWidgetItem *notes = fx.item("notes.txt");
    QTest::mouseClick(fx.view->viewport(), Qt::LeftButton, {},
                      fx.view->visualItemRect(notes).center());
    QCOMPARE(fx.view->currentItem(), notes);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(clicked.count(), 0);
}

void TestDirectoryTree::unreadableFolders()
{
    if (geteuid() == 0) {
        // Root reads any folder: run this case again as an unprivileged user.
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The leak checker's suppressions as a file that user can read: the checkout they
        // are in may be closed to other users (a clone in a mktemp -d folder).
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QTemporaryFile suppressions(QDir::tempPath() + QStringLiteral("/prefpad-lsan-XXXXXX"));
        const QString leakOptions = environment.value(QStringLiteral("LSAN_OPTIONS"));
        const QRegularExpressionMatch named
            = QRegularExpression(QStringLiteral("suppressions=([^:]+)")).match(leakOptions);
        if (named.hasMatch()) {
            QFile original(named.captured(1));
            QVERIFY(original.open(QIODevice::ReadOnly) && suppressions.open());
            QVERIFY(suppressions.write(original.readAll()) >= 0 && suppressions.flush());
            QVERIFY(suppressions.setPermissions(suppressions.permissions() | QFile::ReadOther));
            environment.insert(QStringLiteral("LSAN_OPTIONS"),
                               QString(leakOptions)
                                   .replace(named.capturedStart(1), named.capturedLength(1),
                                            suppressions.fileName()));
        }
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral("setpriv"),
                    { "--reuid=65534", "--regid=65534", "--clear-groups",
                      QCoreApplication::applicationFilePath(), "unreadableFolders" });
        if (!child.waitForStarted())
            QSKIP("setpriv cannot be started to drop root's privileges");
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        QVERIFY2(output.contains("PASS   : TestDirectoryTree::unreadableFolders()"),
                 output.constData());
        return;
    }

    Fixture fx(false);
    QVERIFY(fx.created);
    const QByteArray root = QFile::encodeName(fx.root);
    QVERIFY(mkdir((root + "/locked").constData(), 0) == 0);
    QVERIFY(mkdir((root + "/unlocked").constData(), 0755) == 0);
    QFile inside(fx.root + "/unlocked/file");
    QVERIFY(inside.open(QIODevice::WriteOnly));
    QVERIFY(chmod((root + "/unlocked").constData(), 0) == 0);
    QVERIFY(mkdir((root + "/later").constData(), 0755) == 0);
    // Tested on the name's bytes: only a folder that is locked shows as such.
    const QByteArray lockedBad = root + "/locked\xe9";
    QVERIFY(mkdir(lockedBad.constData(), 0) == 0);
    // Read permission without search permission: listable, but its files cannot be opened.
    QVERIFY(mkdir((root + "/listonly").constData(), 0755) == 0);
    QFile listed(fx.root + "/listonly/file");
    QVERIFY(listed.open(QIODevice::WriteOnly));
    listed.close();
    QVERIFY(chmod((root + "/listonly").constData(), 0644) == 0);
    fx.top->setOpen(true);
    QVERIFY(fx.show());

    const QStringList kinds = listingOf(fx.top);
    QVERIFY(kinds.contains(QStringView(u"locked\xdce9|Unreadable Directory").toString()));
    QVERIFY(kinds.contains(QStringView(u"dir\xdcff\xdcfe|Directory").toString()));
    QVERIFY(kinds.contains(QStringLiteral("listonly|Unreadable Directory")));
    FolderItem *listOnly = asFolder(fx.item("listonly"));
    QVERIFY(listOnly);
    QCOMPARE(listOnly->pixmap(0), lockedFolderIcon);
    listOnly->setOpen(true);
    QCOMPARE(listOnly->childCount(), 0);
    QVERIFY(!listOnly->isExpanded());

    // Unreadable from the start: locked, yet expandable until an opening fails.
    FolderItem *locked = asFolder(fx.item("locked"));
    QVERIFY(locked);
    QCOMPARE(locked->pixmap(0), lockedFolderIcon);
    QCOMPARE(locked->text(1), QStringLiteral("Unreadable Directory"));
    QCOMPARE(locked->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    locked->setOpen(true);
    QCOMPARE(locked->pixmap(0), openFolderIcon);
    QCOMPARE(locked->childCount(), 0);
    QVERIFY(!locked->isExpanded());
    QCOMPARE(locked->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
    locked->setOpen(false);
    QCOMPARE(locked->pixmap(0), closedFolderIcon);
    QCOMPARE(locked->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

    // The user's expand fails the same way.
    fx.view->setCurrentItem(locked);
    QTest::keyClick(fx.view.get(), Qt::Key_Plus);
    QVERIFY(!locked->isExpanded());
    QCOMPARE(locked->childCount(), 0);
    QCOMPARE(locked->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);

    // Readable again when opened: listed, still called unreadable.
    FolderItem *unlocked = asFolder(fx.item("unlocked"));
    QCOMPARE(unlocked->text(1), QStringLiteral("Unreadable Directory"));
    QVERIFY(chmod((root + "/unlocked").constData(), 0755) == 0);
    unlocked->setOpen(true);
    QVERIFY(unlocked->isExpanded());
    QCOMPARE(listingOf(unlocked), QStringList { "file|File" });
    QCOMPARE(unlocked->text(1), QStringLiteral("Unreadable Directory"));

    // Readable at first, unreadable when opened.
    FolderItem *later = asFolder(fx.item("later"));
    QCOMPARE(later->text(1), QStringLiteral("Directory"));
    QVERIFY(chmod((root + "/later").constData(), 0) == 0);
    later->setOpen(true);
    QVERIFY(!later->isExpanded());
    QCOMPARE(later->text(1), QStringLiteral("Unreadable Directory"));

    QVERIFY(chmod((root + "/locked").constData(), 0755) == 0);
    QVERIFY(chmod((root + "/later").constData(), 0755) == 0);
    QVERIFY(chmod((root + "/listonly").constData(), 0755) == 0);
    QVERIFY(rmdir(lockedBad.constData()) == 0);
}

void TestDirectoryTree::metaObject()
{
    const QMetaObject &meta = DirectoryView::staticMetaObject;
    QCOMPARE(meta.className(), "DirectoryView");
    QCOMPARE(meta.superClass()->className(), "QTreeWidget");
    const auto access = [&](const char *signature) {
        const int index = meta.indexOfMethod(signature);
        return index < 0 ? -1 : int(meta.method(index).access());
    };
    QCOMPARE(access("setDir(QString)"), int(QMetaMethod::Public));
    QCOMPARE(access("slotFolderSelected(QTreeWidgetItem*)"), int(QMetaMethod::Protected));
    QCOMPARE(access("openFolder()"), int(QMetaMethod::Protected));
    const int signal = meta.indexOfSignal("folderSelected(QString)");
    QVERIFY(signal >= meta.methodOffset());
}

void TestDirectoryTree::inertTimerAndDrops()
{
    Fixture fx(true);
    QVERIFY(fx.created);
    QVERIFY(fx.view->acceptDrops());
    QVERIFY(fx.view->viewport()->acceptDrops());
    const QList<QTimer *> timers
        = fx.view->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(timers.size(), 1);
    QVERIFY(!timers.first()->isActive());
    QVERIFY(QMetaObject::invokeMethod(fx.view.get(), "openFolder"));
    QCOMPARE(fx.top->childCount(), 0);
    QVERIFY(!fx.top->isExpanded());
}

QTEST_MAIN(TestDirectoryTree)
#include "tst_directorytree.moc"
