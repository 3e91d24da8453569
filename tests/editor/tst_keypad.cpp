#include "directoryview.h"
#include "folderitem.h"
#include "mywidget.h"
#include "processstate.h"
#include "settinglistmodel.h"
#include "settinglistview.h"
#include "util_cst.h"
#include "windowfixture.h"
#include "zapplication.h"
#include "zbasedialog.h"
#include "zpushbutton.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QTimer>

#include <functional>
#include <linux/input-event-codes.h>
#include <memory>

// Everything a keypad user does, with neither Tab nor a pointer: keys go to whatever
// widget has the focus, as a keyboard's do.
class TestKeypad : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void softKeysAnswerTheirKeys_data();
    void softKeysAnswerTheirKeys();
    void booleanRowTogglesOnAnyCell_data();
    void booleanRowTogglesOnAnyCell();
    void editPanelWorksByKeys_data();
    void editPanelWorksByKeys();
    void pickerWorksByKeys_data();
    void pickerWorksByKeys();
    void keysWithoutASymbolActByTheirCode_data();
    void keysWithoutASymbolActByTheirCode();

private:
    std::unique_ptr<MyWidget> openWindow(const QByteArray &text);
    // Keys and text in a line: "Return t:abc Down F2"; t: types what follows it.
    static void press(const QString &keys);
    static SettingListView *listOf(MyWidget &window)
    {
        return window.findChild<SettingListView *>(QStringLiteral("settingList"));
    }
    static QByteArray contentsOf(const QString &path) { return WindowFixture::contentsOf(path); }

    QTemporaryDir dir;
};

void TestKeypad::initTestCase()
{
    QVERIFY(dir.isValid());
}

void TestKeypad::init()
{
    WindowFixture::resetProcessState();
}

std::unique_ptr<MyWidget> TestKeypad::openWindow(const QByteArray &text)
{
    auto window = WindowFixture::openWindow(dir, text);
    // Keys reach the window that is active, as on a handset.
    if (!window || !QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    return window;
}

void TestKeypad::press(const QString &keys)
{
    for (const QString &token : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QWidget *target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeWindow();
        QVERIFY2(target, qPrintable(QStringLiteral("no widget takes %1").arg(token)));
        if (token.startsWith(QLatin1String("t:"))) {
            QTest::keyClicks(target, token.mid(2));
            continue;
        }
        const QKeySequence key = QKeySequence::fromString(token);
        QVERIFY2(key.count() == 1, qPrintable(token));
        // QTest's own text lookup knows no handset keys, so the text goes with the key here.
        const Qt::Key code = key[0].key();
        const QString text = code == Qt::Key_Space            ? QStringLiteral(" ")
            : code == Qt::Key_Return || code == Qt::Key_Enter ? QStringLiteral("\r")
            : code == Qt::Key_Escape                          ? QStringLiteral("\x1b")
            : code > 0x20 && code < 0x7f                      ? QString(QChar(code))
                                                              : QString();
        QTest::sendKeyEvent(QTest::Press, target, code, text, key[0].keyboardModifiers());
        // The press may have closed the window or moved the focus; the release goes where
        // a keyboard's would.
        if (QWidget *now = QApplication::focusWidget())
            target = now;
        QTest::sendKeyEvent(QTest::Release, target, code, text, key[0].keyboardModifiers());
    }
}

void TestKeypad::softKeysAnswerTheirKeys_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("saves");
    QTest::addColumn<bool>("exits");
    const struct
    {
        const char *key;
        bool saves;
        bool exits;
    } softKeys[] = {
        { "Context1", false, false },
        { "Menu", false, false },
        { "F1", false, false },
        { "F2", true, false },
        { "Send", true, false },
        { "Call", true, false },
        { "Context2", false, true },
        { "Back", false, true },
        { "Exit", false, true },
        { "Cancel", false, true },
        { "Close", false, true },
        { "F3", false, true },
        // The centre key acts on the row or the panel's field, never saves; Clear
        // only clears the panel.
        { "Select", false, false },
        { "Clear", false, false },
    };
    for (const auto &softKey : softKeys) {
        QTest::newRow(qPrintable(QStringLiteral("%1 in the list").arg(softKey.key)))
            << QString::fromLatin1(softKey.key) << softKey.saves << softKey.exits;
        // The soft keys stay live while a value is being typed.
        QTest::newRow(qPrintable(QStringLiteral("%1 in the edit panel").arg(softKey.key)))
            << QStringLiteral("Down Return t:typed %1").arg(softKey.key) << softKey.saves
            << softKey.exits;
    }
    // The pound key saves from the list; in the panel it is typed.
    QTest::newRow("# in the list") << "#" << true << false;
    QTest::newRow("# in the edit panel") << "Down Return #" << false << false;
}

void TestKeypad::softKeysAnswerTheirKeys()
{
    QFETCH(QString, keys);
    QFETCH(bool, saves);
    QFETCH(bool, exits);
    // Not yet as prefpad writes it, so a save shows in the bytes.
    auto window = openWindow("[x\nname=Keys\nL.on=1\nS.a=1\n");
    QVERIFY(window);
    const QByteArray before = contentsOf(settingsPath);

    // The timers go with the test: a late exit() would end the next event loop at once.
    QTimer stay, guard;
    connect(&stay, &QTimer::timeout, qApp, [] { QCoreApplication::exit(5); });
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    // A second exit() would overwrite the first one's status.
    bool exitPressed = false;
    connect(window->findChild<UTIL_CST *>()->getRightBtn(), &QPushButton::clicked, this,
            [&exitPressed] { exitPressed = true; });
    QTimer::singleShot(0, window.get(), [&] {
        press(keys);
        if (!exitPressed)
            stay.start(0);
    });
    guard.start(5000);
    const int status = QCoreApplication::exec();
    QCOMPARE(status, exits ? 0 : 5);
    // The value typed in the panel is not agreed, so the save writes the old one.
    QCOMPARE(contentsOf(settingsPath),
             saves ? QByteArray("[setup]\nname=Keys\nL.on=1\nS.a=1\n") : before);
}

void TestKeypad::booleanRowTogglesOnAnyCell_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("key");
    for (const char *key : { "Space", "Return", "Enter", "Select" }) {
        for (int column : { 0, 1 })
            QTest::newRow(qPrintable(QStringLiteral("%1 on cell %2").arg(key).arg(column)))
                << column << QString::fromLatin1(key);
    }
}

void TestKeypad::booleanRowTogglesOnAnyCell()
{
    QFETCH(int, column);
    QFETCH(QString, key);
    auto window = openWindow("[setup]\nname=t\nL.on=1\nS.a=1\n");
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    list->setCurrentIndex(list->model()->index(0, column));
    QVERIFY(list->hasFocus());
    press(key);
    QVERIFY(!list->settingModel()->entries().isOn(0));
    press(key);
    QVERIFY(list->settingModel()->entries().isOn(0));
    // Toggling opens nothing.
    QVERIFY(list->isVisible());
}

void TestKeypad::editPanelWorksByKeys_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("value");
    QTest::newRow("typed, then Return agrees") << "Return t:2 Return"
                                               << "12";
    QTest::newRow("typed, then Agree by the arrows") << "Return t:2 Down Return"
                                                     << "12";
    QTest::newRow("Clear, then new text agreed") << "Return Down Right Return t:new Return"
                                                 << "new";
    QTest::newRow("typed, then Cancel") << "Return t:zzz Down Right Right Return"
                                        << "1";
    QTest::newRow("Right stops at Cancel") << "Return t:zzz Down Right Right Right Right Return"
                                           << "1";
    QTest::newRow("Left stops at Agree") << "Return t:2 Down Right Left Left Return"
                                         << "12";
    QTest::newRow("Up goes back to the value") << "Return Down Up t:3 Return"
                                               << "13";
    QTest::newRow("typed, then Escape") << "Return t:zzz Escape"
                                        << "1";
    // The centre key: opens the panel, agrees from the value, presses the focused button.
    QTest::newRow("Select, typed, Select agrees") << "Select t:2 Select"
                                                  << "12";
    QTest::newRow("Select on Clear, new text, Select") << "Select Down Right Select t:new Select"
                                                       << "new";
    QTest::newRow("Select on Cancel") << "Select t:zzz Down Right Right Select"
                                      << "1";
    QTest::newRow("the Clear key, new text agreed") << "Return t:zzz Clear t:new Return"
                                                    << "new";
    QTest::newRow("digits and star typed") << "Return # * 0 Return"
                                           << "1#*0";
}

void TestKeypad::editPanelWorksByKeys()
{
    QFETCH(QString, keys);
    QFETCH(QString, value);
    auto window = openWindow("[setup]\nname=t\nS.a=1\n");
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    list->setCurrentIndex(list->model()->index(0, 1));
    press(keys);
    QCOMPARE(list->settingModel()->text(0, 1), value);
    // Every way out of the panel leaves the list shown and in focus for the next key.
    QVERIFY(list->isVisible());
    QVERIFY(!window->findChild<QLineEdit *>(QStringLiteral("valueEdit"))->isVisible());
    QVERIFY(list->hasFocus());
}

void TestKeypad::pickerWorksByKeys_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("picked"); // the row under the root picked, -1 the root, -2 none
    QTest::newRow("folder: OK at once") << QByteArray("P.dir=/old/") << "F1" << -1;
    QTest::newRow("folder: Context1 on the first folder")
        << QByteArray("P.dir=/old/") << "Down Context1" << 0;
    QTest::newRow("folder: Cancel by F3") << QByteArray("P.dir=/old/") << "Down F3" << -2;
    QTest::newRow("folder: Cancel by Back") << QByteArray("P.dir=/old/") << "Back" << -2;
    QTest::newRow("file: the second item") << QByteArray("F.file=/old") << "Down Down F1" << 1;
    QTest::newRow("file: Cancel by Context2") << QByteArray("F.file=/old") << "Context2" << -2;
    QTest::newRow("folder: OK by Menu") << QByteArray("P.dir=/old/") << "Down Menu" << 0;
    QTest::newRow("folder: Cancel by Exit") << QByteArray("P.dir=/old/") << "Down Exit" << -2;
    QTest::newRow("file: Cancel by Cancel") << QByteArray("F.file=/old") << "Cancel" << -2;
    // The centre key does not end the picker: only its two soft keys do.
    QTest::newRow("folder: Select, then OK") << QByteArray("P.dir=/old/") << "Select F1" << -1;
    QTest::newRow("folder: the root closed and opened, OK")
        << QByteArray("P.dir=/old/") << "Down Up Left Right F1" << -1;
}

void TestKeypad::pickerWorksByKeys()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, keys);
    QFETCH(int, picked);
    auto window = openWindow("[setup]\nname=t\n" + entry + "\n");
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    const QString old = list->settingModel()->text(0, 1);
    list->setCurrentIndex(list->model()->index(0, 0));

    QString expected = old;
    bool picking = false;
    std::function<void()> pick = [&] {
        auto *dialog = qobject_cast<ZBaseDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isActiveWindow()) {
            QTimer::singleShot(10, pick);
            return;
        }
        picking = true;
        auto *view = dialog->findChild<DirectoryView *>();
        // The tree has the focus from the start: no Tab is needed to reach it.
        QCOMPARE(QApplication::focusWidget(), view);
        FolderItem *root = view->topLevelItem(0);
        QVERIFY(root && root->childCount() > picked);
        if (picked >= -1) {
            const QModelIndex item
                = picked < 0 ? root->index() : view->model()->index(picked, 0, root->index());
            expected = item == root->index() ? QStringLiteral("/")
                                             : QLatin1Char('/') + item.data().toString();
            if (entry.startsWith('P'))
                expected += QLatin1Char('/');
        }
        press(keys);
        if (dialog->isVisible()) {
            dialog->reject();
            QFAIL("the keys did not close the picker");
        }
    };
    QTimer::singleShot(0, pick);
    press(QStringLiteral("Return"));
    QVERIFY(picking);
    QCOMPARE(list->settingModel()->text(0, 1), expected);
    QTRY_VERIFY(list->hasFocus());
}

void TestKeypad::keysWithoutASymbolActByTheirCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("toggles");
    QTest::addColumn<bool>("saves");
    QTest::newRow("OK toggles") << KEY_OK << true << false;
    QTest::newRow("Select toggles") << KEY_SELECT << true << false;
    QTest::newRow("pound saves") << KEY_NUMERIC_POUND << false << true;
    QTest::newRow("an unknown code does nothing") << KEY_KBDILLUMUP << false << false;
}

void TestKeypad::keysWithoutASymbolActByTheirCode()
{
    QFETCH(int, code);
    QFETCH(bool, toggles);
    QFETCH(bool, saves);
    // As xkbcommon's default map gives them on libinput: no key, the code plus 8.
    auto window = openWindow("[x\nname=t\nL.on=1\n");
    QVERIFY(window);
    const QByteArray before = contentsOf(settingsPath);
    SettingListView *list = listOf(*window);
    list->setCurrentIndex(list->model()->index(0, 0));
    for (QEvent::Type type : { QEvent::KeyPress, QEvent::KeyRelease }) {
        QKeyEvent key(type, 0, Qt::NoModifier, quint32(code) + 8, 0, 0);
        QApplication::sendEvent(list, &key);
    }
    QCOMPARE(list->settingModel()->entries().isOn(0), !toggles);
    QCOMPARE(contentsOf(settingsPath) != before, saves);
}

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    TestKeypad test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keypad.moc"
