/*
 * Checks, for each screen the platform offers, that the window's edit panel, list columns, title
 * bar, soft keys and folder picker fit and are drawn whole. Each test has a data slot that makes
 * one row per screen through screensTable; the test then calls openOnScreen, which reads the row,
 * writes a settings file and returns the window shown there, or null. Label checks go through
 * labelFault, which compares a button's grabbed pixels with those of a wider twin. The picker is
 * examined from a timer callback, because the dialog exists only while chgValue is still running.
 */
#include "directoryview.h"
#include "mywidget.h"
#include "settinglistview.h"
#include "windowfixture.h"
#include "zapplication.h"
#include "zbasedialog.h"
#include "zpushbutton.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

// The window on every handset screen: offscreen screens of each size side by side, with no
// window manager, and on each the edit panel and the picker whole and clear of the soft keys.
class TestScreenSizes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void editPanelIsWholeAboveTheSoftKeys_data();
    void editPanelIsWholeAboveTheSoftKeys();
    void shortNamesLeaveTheValuesTheScreensWidth_data();
    void shortNamesLeaveTheValuesTheScreensWidth();
    void aLongProgramNameStaysInTheTitleBar_data();
    void aLongProgramNameStaysInTheTitleBar();
    void softKeyLabelsAreWhole_data();
    void softKeyLabelsAreWhole();
    void pickerIsWholeOnTheWindowsScreen_data();
    void pickerIsWholeOnTheWindowsScreen();

private:
    void screensTable();
    // The window full screen on the row's screen, on a file with a text and a folder entry,
    // or on the settings given.
    std::unique_ptr<MyWidget> openOnScreen(const char *settings
                                           = "[setup]\nname=t\nS.owner=Alice\nP.music=/tmp/\n");
    // Text for failure messages: a 160 by 40 rectangle at 40,80 reads "40,80 160 x 40".
    static QString where(const QRect &rect)
    {
        return QStringLiteral("%1,%2 %3 x %4")
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height());
    }

    // Lives as long as the test object, so one folder serves the whole run and each openOnScreen
    // call writes its settings there again.
    QTemporaryDir dir;
};

namespace {
// Where the panel stands on the screen it was drawn for, 240 x 320.
const QRect nameLabelPlace(40, 80, 160, 40);
// Begins at y 115 while the name label above runs to y 119, so the two overlap by five rows. That
// is why the order check below uses the label's centre, y 99, and not its bottom edge.
const QRect valueEditPlace(40, 115, 160, 30);
// The three buttons cover x 20 to 79, 90 to 149 and 160 to 219, which leaves 20 px free at either
// side of a 240 px screen.
const QRect agreePlace(20, 230, 60, 30);
const QRect clearPlace(90, 230, 60, 30);
const QRect cancelPlace(160, 230, 60, 30);

// The columns a button's label inks inside its frame, as (left, right); (-1, -1) for none.
QPair<int, int> labelInk(QPushButton *button)
{
    // Grabbing renders the widget into a pixmap, so what is measured is the painted result and not
    // a font metric's estimate.
    const QImage image = button->grab().toImage();
    const int frame = 2;
    int left = -1, right = -1;
    for (int x = frame; x < image.width() - frame; ++x) {
        for (int y = frame; y < image.height() - frame; ++y) {
            // One dark pixel is enough to count the column. A label painted lighter than this
            // threshold gives no ink at all, and labelFault then reports it.
            if (qGray(image.pixel(x, y)) < 110) {
                left = left < 0 ? x : left;
                right = x;
                break;
            }
        }
    }
    return { left, right };
}

// Empty when the button's label is drawn whole and clear of its frame: as wide as on a
// button with room to spare.
QString labelFault(QPushButton *button)
{
    // The twin has the same text, font and height but three times the width, so its ink shows how
    // wide the label is when nothing cuts it.
    QPushButton roomy(button->text());
    roomy.setFont(button->font());
    roomy.resize(3 * button->width(), button->height());
    const QPair<int, int> ink = labelInk(button);
    const QPair<int, int> whole = labelInk(&roomy);
    // Columns 2 and width - 3 are the outermost ones scanned, so ink there touches the frame: on a
    // 60 px button it must lie within 3 to 56. A label without ink gives -1 and fails the first
    // test. The width comparison catches text that was cut or elided yet stays clear of the frame.
    if (ink.first <= 2 || ink.second >= button->width() - 3
        || ink.second - ink.first != whole.second - whole.first)
        return QStringLiteral("\"%1\": ink from %2 to %3 of %4 px, %5 px with room")
            .arg(button->text())
            .arg(ink.first)
            .arg(ink.second)
            .arg(button->width())
            .arg(whole.second - whole.first + 1);
    return QString();
}
} // namespace

void TestScreenSizes::initTestCase()
{
    QVERIFY(dir.isValid());
    // A fixed family and pixel size keep label widths from following the machine's default font or
    // its dots per inch.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    // A failure here keeps the test functions from running, so an ordinary single-screen setup
    // stops at once with this message.
    QVERIFY2(QGuiApplication::screens().size() > 1, "run with the handsets' offscreen screens");
}

void TestScreenSizes::init()
{
    WindowFixture::resetProcessState();
}

// Called from the data slots, which QTest runs ahead of the test of the same name. The column name
// must match the QFETCH in openOnScreen.
void TestScreenSizes::screensTable()
{
    QTest::addColumn<QString>("screenName");
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        QTest::newRow(qPrintable(screen->name())) << screen->name();
}

// Works only inside a test that has a current data row. Failures come back as null, because
// QVERIFY cannot be used in a function that returns a value; callers must check the pointer before
// using it.
std::unique_ptr<MyWidget> TestScreenSizes::openOnScreen(const char *settings)
{
    QFETCH(QString, screenName);
    QScreen *screen = nullptr;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *each : screens) {
        if (each->name() == screenName)
            screen = each;
    }
    // The settings file is written before the window is constructed, so it is in place whenever
    // the window reads it.
    if (!screen || WindowFixture::writeSettings(dir, settings).isEmpty())
        return nullptr;
    auto window = std::make_unique<MyWidget>();
    // A window goes to the screen its place is on.
    window->move(screen->geometry().topLeft());
    window->showFullScreen();
    // A window that is larger, smaller or elsewhere than its screen is refused here, so the tests
    // can take the window's size as the screen's.
    if (!QTest::qWaitForWindowExposed(window.get()) || window->geometry() != screen->geometry())
        return nullptr;
    return window;
}

void TestScreenSizes::editPanelIsWholeAboveTheSoftKeys_data()
{
    screensTable();
}

void TestScreenSizes::editPanelIsWholeAboveTheSoftKeys()
{
    const std::unique_ptr<MyWidget> window = openOnScreen();
    QVERIFY(window);
    SettingListView *list = window->findChild<SettingListView *>(QStringLiteral("settingList"));
    // Row 0 is the text entry, which chgValue edits in the panel; the picker test selects row 1,
    // the folder entry.
    list->setCurrentIndex(list->model()->index(0, 0));
    // Invoked by name, in the same thread, so it has finished when this returns; false means that
    // no such method could be called.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));

    // Between the title bar and the soft keys, all of it on the screen.
    const QRect content = window->getContentWidget()->geometry();
    QVERIFY2(content.bottom() < window->getCSTWidget()->geometry().top(),
             qPrintable(where(content)));
    auto *label = window->findChild<QLabel *>(QStringLiteral("nameLabel"));
    auto *edit = window->findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    auto *agree = window->findChild<QPushButton *>(QStringLiteral("agreeButton"));
    auto *clear = window->findChild<QPushButton *>(QStringLiteral("clearButton"));
    auto *cancel = window->findChild<QPushButton *>(QStringLiteral("cancelButton"));
    const QList<QWidget *> panel = { label, edit, agree, clear, cancel };
    for (QWidget *widget : panel) {
        QVERIFY(widget->isVisible());
        // Both geometries are in parent coordinates, so the comparison relies on the panel's
        // widgets and the content widget sharing a parent.
        QVERIFY2(content.contains(widget->geometry()) && !widget->geometry().isEmpty(),
                 qPrintable(widget->objectName() + QLatin1String(" at ") + where(widget->geometry())
                            + QLatin1String(" in ") + where(content)));
        // Mapped to global coordinates because the screens lie side by side, and a screen's
        // geometry need not start at 0,0.
        const QRect onScreen(widget->mapToGlobal(QPoint()), widget->size());
        QVERIFY(window->screen()->geometry().contains(onScreen));
    }
    // The name over the field, the field over the buttons; the buttons side by side in their
    // order, each label whole.
    QVERIFY(label->geometry().center().y() < edit->geometry().top());
    QVERIFY(edit->geometry().bottom() < agree->geometry().top());
    QVERIFY(agree->geometry().right() < clear->geometry().left());
    QVERIFY(clear->geometry().right() < cancel->geometry().left());
    for (QPushButton *button : { agree, clear, cancel }) {
        const QString fault = labelFault(button);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    // Centred across the screen; on the screen it was drawn for, in its own places.
    const int middle = content.left() + content.right();
    // Sums of left and right edges are twice the centre, so a difference of 2 allows one pixel off
    // centre. With content from 0 to 239 the middle is 239, and the buttons' 20 + 219 matches it
    // exactly.
    QVERIFY(qAbs(agree->geometry().left() + cancel->geometry().right() - middle) <= 2);
    QVERIFY(qAbs(edit->geometry().left() + edit->geometry().right() - middle) <= 2);
    if (window->size() == QSize(240, 320)) {
        QCOMPARE(label->geometry(), nameLabelPlace);
        QCOMPARE(edit->geometry(), valueEditPlace);
        QCOMPARE(agree->geometry(), agreePlace);
        QCOMPARE(clear->geometry(), clearPlace);
        QCOMPARE(cancel->geometry(), cancelPlace);
    }
}

void TestScreenSizes::shortNamesLeaveTheValuesTheScreensWidth_data()
{
    screensTable();
}

void TestScreenSizes::shortNamesLeaveTheValuesTheScreensWidth()
{
    const std::unique_ptr<MyWidget> window = openOnScreen();
    QVERIFY(window);
    SettingListView *list = window->findChild<SettingListView *>(QStringLiteral("settingList"));
    // Across the list but for its frame, 235 of 240 px, and never sideways.
    QTRY_COMPARE(list->columnWidth(0) + list->columnWidth(1), window->width() - 5);
    // A maximum of 0 means there is nothing to scroll to, even if the bar itself were merely
    // hidden.
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!list->horizontalScrollBar()->isVisible());
}

void TestScreenSizes::aLongProgramNameStaysInTheTitleBar_data()
{
    screensTable();
}

void TestScreenSizes::aLongProgramNameStaysInTheTitleBar()
{
    const std::unique_ptr<MyWidget> window
        = openOnScreen("[setup]\nname=A program name far wider than any handset's screen is\n"
                       "S.owner=Alice\n");
    QVERIFY(window);
    // As the window places itself where no window manager places it.
    const QRect screen = window->screen()->geometry();
    // A widget is never made smaller than its minimum size, so a long name that widened that
    // minimum would leave the window wider than the geometry asked for, and the next comparison
    // would fail.
    window->setGeometry(screen);
    QCOMPARE(window->geometry(), screen);
    QCOMPARE(window->getTitleBarWidget()->geometry(), QRect(0, 0, window->width(), 20));
    QCOMPARE(window->getCSTWidget()->width(), window->width());
}

void TestScreenSizes::softKeyLabelsAreWhole_data()
{
    screensTable();
}

void TestScreenSizes::softKeyLabelsAreWhole()
{
    const std::unique_ptr<MyWidget> window = openOnScreen();
    QVERIFY(window);
    const QList<ZPushButton *> keys = window->getCSTWidget()->findChildren<ZPushButton *>();
    QCOMPARE(keys.size(), 3);
    // labelFault gives its twin the key's own font, so a key with a smaller font on a narrow
    // screen is still judged fairly.
    for (ZPushButton *key : keys) {
        const QString fault = labelFault(key);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // Where the label fits, in the window's own font.
        if (window->width() >= 240)
            QCOMPARE(key->font(), window->font());
    }
}

void TestScreenSizes::pickerIsWholeOnTheWindowsScreen_data()
{
    screensTable();
}

void TestScreenSizes::pickerIsWholeOnTheWindowsScreen()
{
    const std::unique_ptr<MyWidget> window = openOnScreen();
    QVERIFY(window);
    static_cast<ZApplication *>(QCoreApplication::instance())->setMainWidget(window.get());
    SettingListView *list = window->findChild<SettingListView *>(QStringLiteral("settingList"));
    list->setCurrentIndex(list->model()->index(1, 0));
    const QRect screen = window->screen()->geometry();

    // Placement and label problems are gathered here and judged after the dialog has closed, since
    // a failed check inside the callback would return from the lambda only, not from the test.
    QStringList faults;
    bool looked = false;
    // Held in a std::function so that the lambda can pass itself to the timer again, every 10 ms,
    // until the modal dialog is up and exposed.
    std::function<void()> look = [&] {
        auto *dialog = qobject_cast<ZBaseDialog *>(QApplication::activeModalWidget());
        if (!dialog || !QTest::qWaitForWindowExposed(dialog)) {
            QTimer::singleShot(10, look);
            return;
        }
        // Without this flag a run in which no picker opened would pass with an empty fault list.
        looked = true;
        // Over the hidden window, on its screen.
        const QRect placed = dialog->frameGeometry();
        // The offset is the sum of both directions: one pixel right and one down passes, two right
        // and one down does not.
        if (dialog->screen() != window->screen() || !screen.contains(placed)
            || (placed.center() - screen.center()).manhattanLength() > 2)
            faults << QStringLiteral("picker at ") + where(placed);
        // Three parts are expected, the directory view and two buttons. The height check below
        // catches a view or button that is visible but squeezed to under 20 px.
        QList<QWidget *> parts = { dialog->findChild<DirectoryView *>() };
        for (ZPushButton *button : dialog->findChildren<ZPushButton *>()) {
            parts << button;
            const QString fault = labelFault(button);
            if (!fault.isEmpty())
                faults << fault;
        }
        QCOMPARE(parts.size(), 3);
        for (QWidget *part : parts) {
            if (!part->isVisible() || !dialog->rect().contains(part->geometry())
                || part->height() < 20)
                faults << part->metaObject()->className() + QStringLiteral(" at ")
                        + where(part->geometry()) + QLatin1String(" in ") + where(dialog->rect());
        }
        // Closing the dialog is what lets chgValue return to the test.
        dialog->reject();
    };
    // Must be queued before chgValue is called: look runs from the event loop turning inside that
    // call, and nothing handles events between its return and the check of looked.
    QTimer::singleShot(0, look);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    // Reset ahead of the last checks, since a failing one returns and destroys the window while
    // the application would still hold its pointer.
    static_cast<ZApplication *>(QCoreApplication::instance())->setMainWidget(nullptr);
    QVERIFY(looked);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1String("; "))));
}

int main(int argc, char **argv)
{
    // The picker test casts the application instance to ZApplication without a check, so the
    // object built here must be one.
    ZApplication app(argc, argv);
    TestScreenSizes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screensizes.moc"
