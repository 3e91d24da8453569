#include "directoryview.h"
#include "fileleafitem.h"
#include "filenamecodec.h"
#include "fixture.h"
#include "foldericons.h"
#include "folderitem.h"
#include "pathpicker.h"
#include "sampletree.h"

#include <QDir>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The names a folder lists, in the order of the listing, with files shown; asked for from
// the last row up where fromEnd says so, as a view scrolled to the end first asks.
QStringList listedNames(const QString &path, bool fromEnd = false)
{
    DirectoryView view(nullptr, nullptr, false);
    auto *top = new FolderItem(&view, path + QLatin1Char('/'));
    top->setOpen(true);
    QStringList names;
    const int count = int(top->childCount());
    for (int i = 0; i < count; ++i)
        names << textOf(view.model()->index(fromEnd ? count - 1 - i : i, 0, top->index()), 0);
    if (fromEnd)
        std::reverse(names.begin(), names.end());
    return names;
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

} // namespace

// A folder's listing: what it shows and in which order, made when it is opened, through
// links, names that are not UTF-8 and folders that cannot be read.
class TestDirectoryListing : public QObject
{
    Q_OBJECT

private slots:
    void listing_data();
    void listing();
    void listingOrderMatchesQDir();
    void listingOrderBeyondAscii_data();
    void listingOrderBeyondAscii();
    void lazyListing();
    void linksInFoldersOnlyView();
    void linkLoopStaysLazy();
    void nonUtf8Names();
    void unreadableFolders();
};

void TestDirectoryListing::listing_data()
{
    QTest::addColumn<bool>("dirsOnly");
    QTest::newRow("files shown") << false;
    QTest::newRow("folders only") << true;
}

void TestDirectoryListing::listing()
{
    QFETCH(bool, dirsOnly);
    Fixture fx(dirsOnly);
    QVERIFY(fx.created);
    QCOMPARE(fx.top->childCount(), 0);
    fx.top->setOpen(true);
    QCOMPARE(listingOf(fx.top->index()), SampleTree::listing(dirsOnly));

    const QAbstractItemModel *model = fx.view->model();
    for (int i = 0; i < fx.top->childCount(); ++i) {
        const QModelIndex child = model->index(i, 0, fx.top->index());
        QVERIFY(!iconOf(child) || child.siblingAtColumn(1).data(Qt::DecorationRole).isNull());
        if (textOf(child, 1) == QLatin1String("Directory")) {
            QVERIFY(asFolder(child));
            QCOMPARE(iconOf(child), closedFolderIcon);
            QVERIFY(model->hasChildren(child));
            QCOMPARE(model->rowCount(child), 0);
        } else {
            QVERIFY(!asFolder(child));
            QCOMPARE(iconOf(child), leafIcon);
            QVERIFY(!fx.view->directoryModel()->leafAt(child).pixmap(1));
            QVERIFY(!model->hasChildren(child));
        }
    }
}

void TestDirectoryListing::listingOrderMatchesQDir()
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
void TestDirectoryListing::listingOrderBeyondAscii_data()
{
    QTest::addColumn<int>("variants");
    QTest::addColumn<bool>("fromEnd");
    QTest::newRow("a few names") << 0 << false;
    // Each name also with numbers before and after it: a folder large enough to be sorted
    // by the bytes of its keys, many alike in their first bytes.
    QTest::newRow("a large folder") << 40 << false;
    // Rows far down asked for first: their order is settled before that of the rows above.
    QTest::newRow("a large folder read from its end") << 40 << true;
}

void TestDirectoryListing::listingOrderBeyondAscii()
{
    QFETCH(int, variants);
    QFETCH(bool, fromEnd);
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
    // Beside A-Z, where case folding stops, also in a name's second eight bytes.
    const QList<QByteArray> edges = { "edge@",
                                      "edgeA",
                                      "edgeZ",
                                      "edge[",
                                      "edge`",
                                      "edge{",
                                      "boundary_bytes_@",
                                      "boundary_bytes_[",
                                      "boundary_bytes_Z" };
    QList<QByteArray> all = names + longNames + edges;
    for (const QByteArray &name : names + longNames + edges) {
        for (int i = 0; i < variants; ++i)
            all << name + '-' + QByteArray::number(i) << QByteArray::number(i) + name;
    }
    for (const QByteArray &name : all) {
        const int fd = open((QFile::encodeName(dir.path()) + '/' + name).constData(),
                            O_CREAT | O_WRONLY, 0644);
        QVERIFY2(fd >= 0, name.constData());
        close(fd);
    }
    const QStringList ours = listedNames(dir.path(), fromEnd);
    QStringList expected;
    for (const QByteArray &name : all)
        expected << FileNameCodec::decode(name);
    std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
        const int byFold = a.toCaseFolded().compare(b.toCaseFolded());
        return byFold != 0 ? byFold < 0 : a.compare(b) < 0;
    });
    QCOMPARE(ours, expected);
}

void TestDirectoryListing::lazyListing()
{
    Fixture fx(false);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    const QStringList first = listingOf(fx.top->index());
    QCOMPARE(asFolder(fx.item("Alpha"))->childCount(), 0);

    // A listed folder is never read again.
    QFile later(fx.root + "/later.txt");
    QVERIFY(later.open(QIODevice::WriteOnly));
    fx.top->setOpen(false);
    fx.top->setOpen(true);
    QCOMPARE(listingOf(fx.top->index()), first);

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
    QCOMPARE(listingOf(empty->index()), QStringList { "new.txt|File" });
}

void TestDirectoryListing::linksInFoldersOnlyView()
{
    Fixture fx(true);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    FolderItem *link = asFolder(fx.item("linkdir"));
    QVERIFY(link);
    link->setOpen(true);
    QCOMPARE(listingOf(link->index()), QStringList { "inner|Directory" });
    QCOMPARE(link->folderPath(), fx.root + "/linkdir/");
}

void TestDirectoryListing::linkLoopStaysLazy()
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
    FolderItem *loop = asFolder(view.model()->index(0, 0, top->index()));
    QVERIFY(loop);
    loop->setOpen(true);
    FolderItem *again = asFolder(childNamed(loop->index(), QStringLiteral("loop")));
    QVERIFY(again);
    QCOMPARE(again->childCount(), 0);

    // Expanding everything below would follow the loop without end.
    view.setCurrentIndex(top->index());
    QTest::keyClick(&view, Qt::Key_Asterisk);
    QCOMPARE(again->childCount(), 0);
    QVERIFY(!again->isExpanded());
}

void TestDirectoryListing::nonUtf8Names()
{
    Fixture fx(false);
    QVERIFY(fx.created);
    fx.top->setOpen(true);
    const QByteArray root = QFile::encodeName(fx.root) + '/';

    const QModelIndex bad = fx.item(QStringView(u"bad\xdcff.txt").toString());
    QVERIFY(bad.isValid());
    QCOMPARE(textOf(bad, 1), QStringLiteral("File"));
    QVERIFY(namesSameFile(::itemPath(bad), root + SampleTree::badName));

    // A folder so named is readable, opens and lists what it holds.
    FolderItem *folder = asFolder(fx.item(QStringView(u"dir\xdcff\xdcfe").toString()));
    QVERIFY(folder);
    QCOMPARE(folder->text(1), QStringLiteral("Directory"));
    QCOMPARE(folder->pixmap(0), closedFolderIcon);
    QCOMPARE(FileNameCodec::encode(folder->folderPath()), root + SampleTree::badFolder + '/');
    QVERIFY(namesSameFile(::itemPath(folder->index()), root + SampleTree::badFolder));
    folder->setOpen(true);
    QVERIFY(folder->isExpanded());
    QCOMPARE(listingOf(folder->index()), QStringList { QStringView(u"caf\xdce9|File").toString() });
    QVERIFY(namesSameFile(::itemPath(fx.view->model()->index(0, 0, folder->index())),
                          root + SampleTree::badFolder + '/' + SampleTree::badInner));
}

void TestDirectoryListing::unreadableFolders()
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
        QVERIFY2(output.contains("PASS   : TestDirectoryListing::unreadableFolders()"),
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

    const QStringList kinds = listingOf(fx.top->index());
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
    const QAbstractItemModel *model = fx.view->model();
    QVERIFY(model->hasChildren(locked->index()));
    locked->setOpen(true);
    QCOMPARE(locked->pixmap(0), openFolderIcon);
    QCOMPARE(locked->childCount(), 0);
    QVERIFY(!locked->isExpanded());
    QVERIFY(!model->hasChildren(locked->index()));
    locked->setOpen(false);
    QCOMPARE(locked->pixmap(0), closedFolderIcon);
    QVERIFY(model->hasChildren(locked->index()));

    // The user's expand fails the same way.
    fx.view->setCurrentIndex(locked->index());
    QTest::keyClick(fx.view.get(), Qt::Key_Plus);
    QVERIFY(!locked->isExpanded());
    QCOMPARE(locked->childCount(), 0);
    QVERIFY(!model->hasChildren(locked->index()));

    // Readable again when opened: listed, still called unreadable.
    FolderItem *unlocked = asFolder(fx.item("unlocked"));
    QCOMPARE(unlocked->text(1), QStringLiteral("Unreadable Directory"));
    QVERIFY(chmod((root + "/unlocked").constData(), 0755) == 0);
    unlocked->setOpen(true);
    QVERIFY(unlocked->isExpanded());
    QCOMPARE(listingOf(unlocked->index()), QStringList { "file|File" });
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

QTEST_MAIN(TestDirectoryListing)
#include "tst_directorylisting.moc"
