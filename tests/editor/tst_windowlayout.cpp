/*
 * Builds the settings window and compares its structure and measurements with fixed expectations.
 * Tests of the panel, the headings and the tab order make a bare MyWidget; those that depend on
 * entries open a window on a settings text first. The column tests measure every name again
 * through the delegate's size hints and ask for exact equality with the column, so the list's way
 * of finding the widest name has to agree with the delegate to the pixel. Where names are narrow,
 * the two columns together are expected to take 235 pixels, less a vertical scroll bar if one
 * shows.
 */
#include "directoryview.h"
#include "mywidget.h"
#include "noticebox.h"
#include "processstate.h"
#include "settinglistdelegate.h"
#include "settinglistmodel.h"
#include "settinglistview.h"
#include "settingsformat.h"
#include "util_cst.h"
#include "windowfixture.h"
#include "windowsuite.h"
#include "zapplication.h"
#include "zbasedialog.h"
#include "zpushbutton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QTimer>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

// The window's layout and wiring: its slots, the edit panel, the list's headings and column
// widths, the soft keys.
class TestWindowLayout : public WindowSuite
{
    Q_OBJECT

private slots:
    void metaObjectNamesTheSevenPrivateSlots();
    void editPanelIsBuiltHiddenAtFixedPlaces_data();
    void editPanelIsBuiltHiddenAtFixedPlaces();
    void panelFontAndAlignment();
    void listHasTwoHeadingsThatIgnoreClicks();
    void tabWalksThePanelInScreenOrder();
    void softKeysAreWired();
    void columnWidthRule_data();
    void columnWidthRule();
    void columnWidthIsTheWidestOfManyNames_data();
    void columnWidthIsTheWidestOfManyNames();
    void shortEntriesNeverScrollSideways_data();
    void shortEntriesNeverScrollSideways();
};

void TestWindowLayout::metaObjectNamesTheSevenPrivateSlots()
{
    const QMetaObject &meta = MyWidget::staticMetaObject;
    QCOMPARE(meta.className(), "MyWidget");
    QCOMPARE(meta.superClass()->className(), "ZMainWidget");
    QStringList slotNames;
    // Starting at methodOffset leaves out what the base classes declare. A signal, a public slot
    // or a slot with a parameter added to MyWidget fails in this loop.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Private);
        QCOMPARE(method.parameterCount(), 0);
        slotNames << QString::fromLatin1(method.name());
    }
    // The list is in the order of declaration, so moving a slot in the class fails here too. Slots
    // are invoked by these strings, and a changed spelling would still compile and fail when the
    // call is made.
    QCOMPARE(slotNames,
             QStringList({ "chgSave", "chgCancle", "chgClear", "chgValue", "getFile", "sltSave",
                           "sltQuit" }));
    // The class adds no property of its own to the inherited ones.
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
}

void TestWindowLayout::editPanelIsBuiltHiddenAtFixedPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("nameLabel") << "nameLabel" << QRect(40, 80, 160, 40) << "";
    QTest::newRow("valueEdit") << "valueEdit" << QRect(40, 115, 160, 30) << "";
    // The three buttons fill a width of 240 evenly: 20 to 80, 90 to 150 and 160 to 220, with gaps
    // of 10 and margins of 20. The spaces after "Agree" and "Clear" bring them to the six
    // characters of "Cancel" and are part of the expected text.
    QTest::newRow("agreeButton") << "agreeButton" << QRect(20, 230, 60, 30) << "Agree ";
    QTest::newRow("clearButton") << "clearButton" << QRect(90, 230, 60, 30) << "Clear ";
    QTest::newRow("cancelButton") << "cancelButton" << QRect(160, 230, 60, 30) << "Cancel";
}

void TestWindowLayout::editPanelIsBuiltHiddenAtFixedPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    MyWidget window;
    window.show();
    auto *widget = window.findChild<QWidget *>(name);
    QVERIFY(widget);
    // The geometry is relative to the parent, so the fixed places hold only while the window
    // itself, not its content widget, is the parent.
    QCOMPARE(widget->parentWidget(), &window);
    QCOMPARE(widget->geometry(), geometry);
    QVERIFY(!widget->isVisible());
    QString shown;
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        // The first cast could let a ZPushButton through as well; the panel's buttons have to be
        // plain ones.
        QVERIFY(!qobject_cast<ZPushButton *>(widget));
        shown = button->text();
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        shown = label->text();
    } else {
        // What is neither button nor label is taken to be a line edit without a check, so a row
        // added for another kind of widget needs a branch of its own.
        shown = qobject_cast<QLineEdit *>(widget)->text();
    }
    QCOMPARE(shown, text);
    QVERIFY(listOf(window)->isVisible());
}

void TestWindowLayout::panelFontAndAlignment()
{
    MyWidget window;
    const QFont appFont = QApplication::font();
    auto *label = window.findChild<QLabel *>(QStringLiteral("nameLabel"));
    auto *edit = window.findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    for (QWidget *widget : { static_cast<QWidget *>(label), static_cast<QWidget *>(edit) }) {
        // The size is the panel's own, the family is the application's: a font built from scratch
        // would pass the first check and could fail the second.
        QCOMPARE(widget->font().pixelSize(), 18);
        QCOMPARE(widget->font().family(), appFont.family());
    }
    QCOMPARE(label->alignment(), Qt::AlignHCenter);
    QCOMPARE(edit->alignment(), Qt::AlignHCenter);
    // The object name picks the buttons, so any other push button in the window stays out of the
    // count unless its name ends in "Button" too.
    const auto buttons = window.findChildren<QPushButton *>(QRegularExpression("Button$"));
    QCOMPARE(buttons.size(), 3);
    for (QPushButton *button : buttons)
        QCOMPARE(button->font(), appFont);
}

void TestWindowLayout::listHasTwoHeadingsThatIgnoreClicks()
{
    MyWidget window;
    SettingListView *list = listOf(window);
    QCOMPARE(list->parentWidget(), window.getContentWidget());
    QCOMPARE(list->model()->columnCount(), 2);
    // The trailing spaces belong to the heading, and they count in its width, which is the least
    // the first column can have.
    QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Item Name   "));
    QCOMPARE(list->model()->headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("ContentValue"));
    QVERIFY(!list->header()->sectionsClickable());
    QVERIFY(!list->isSortingEnabled());
}

void TestWindowLayout::tabWalksThePanelInScreenOrder()
{
    MyWidget window;
    QStringList order;
    QWidget *widget = window.findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    for (int i = 0; i < 4; ++i) {
        order << widget->objectName();
        // The focus chain is a ring through the window's widgets, whether shown or hidden, so the
        // panel can be walked while it is not open. Widgets that take no focus or are not named as
        // buttons are stepped over; valueEdit enters the list only as the starting point.
        widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus || !widget->objectName().endsWith("Button"))
            widget = widget->nextInFocusChain();
    }
    QCOMPARE(order, QStringList({ "valueEdit", "agreeButton", "clearButton", "cancelButton" }));
}

void TestWindowLayout::softKeysAreWired()
{
    // The first line is deliberately not "[setup]". A save writes it as "[setup]", so the file
    // changes on saving even though no entry was edited; that tells a key that saves from one that
    // does nothing.
    auto window = openWindow("[x\nname=Keys\nS.a=1\n");
    QVERIFY(window);
    auto *keys = window->findChild<UTIL_CST *>();
    QVERIFY(keys);
    QCOMPARE(window->getCSTWidget(), keys);
    QCOMPARE(keys->getLeftBtn()->text(), QStringLiteral("Menu"));
    QCOMPARE(keys->getMidBtn()->text(), QStringLiteral("Save Files  "));
    QCOMPARE(keys->getRightBtn()->text(), QStringLiteral("Exit"));

    // The left key does nothing: the file stays as it was written.
    const QByteArray before = contentsOf(settingsPath);
    QTest::mouseClick(keys->getLeftBtn(), Qt::LeftButton);
    // A notice would be queued: running what is posted is the exact wait for one.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(contentsOf(settingsPath), before);
    QVERIFY(!window->findChild<NoticeBox *>());

    // The middle key saves.
    QTest::mouseClick(keys->getMidBtn(), Qt::LeftButton);
    QFile saved(settingsPath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The entries come back as they were and the first line in its normal form, which proves that
    // the middle key wrote the file.
    QCOMPARE(saved.readAll(), QByteArray("[setup]\nname=Keys\nS.a=1\n"));

    // The right key leaves the event loop with status 0 when no program follows.
    QTimer::singleShot(0, keys->getRightBtn(),
                       [keys] { QTest::mouseClick(keys->getRightBtn(), Qt::LeftButton); });
    // The guard goes with this test: left running, it would end a later test's event loop.
    QTimer guard;
    guard.setSingleShot(true);
    // Status 7 differs from the 0 expected below, so a right key that does not end the loop gives
    // a failed comparison after five seconds instead of a hang.
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    guard.start(5000);
    // The click was put on a timer because exit acts on a running event loop: made before this
    // call, it would have no loop to end.
    QCOMPARE(QCoreApplication::exec(), 0);
}

void TestWindowLayout::columnWidthRule_data()
{
    QTest::addColumn<QByteArray>("text");
    // True where the first column stays under 160 pixels; the width rule for the second column
    // depends on it.
    QTest::addColumn<bool>("narrowNames");
    // The file's bytes as they are, for bytes no text encodes to; else text is encoded.
    QTest::addColumn<bool>("asBytes");
    QTest::newRow("no file: heading alone") << QByteArray() << true << false;
    QTest::newRow("short names, long values")
        << QByteArray("S.a=a very long value that is much wider than the list itself\n"
                      "L.b=1\nP.c=/\n")
        << true << false;
    QTest::newRow("Chinese names")
        << QByteArray("S.\xe5\x90\x8d\xe7\xa7\xb0=x\nL.\xe6\x8c\xaf=1\n") << true << false;
    // Pairs such as "AV" may be drawn closer together and "ffl" may become one glyph, so adding up
    // single letters can miss the true width.
    QTest::newRow("kerning pairs and ligature letters")
        << QByteArray("S.AVAVAVAV=x\nS.WAVE To Ty=y\nL.office fluff=1\nS.LTAVATAR=z\n") << true
        << false;
    QTest::newRow("tied widths") << QByteArray("S.entry_111=1\nS.entry_999=2\nL.entry_555=1\n")
                                 << true << false;
    // The literals are split because a hex escape takes in every hex digit that follows: "\x81e"
    // would be read as one number, not as a byte and the letter "e".
    QTest::newRow("combining marks and tabs") << QByteArray("S.e\xcc\x81"
                                                            "e\xcc\x81"
                                                            "e\xcc\x81=1\nS.a\tb=2\n")
                                              << true << false;
    // The mark ends the widest name, so an error in measuring the mark goes straight into the
    // column's width.
    QTest::newRow("a mark at the end of the widest name")
        << QByteArray("S.short=1\nS.longer e\xcc\x81=2\nL.mid name=1\n") << true << false;
    QTest::newRow("a wide name") << QByteArray(
        "S.a name wide enough to need more than one hundred and sixty pixels=v\n"
        "S.b=w\n") << false << false;
    // Names are summed in blocks of units; one only its last block tells apart.
    QTest::newRow("long names, a mark in the last block")
        << "S." + QByteArray(300, 'i') + "=1\nS." + QByteArray(299, 'i') + "e\xcc\x81=2\n"
        << false << false;
    QTest::newRow("Chinese names past a word of bytes")
        << QByteArray("S.设置项目音量铃声=x\nL.壁纸=1\nS.设置项目音量铃=y\n") << true << false;
    QTest::newRow("ASCII and Chinese in one name")
        << QByteArray("S.ab设置cd音量ef=1\nS.entry_12345678=2\nL.设置x=1\n") << true << false;
    // Each unit is measured the first time, its pair kept the second, summed from the pair
    // after that: the widest name comes last, then first.
    QTest::newRow("units met again, widest last")
        << QByteArray("S.设=1\nS.设置=1\nS.设置音=1\nS.设置音量=1\nS.设置音量铃=1\n") << true
        << false;
    QTest::newRow("units met again, widest first")
        << QByteArray("S.设置音量铃=1\nS.设置音量=1\nS.设置音=1\nS.设置=1\nS.设=1\n") << true
        << false;
    QTest::newRow("units measured as a whole")
        << QByteArray("S.设置…=1\nS.①②③=2\nS.abc=3\n") << true << false;
    QTest::newRow("Chinese punctuation and symbols")
        << QByteArray("S.“音量”=1\nS.‘铃’—…‰※=2\nL.℃№Ⅰⅰ←→=1\nS.∑√≤≥①⑴⒈=3\n"
                      "S.─┼■○▲★♀=4\nL.设置（１）—“a”=1\n")
        << true << false;
    // 0x81 calls for a second byte, but the "=" after it is 0x3D, below the 0x40 where GBK's
    // second bytes start.
    QTest::newRow("a lone lead byte at the end of a name")
        << QByteArray("S.abcdef\x81=1\nS.abcdef=2\nL.abcdeg\x81=1\n") << true << true;
    // 0x7F is the one value left out between 0x40 and 0xFE, the range of GBK's second bytes. The
    // literal is split before "cd", since both letters are hex digits and would join the escape.
    QTest::newRow("a lead byte with no trail after it") << QByteArray("S.ab\x81\x7f"
                                                                      "cd=1\nS.abcdefgh=2\n")
                                                        << true << true;
    // GBK's lead bytes run from 0x81 to 0xFE, so 0x80 and 0xFF lie just outside at either end.
    QTest::newRow("bytes that lead nothing")
        << QByteArray("S.x\x80y\xffz=1\nS.xxyyzz=2\n") << true << true;
    // "abcdefg" is the longest name, but the box in the "L." row is expected to add more than one
    // letter's width. A search by text width alone would settle on the wrong row.
    QTest::newRow("a check box outweighs a wider name")
        << QByteArray("S.abcdefg=1\nL.abcdef=1\nS.abcdef=1\n") << true << false;
    QTest::newRow("names past what the delegate lays out")
        << "S." + QByteArray(5000, 'W') + "=1\nL." + QByteArray(4000, 'W') + "=1\nS.a=2\n"
        << false << false;
}

void TestWindowLayout::columnWidthRule()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, narrowNames);
    QFETCH(bool, asBytes);
    std::unique_ptr<MyWidget> window;
    // The helper takes text that it encodes, which cannot give these bytes, so its steps are done
    // by hand. The path and the file have to be in place before the window is constructed, and the
    // size matters because the expected widths are for a window 240 wide.
    if (asBytes) {
        settingsPath = dir.filePath(QStringLiteral("as-bytes.cfg"));
        QVERIFY(putFile(settingsPath, text));
        window = std::make_unique<MyWidget>();
        window->resize(240, 320);
        window->show();
    } else {
        window = openWindow(QString::fromUtf8(text).toUtf8());
    }
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Column 0 is exactly as wide as its heading or its widest name.
    int widest = list->header()->sectionSizeHint(0);
    QStyleOptionViewItem option;
    option.initFrom(list);
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        widest = std::max(widest, list->sizeHintForIndex(index).width());
    }
    const int nameWidth = list->columnWidth(0);
    QCOMPARE(nameWidth, widest);
    QCOMPARE(nameWidth < 160, narrowNames);
    // Narrow names leave the rest of 235 to the values: a first column of 90 gives a second of
    // 145, however long the values are. From 160 on, the second column follows its contents
    // instead and is at least as wide as its heading.
    if (narrowNames) {
        QCOMPARE(list->columnWidthMode(1), SettingListView::Manual);
        QCOMPARE(list->columnWidth(1), 235 - nameWidth);
    } else {
        QCOMPARE(list->columnWidthMode(1), SettingListView::Maximum);
        QVERIFY(list->columnWidth(1) >= list->header()->sectionSizeHint(1));
    }
}

void TestWindowLayout::shortEntriesNeverScrollSideways_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("scrollsDown");
    QTest::newRow("a few: no scroll bar") << 3 << false;
    QTest::newRow("more than fit: a vertical scroll bar") << 60 << true;
}

void TestWindowLayout::shortEntriesNeverScrollSideways()
{
    QFETCH(int, rows);
    QFETCH(bool, scrollsDown);
    QByteArray text = "[setup]\nname=t\n";
    for (int row = 0; row < rows; ++row)
        text += "S.entry" + QByteArray::number(row) + "=value\n";
    auto window = openWindow(text);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    SettingListView *list = listOf(*window);
    // The bar's visibility settles with the layout, so it is waited for, and its width is read
    // only after that.
    QTRY_COMPARE(list->verticalScrollBar()->isVisible(), scrollsDown);
    const int room = scrollsDown ? list->verticalScrollBar()->width() : 0;
    // The two columns still end where they would without the bar, short of its width.
    QTRY_COMPARE(list->columnWidth(0) + list->columnWidth(1), 235 - room);
    QVERIFY(list->header()->length() <= list->viewport()->width());
    // A maximum of 0 means there is nowhere to scroll to; the bar being hidden alone would not
    // prove that.
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    // Scrolling to the end and back moves nothing sideways.
    list->scrollToBottom();
    list->scrollToTop();
    QCOMPARE(list->horizontalScrollBar()->value(), 0);
}

void TestWindowLayout::columnWidthIsTheWidestOfManyNames_data()
{
    QTest::addColumn<QString>("letters");
    // No "=" and no line break may be among the letters, since either would end a name early and
    // change what the row tests.
    QTest::newRow("Latin, digits and Chinese") << QStringLiteral("AVTWaeiflo017 _.-设置音量铃声");
    QTest::newRow("and Chinese punctuation and symbols")
        << QStringLiteral("AVTWaeiflo017 _.-设置音量“”‘’—…※℃№Ⅰ→≤①⑴─■★（）");
}

void TestWindowLayout::columnWidthIsTheWidestOfManyNames()
{
    // Many names of similar width, as a large file has.
    QFETCH(QString, letters);
    // The fixed seed gives the same names at each run, so a failure can be repeated.
    QRandomGenerator random(20261218);
    QString text;
    for (int i = 0; i < 3000; ++i) {
        // Rows alternate between strings and Booleans, so the widest row may owe its width to its
        // check box and not to its letters.
        text += i % 2 ? QStringLiteral("L.") : QStringLiteral("S.");
        // bounded(6) gives 0 to 5, so names have 3 to 8 letters: close enough in width that a
        // small error in measuring can pick the wrong one.
        const int length = 3 + int(random.bounded(6));
        for (int j = 0; j < length; ++j)
            text += letters.at(int(random.bounded(letters.size())));
        text += QStringLiteral("=1\n");
    }
    auto window = openWindow(text.toUtf8());
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    // All 3000 rows are measured one at a time and compared with the width the list found for
    // itself.
    int widest = list->header()->sectionSizeHint(0);
    for (int row = 0; row < list->model()->rowCount(); ++row)
        widest = std::max(widest, list->sizeHintForIndex(list->model()->index(row, 0)).width());
    QCOMPARE(list->columnWidth(0), widest);
}

int main(int argc, char **argv)
{
    return windowSuiteMain<TestWindowLayout>(argc, argv);
}

#include "tst_windowlayout.moc"
