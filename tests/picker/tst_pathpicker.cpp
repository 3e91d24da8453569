/*
 * Drives the modal picker from inside its own event loop and checks what pickPath() gives back.
 * Each test hands pickWith() an action; a timer queued before pickPath() blocks runs that action
 * on the shown dialog, and the returned path is then compared with a sample tree built once under
 * a temporary folder. The tests share that tree through root, so one that adds a folder to it
 * takes the folder away again. Checks inside an action leave the action alone, not the test, which
 * goes on to its checks on the result.
 */
#include "directoryview.h"
#include "filenamecodec.h"
#include "folderitem.h"
#include "pathpicker.h"
#include "sampletree.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <zbasedialog.h>
#include <zpushbutton.h>

#include <functional>

#include <sys/stat.h>

namespace {

using DialogAction = std::function<void(ZBaseDialog *, DirectoryView *)>;

// Searches the whole widget tree below the dialog and returns the first button whose label equals
// the text exactly, or nullptr when there is none. The dialog keeps ownership.
ZPushButton *button(ZBaseDialog *dialog, const QString &text)
{
    const QList<ZPushButton *> buttons = dialog->findChildren<ZPushButton *>();
    for (ZPushButton *b : buttons) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// A missing button fails the test here but returns from this helper alone, so the caller runs on.
// The dialog then stays open until pickWith() rejects it.
void clickButton(ZBaseDialog *dialog, const QString &text)
{
    ZPushButton *b = button(dialog, text);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Runs pickPath(dirsOnly) and, once its dialog is up, the action. A dialog the
// action leaves open is cancelled, so that a failing check cannot hang the suite.
QString pickWith(int dirsOnly, const DialogAction &action, bool *leftOpen = nullptr)
{
    bool ran = false;
    // The function captures itself by reference so that it can queue itself again. It retries
    // every 10 ms until the active modal widget is a ZBaseDialog that is also visible, since a
    // click on a dialog not yet shown would prove nothing.
    std::function<void()> poll = [&] {
        auto *dialog = qobject_cast<ZBaseDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(10, poll);
            return;
        }
        // Set before the action runs, so an action that stops at a failed check still counts as
        // having had its dialog.
        ran = true;
        action(dialog, dialog->findChild<DirectoryView *>());
        // Read before the reject() below, so it tells what the action did to the dialog and not
        // what this helper did.
        if (leftOpen)
            *leftOpen = dialog->isVisible();
        if (dialog->isVisible())
            dialog->reject();
    };
    // Must be queued before pickPath(), which does not return until the dialog has closed; the
    // timer fires in the loop that runs meanwhile.
    QTimer::singleShot(0, poll);
    const QString result = pickPath(dirsOnly);
    if (!ran)
        qWarning("the picker dialog never showed");
    return ran ? result : QStringLiteral("<no dialog>");
}

// Empty parts are dropped, so "" gives an empty list and a row without keys presses nothing.
// "Down,Right,Down" gives three names.
QStringList keyNames(const QString &keys)
{
    return keys.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Any name other than Down, Up and Right gives the Left key, so a misspelt name in a data row
// would press Left without complaint.
Qt::Key keyFromName(const QString &name)
{
    if (name == QLatin1String("Down"))
        return Qt::Key_Down;
    if (name == QLatin1String("Up"))
        return Qt::Key_Up;
    if (name == QLatin1String("Right"))
        return Qt::Key_Right;
    return Qt::Key_Left;
}

} // namespace

class TestPathPicker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void acceptAtOnce_data();
    void acceptAtOnce();
    void cancelReturnsNull();
    void returnAndDoubleClickKeepDialogOpen();
    void chooseWithKeys_data();
    void chooseWithKeys();
    void onlyCurrentItemCounts();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();
    void dialogIsDeleted();
    void deepWalkKeepsTheCurrentItemInView_data();
    void deepWalkKeepsTheCurrentItemInView();
    void columnTakesItsContentsWidth();

private:
    // Lives as long as the test object, whose destructor removes the folder and what is left in
    // it.
    QTemporaryDir dir;
    // The canonical path of dir without a trailing slash; expected paths are made by appending
    // "/name" to it.
    QString root;
};

// A failed check here makes QTest skip the test functions, which all rely on root and the tree.
// The single drive matters because acceptAtOnce() expects one top-level row, "/".
void TestPathPicker::initTestCase()
{
    QVERIFY(dir.isValid());
    // Reached from "/" through real folders only, since links are leaves when files are shown.
    root = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(SampleTree::create(root));
    QCOMPARE(QDir::drives().size(), 1);
}

// Runs while dir still exists. Names whose bytes are not UTF-8 do not survive Qt's own conversion
// to QString, so they are taken away before dir's destructor clears the rest.
void TestPathPicker::cleanupTestCase()
{
    SampleTree::removeUndecodable(root);
}

// Only the argument 1 asks for folders alone. The row with 2 tells a comparison with 1 from a
// plain test for non-zero.
void TestPathPicker::acceptAtOnce_data()
{
    QTest::addColumn<int>("argument");
    QTest::addColumn<bool>("dirsOnly");
    QTest::newRow("files") << 0 << false;
    QTest::newRow("folders") << 1 << true;
    QTest::newRow("other value") << 2 << false;
}

// Checks the dialog as it first shows, before any key or click, then accepts it. Because "/" is
// current from the start, OK with nothing chosen returns "/".
void TestPathPicker::acceptAtOnce()
{
    QFETCH(int, argument);
    QFETCH(bool, dirsOnly);
    const QString path = pickWith(argument, [&](ZBaseDialog *dialog, DirectoryView *view) {
        QVERIFY(view);
        QVERIFY(dialog->isModal());
        QVERIFY(!dialog->parent());
        QCOMPARE(dialog->size(), QSize(220, 240));
        QCOMPARE(view->parent(), dialog);
        QCOMPARE(dialog->layout()->contentsMargins(), QMargins());
        QCOMPARE(dialog->layout()->spacing(), 0);
        QCOMPARE(view->dirsOnly, dirsOnly);
        QCOMPARE(view->model()->columnCount(), 1);
        QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("Directory"));
        QVERIFY(view->isHeaderHidden());
        QCOMPARE(view->indentation(), 10);
        QVERIFY(view->allColumnsShowFocus());
        QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(view->model()->rowCount(), 1);
        FolderItem *top = view->topLevelItem(0);
        QCOMPARE(top->text(0), QStringLiteral("/"));
        QVERIFY(top->isExpanded());
        QVERIFY(top->childCount() > 0);
        QCOMPARE(view->currentIndex(), top->index());
        QVERIFY(button(dialog, QStringLiteral("Cancel")));
        // Comes last, since the click closes the dialog that the checks above look at.
        clickButton(dialog, QStringLiteral("OK"));
    });
    QCOMPARE(path, QStringLiteral("/"));
}

void TestPathPicker::cancelReturnsNull()
{
    // Starts as the opposite of what is expected, so the check below fails if the action never
    // ran.
    bool leftOpen = true;
    const QString path = pickWith(
        1,
        [&](ZBaseDialog *dialog, DirectoryView *view) {
            // Makes a folder current first, so the null result comes from Cancel and not from
            // there being nothing to return.
            view->setDir(root + QStringLiteral("/Alpha"));
            QVERIFY(view->currentIndex().isValid());
            clickButton(dialog, QStringLiteral("Cancel"));
        },
        &leftOpen);
    QVERIFY(!leftOpen);
    QVERIFY(path.isNull());
}

void TestPathPicker::returnAndDoubleClickKeepDialogOpen()
{
    bool leftOpen = false;
    const QString path = pickWith(
        1,
        [&](ZBaseDialog *dialog, DirectoryView *view) {
            view->setDir(root);
            QTest::keyClick(view, Qt::Key_Return);
            QVERIFY(dialog->isVisible());
            // visualRect() is in viewport coordinates, which is why the clicks go to viewport()
            // and the key above goes to the view.
            const QPoint centre = view->visualRect(view->currentIndex()).center();
            // A double-click arrives after the press and release of its first click.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
        },
        &leftOpen);
    QVERIFY(leftOpen);
    // The path is null because pickWith() rejected the dialog that the action left open.
    QVERIFY(path.isNull());
}

// The expected text is appended to root. For "Down,Right,Down" the keys go to Alpha, open it and
// step to inner; "Down,Down,Up" passes Alpha and comes back to it. With files shown, Alpha takes
// two Downs instead of one, as another entry stands before it.
void TestPathPicker::chooseWithKeys_data()
{
    QTest::addColumn<int>("argument");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder, arrows") << 1 << "Down,Right,Down" << QString() << "/Alpha/inner";
    QTest::newRow("folder, back up") << 1 << "Down,Down,Up" << QString() << "/Alpha";
    QTest::newRow("file, arrows") << 0 << "Down,Down,Right,Down" << QString() << "/Alpha/a.txt";
    QTest::newRow("file, typed") << 0 << ""
                                 << "notes"
                                 << "/notes.txt";
    // No keys at all: the folder that setDir() opened is itself the answer, even when files are
    // shown.
    QTest::newRow("picked folder itself") << 0 << "" << QString() << "";
}

void TestPathPicker::chooseWithKeys()
{
    QFETCH(int, argument);
    QFETCH(QString, keys);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const QString path = pickWith(argument, [&](ZBaseDialog *dialog, DirectoryView *view) {
        view->setDir(root);
        // An item shows the last part of its path, so the name is compared, not the whole of root.
        QCOMPARE(view->currentIndex().data().toString(), QFileInfo(root).fileName());
        for (const QString &key : keyNames(keys))
            QTest::keyClick(view, keyFromName(key));
        // The letters reach the view one by one and its keyboard search gathers them, so "notes"
        // lands on notes.txt.
        if (!typed.isEmpty())
            QTest::keyClicks(view, typed);
        clickButton(dialog, QStringLiteral("OK"));
    });
    QCOMPARE(path, root + expected);
}

// Selects two folders and leaves the second one clicked current. The result must be that one, so
// the selection plays no part in what OK returns.
void TestPathPicker::onlyCurrentItemCounts()
{
    const QString path = pickWith(1, [&](ZBaseDialog *dialog, DirectoryView *view) {
        view->setDir(root);
        const QModelIndex folder = view->currentIndex();
        const QModelIndex beta = view->model()->index(1, 0, folder);
        const QModelIndex alpha = view->model()->index(0, 0, folder);
        // A click outside the viewport would hit no item, so the rows are brought into view first.
        view->scrollTo(beta);
        // On the names: the column is as wide as the widest item, which may be wider
        // than the viewport.
        const auto onName = [view](const QModelIndex &item) {
            const QRect rect = view->visualRect(item);
            return QPoint(rect.left() + 24, rect.center().y());
        };
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onName(beta));
        // Control adds to an extended selection, so beta stays selected while alpha becomes
        // current.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, onName(alpha));
        QCOMPARE(view->selectionModel()->selectedRows().size(), 2);
        QCOMPARE(view->currentIndex(), alpha);
        clickButton(dialog, QStringLiteral("OK"));
    });
    QCOMPARE(path, root + QStringLiteral("/Alpha"));
}

// Both names are raw bytes relative to root. In the last row the folder is opened and one Down
// steps onto the file in it, so the expected value joins the two with a slash.
void TestPathPicker::namesThatAreNotUtf8_data()
{
    QTest::addColumn<int>("argument");
    QTest::addColumn<QByteArray>("opened");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray folder = SampleTree::badFolder;
    QTest::newRow("folder") << 1 << folder << false << folder;
    QTest::newRow("file") << 0 << SampleTree::badName << false << SampleTree::badName;
    QTest::newRow("file in folder") << 0 << folder << true << folder + '/' + SampleTree::badInner;
}

// The path goes out and back through FileNameCodec: decode() makes the text that setDir() takes,
// and encode() must give the same bytes again. Bytes are compared, because two different names
// could look alike as text.
void TestPathPicker::namesThatAreNotUtf8()
{
    QFETCH(int, argument);
    QFETCH(QByteArray, opened);
    QFETCH(bool, down);
    QFETCH(QByteArray, expected);
    const QString path = pickWith(argument, [&](ZBaseDialog *dialog, DirectoryView *view) {
        view->setDir(root + QLatin1Char('/') + FileNameCodec::decode(opened));
        QCOMPARE(view->currentIndex().data().toString(), FileNameCodec::decode(opened));
        if (down)
            QTest::keyClick(view, Qt::Key_Down);
        clickButton(dialog, QStringLiteral("OK"));
    });
    const QByteArray bytes = FileNameCodec::encode(path);
    QCOMPARE(bytes, QFile::encodeName(root) + '/' + expected);
    struct stat picked;
    struct stat created;
    // A result of 0 shows that an entry really exists under the returned bytes; lstat() looks at
    // the entry itself, not at what a link points to.
    QCOMPARE(lstat(bytes.constData(), &picked), 0);
    QCOMPARE(lstat((QFile::encodeName(root) + '/' + expected).constData(), &created), 0);
    QCOMPARE(picked.st_ino, created.st_ino);
    QCOMPARE(picked.st_dev, created.st_dev);
}

// A QPointer turns null when its object is destroyed. No event loop runs between the end of
// pickPath() and these checks, so a deletion merely posted as it returned would be caught here as
// still alive.
void TestPathPicker::dialogIsDeleted()
{
    QPointer<ZBaseDialog> dialog;
    QPointer<DirectoryView> view;
    QPointer<ZPushButton> ok;
    pickWith(0, [&](ZBaseDialog *d, DirectoryView *v) {
        dialog = d;
        view = v;
        ok = button(d, QStringLiteral("OK"));
        clickButton(d, QStringLiteral("OK"));
    });
    QVERIFY(!dialog);
    QVERIFY(!view);
    QVERIFY(!ok);
    // Also catches a window other than the three watched above, hidden or not.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

namespace {
// The part of the current item that shows its icon and name, in viewport coordinates.
QRect currentItemRect(DirectoryView *view)
{
    const QModelIndex index = view->currentIndex();
    QRect rect = view->visualRect(index);
    // The rectangle from the view spans the column, which can be far wider than the name, so its
    // width is replaced by what the delegate asks for. The left edge stays.
    rect.setWidth(
        view->itemDelegateForIndex(index)->sizeHint(QStyleOptionViewItem(), index).width());
    return rect;
}
} // namespace

void TestPathPicker::deepWalkKeepsTheCurrentItemInView_data()
{
    QTest::addColumn<int>("argument");
    QTest::newRow("folders") << 1;
    QTest::newRow("files") << 0;
}

// At 10 px of indentation, 16 levels push the item 160 px to the right in a dialog 220 px wide, so
// the view has to scroll sideways to keep the name visible.
void TestPathPicker::deepWalkKeepsTheCurrentItemInView()
{
    QFETCH(int, argument);
    // Removed with its contents when the test returns, also after a failed check, so other tests
    // see the sample tree unchanged.
    QTemporaryDir deep(root + QStringLiteral("/deep-XXXXXX"));
    QVERIFY(deep.isValid());
    QString chain = deep.path();
    constexpr int depth = 16;
    // Two digits padded with zero: level01 to level16.
    for (int level = 1; level <= depth; ++level)
        chain += QStringLiteral("/level%1").arg(level, 2, 10, QLatin1Char('0'));
    QVERIFY(QDir().mkpath(chain));

    const QString path = pickWith(argument, [&](ZBaseDialog *dialog, DirectoryView *view) {
        view->setDir(deep.path());
        QCOMPARE(view->currentIndex().data().toString(), QFileInfo(deep.path()).fileName());
        // Right opens a folder, the next Right steps into it.
        for (int level = 1; level <= depth; ++level) {
            QTest::keyClick(view, Qt::Key_Right);
            QTest::keyClick(view, Qt::Key_Right);
            QVERIFY(view->currentIndex().isValid());
            QCOMPARE(view->currentIndex().data().toString(),
                     QStringLiteral("level%1").arg(level, 2, 10, QLatin1Char('0')));
            const QRect shown = currentItemRect(view);
            // Checked at each step, so a failure names the first level at which the item leaves
            // the viewport.
            QVERIFY2(view->viewport()->rect().contains(shown),
                     qPrintable(QStringLiteral("level %1 at x %2 to %3, viewport %4 wide")
                                    .arg(level)
                                    .arg(shown.left())
                                    .arg(shown.right())
                                    .arg(view->viewport()->width())));
        }
        clickButton(dialog, QStringLiteral("OK"));
    });
    QCOMPARE(path, chain);
}

void TestPathPicker::columnTakesItsContentsWidth()
{
    const QString longName = QStringLiteral("a-folder-name-far-wider-than-the-picker-itself");
    QVERIFY(QDir(root).mkdir(longName));
    pickWith(1, [&](ZBaseDialog *dialog, DirectoryView *view) {
        view->setDir(root);
        const QModelIndex folder = view->currentIndex();
        QModelIndex index;
        // Looks the folder up by name, since its row depends on what else is in root. The index
        // stays invalid if it is not listed.
        for (int i = 0; i < view->model()->rowCount(folder); ++i) {
            if (view->model()->index(i, 0, folder).data().toString() == longName)
                index = view->model()->index(i, 0, folder);
        }
        QVERIFY(index.isValid());
        // Where the name ends, counted from the column's left edge. Adding the scroll value undoes
        // the scrolling: an item at x 60 with the bar at 20 starts at 80, and a name 300 px wide
        // then needs a column of 380.
        const int needed = view->visualRect(index).left() + view->horizontalScrollBar()->value()
            + view->itemDelegateForIndex(index)->sizeHint(QStyleOptionViewItem(), index).width();
        QVERIFY2(view->columnWidth(0) >= needed,
                 qPrintable(QStringLiteral("%1 < %2").arg(view->columnWidth(0)).arg(needed)));
        // The name is not elided; a horizontal scroll bar reaches its end.
        QVERIFY(view->horizontalScrollBar()->maximum() > 0);
        QVERIFY(view->horizontalScrollBar()->isVisible());
        clickButton(dialog, QStringLiteral("Cancel"));
    });
    // Reached even when a check in the action failed, since that leaves the action alone; the
    // folder does not stay for later tests.
    QVERIFY(QDir(root).rmdir(longName));
}

QTEST_MAIN(TestPathPicker)
#include "tst_pathpicker.moc"
