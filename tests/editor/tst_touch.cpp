/*
 * Plays a finger on a real settings window and on a DirectoryView, using touch events sent to
 * their viewports. openWindow() builds a window from a small generated file, drag() and tap() send
 * the events through one shared touch device, and the tests then wait for the scroll bar, the
 * check box or the editor to change. The device has to exist before the first event, so
 * initTestCase() makes it once for all tests.
 */
#include "directoryview.h"
#include "folderitem.h"
#include "mywidget.h"
#include "processstate.h"
#include "settinglistmodel.h"
#include "settinglistview.h"
#include "windowfixture.h"
#include "zapplication.h"

#include <QFile>
#include <QLineEdit>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <memory>

// A finger on the list: it scrolls, a tap toggles a check box, a double tap edits.
class TestTouch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void dragScrollsTheList();
    void tapTogglesACheckBox();
    void doubleTapEditsARow();
    void dragScrollsThePicker();

private:
    // Gives a window whose list holds the wanted number of rows, or null if it did not open or was
    // not shown in time; callers check before use.
    std::unique_ptr<MyWidget> openWindow(int rows);
    void drag(QWidget *target, QPoint from, QPoint to);
    void tap(QWidget *target, QPoint at);
    static SettingListView *listOf(MyWidget &window)
    {
        return window.findChild<SettingListView *>(QStringLiteral("settingList"));
    }

    QTemporaryDir dir;
    QPointingDevice *finger = nullptr;
};

void TestTouch::initTestCase()
{
    QVERIFY(dir.isValid());
    finger = QTest::createTouchDevice();
}

void TestTouch::cleanupTestCase()
{
    // The test made it, so the test frees it.
    delete finger;
}

std::unique_ptr<MyWidget> TestTouch::openWindow(int rows)
{
    // Row 0 is the check box entry, switched on, and the others follow as S.entry1 and so on. For
    // 3 rows the loop adds S.entry1 and S.entry2.
    QByteArray text = "[setup]\nname=t\nL.on=1\n";
    for (int row = 1; row < rows; ++row)
        text += "S.entry" + QByteArray::number(row) + "=value\n";
    auto window = WindowFixture::openWindow(dir, text);
    if (!window || !QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

void TestTouch::drag(QWidget *target, QPoint from, QPoint to)
{
    // Each touchEvent() statement sends its event when the temporary object ends. The id 0 has to
    // stay the same from press to release for the events to count as one finger.
    QTest::touchEvent(target, finger).press(0, from, target);
    constexpr int steps = 10;
    for (int step = 1; step <= steps; ++step) {
        QTest::qWait(15); // a finger takes time to move; the scroller measures its speed
        // Multiplying before dividing keeps the steps even: from y 200 to y 20 the first move goes
        // to 200 - 180 * 1 / 10 = 182, and the tenth lands exactly on the end point.
        QTest::touchEvent(target, finger).move(0, from + (to - from) * step / steps, target);
    }
    QTest::touchEvent(target, finger).release(0, to, target);
}

// There is no wait inside, so two calls in a row come close enough together to count as a double
// tap.
void TestTouch::tap(QWidget *target, QPoint at)
{
    QTest::touchEvent(target, finger).press(0, at, target);
    QTest::touchEvent(target, finger).release(0, at, target);
}

void TestTouch::dragScrollsTheList()
{
    // Enough rows to overflow the window; with a list that fits, the scroll bar could not move.
    auto window = openWindow(80);
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    const QModelIndex current = list->currentIndex();
    QCOMPARE(list->verticalScrollBar()->value(), 0);
    drag(list->viewport(), QPoint(100, 200), QPoint(100, 20));
    // Scrolling may go on through the event loop after drag() returns, so the value is polled
    // instead of read once.
    QTRY_VERIFY(list->verticalScrollBar()->value() > 0);
    // The finger scrolled: it neither selected nor moved the current row sideways.
    QCOMPARE(list->currentIndex(), current);
    QCOMPARE(list->horizontalScrollBar()->value(), 0);
}

void TestTouch::tapTogglesACheckBox()
{
    auto window = openWindow(3);
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    const QRect row = list->visualRect(list->model()->index(0, 0));
    // The check box stands at the start of the name's cell.
    tap(list->viewport(), QPoint(row.left() + 10, row.center().y()));
    // The file starts with L.on=1, so entry 0 turning off shows that the tap arrived.
    QTRY_VERIFY(!list->settingModel()->entries().isOn(0));
}

void TestTouch::doubleTapEditsARow()
{
    auto window = openWindow(3);
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    // Row 1 is S.entry1, whose value in the generated file is "value", the text expected in the
    // editor below.
    const QRect row = list->visualRect(list->model()->index(1, 0));
    tap(list->viewport(), row.center());
    tap(list->viewport(), row.center());
    auto *valueEdit = window->findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    QTRY_VERIFY(valueEdit->isVisible());
    QCOMPARE(valueEdit->text(), QStringLiteral("value"));
}

void TestTouch::dragScrollsThePicker()
{
    // Declared before the view, so the view is destroyed first, while the folder it shows still
    // exists.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (int i = 0; i < 100; ++i) {
        // Numbers are padded to three digits, as in file007, so the order by name is also the
        // order by number.
        QFile file(folder.filePath(QStringLiteral("file%1").arg(i, 3, 10, QLatin1Char('0'))));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    DirectoryView view(nullptr, nullptr, false);
    view.setColumnCount(1);
    view.setHeaderHidden(true);
    auto *top = new FolderItem(&view, folder.path());
    top->setOpen(true);
    // Set before the drag, so that the last check can tell whether the finger changed the current
    // item.
    view.setCurrentIndex(top->index());
    view.resize(220, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    drag(view.viewport(), QPoint(100, 180), QPoint(100, 10));
    QTRY_VERIFY(view.verticalScrollBar()->value() > 0);
    QCOMPARE(view.currentIndex(), top->index());
}

int main(int argc, char **argv)
{
    // QTEST_MAIN would create a plain QApplication; these widgets run under ZApplication, so
    // main() is written out.
    ZApplication app(argc, argv);
    TestTouch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_touch.moc"
