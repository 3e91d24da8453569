/*
 * Drives the real settings window, on real files in a temporary folder, and checks what it shows,
 * asks and writes. A typical test writes bytes to a file, names it in the global settingsPath,
 * builds a MyWidget that loads it, then runs a slot by name and compares the file or the list's
 * model. Notices and questions are child boxes that appear from the event loop, so tests wait for
 * them by object name and answer with mouse clicks. settingsPath and programName are process-wide,
 * so init() resets the state before each test and data row. Pixel checks depend on the font that
 * initTestCase() sets first.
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

// The window's layout and wiring, on the offscreen platform with a fixed font.
class TestMyWidget : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs private slots in the order they are declared: initTestCase() once, init()
    // before each test function and again for each data row. A slot ending in _data supplies rows
    // to the slot of the same name without that ending, so the two must be renamed together.
    void initTestCase();
    void init();
    void metaObjectNamesTheSevenPrivateSlots();
    void editPanelIsBuiltHiddenAtFixedPlaces_data();
    void editPanelIsBuiltHiddenAtFixedPlaces();
    void panelFontAndAlignment();
    void listHasTwoHeadingsThatIgnoreClicks();
    void tabWalksThePanelInScreenOrder();
    void softKeysAreWired();
    void titleComesFromTheFile_data();
    void titleComesFromTheFile();
    void rowsStayInFileOrder();
    void columnWidthRule_data();
    void columnWidthRule();
    void columnWidthIsTheWidestOfManyNames();
    void shortEntriesNeverScrollSideways_data();
    void shortEntriesNeverScrollSideways();
    void saveRefusalsAreReportedAndWriteNothing_data();
    void saveRefusalsAreReportedAndWriteNothing();
    void saveFailureIsReportedAndKeepsTheRows();
    void invalidBytesAreReplacedOnlyAfterAsking_data();
    void invalidBytesAreReplacedOnlyAfterAsking();
    void unreadableFileIsReported();
    void fileTooLargeIsNotRead();
    void kernelFileIsNeitherReadNorWritten();
    void settingsPathIsTheCommandLinesBytes();
    void changedFileIsReplacedOnlyAfterAsking_data();
    void changedFileIsReplacedOnlyAfterAsking();
    void swappedFolderQuestionSaysWhereThePathLeads();
    void unseenContentIsDroppedOnlyAfterAsking_data();
    void unseenContentIsDroppedOnlyAfterAsking();
    void unreadFileIsReplacedOnlyAfterAsking_data();
    void unreadFileIsReplacedOnlyAfterAsking();
    void textFromTheFileIsShownAsItIs();
    void noticesAreHandsetNotices();
    void editPanelKeepsLongValuesWhole();
    void typedReplacementCharacterIsRefused();
    void valueEndingInCarriageReturnSavesAsItWas();
    void editPanelBound_data();
    void editPanelBound();
    void longValuesAreDrawnCutToTheirCell_data();
    void longValuesAreDrawnCutToTheirCell();
    void fittingPrefixIsCutBetweenCharacters_data();
    void fittingPrefixIsCutBetweenCharacters();
    void pickedFileNamesTheFileItReadsBackAs_data();
    void pickedFileNamesTheFileItReadsBackAs();

private:
    // Callers pass the wanted text as ASCII or UTF-8 bytes. Tests that need malformed bytes write
    // the file themselves, set settingsPath and construct MyWidget directly, since the window
    // loads while it is being built or shown.
    std::unique_ptr<MyWidget> openWindow(const QByteArray &gbkText);
    // Finds the list by its object name, so renaming "settingList" in the window gives null here
    // and breaks nearly the whole suite at once.
    static SettingListView *listOf(MyWidget &window)
    {
        return window.findChild<SettingListView *>(QStringLiteral("settingList"));
    }

    // The message box the window put up, once the event loop has shown it.
    static NoticeBox *waitForBox(MyWidget &window, const QString &objectName)
    {
        NoticeBox *box = nullptr;
        // qWaitFor() runs the event loop while it polls, which is what lets a queued box be
        // created and shown. The lookup is repeated at each poll because the box may not exist on
        // the first one. On timeout the caller gets null and its QVERIFY fails, rather than the
        // test hanging.
        const bool shown = QTest::qWaitFor([&] {
            box = window.findChild<NoticeBox *>(objectName);
            return box && box->isVisible();
        });
        return shown ? box : nullptr;
    }
    // Replaces the file's contents and reports failure for a file that can't be opened as well as
    // for a short write. The local QFile closes on return, which flushes the bytes before a window
    // reads them.
    static bool putFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(bytes) == bytes.size();
    }
    static QByteArray contentsOf(const QString &path) { return WindowFixture::contentsOf(path); }

    // One folder for the whole run, deleted with the test object. Files left by one test are still
    // there for the next, so a test that needs a fresh file must pick its own name, truncate, or
    // remove the file when done.
    QTemporaryDir dir;
};

void TestMyWidget::initTestCase()
{
    // Without a usable temporary folder no file test means anything; a failure here makes Qt Test
    // skip the rest of the run.
    QVERIFY(dir.isValid());
    // Sized in pixels, not points, so text widths don't change with the screen's resolution. The
    // column rules below compare against fixed limits such as 160 and 235 pixels, and another font
    // could push a row's names across them. It must be set before the first window is built.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
}

void TestMyWidget::init()
{
    // Runs before each data row too, so a path or title left in the globals by one row can't
    // decide the outcome of the next.
    WindowFixture::resetProcessState();
}

std::unique_ptr<MyWidget> TestMyWidget::openWindow(const QByteArray &gbkText)
{
    return WindowFixture::openWindow(dir, gbkText);
}

void TestMyWidget::metaObjectNamesTheSevenPrivateSlots()
{
    const QMetaObject &meta = MyWidget::staticMetaObject;
    QCOMPARE(meta.className(), "MyWidget");
    QCOMPARE(meta.superClass()->className(), "ZMainWidget");
    QStringList slotNames;
    // methodOffset() skips the inherited methods, so the loop sees what MyWidget itself adds. The
    // tests call these slots by name and without arguments, which is why their kind, parameter
    // count and exact spelling ("chgCancle" included) are pinned down here. The names are compared
    // in declaration order, so moving a slot fails too.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Private);
        QCOMPARE(method.parameterCount(), 0);
        slotNames << QString::fromLatin1(method.name());
    }
    QCOMPARE(slotNames,
             QStringList({ "chgSave", "chgCancle", "chgClear", "chgValue", "getFile", "sltSave",
                           "sltQuit" }));
    // The two numbers are equal exactly when the class declares no property of its own.
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
}

void TestMyWidget::editPanelIsBuiltHiddenAtFixedPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    // Geometry is relative to the window. The label covers y 80 to 119 and the field starts at
    // 115, so the two rectangles share five pixel rows by design of these numbers. The buttons are
    // 60 wide at x 20, 90 and 160, which leaves 10 pixels between neighbours.
    QTest::newRow("nameLabel") << "nameLabel" << QRect(40, 80, 160, 40) << "";
    QTest::newRow("valueEdit") << "valueEdit" << QRect(40, 115, 160, 30) << "";
    // The space after "Agree" and "Clear" belongs to the expected text: both are padded to the six
    // characters of "Cancel", and the comparison is exact.
    QTest::newRow("agreeButton") << "agreeButton" << QRect(20, 230, 60, 30) << "Agree ";
    QTest::newRow("clearButton") << "clearButton" << QRect(90, 230, 60, 30) << "Clear ";
    QTest::newRow("cancelButton") << "cancelButton" << QRect(160, 230, 60, 30) << "Cancel";
}

void TestMyWidget::editPanelIsBuiltHiddenAtFixedPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    MyWidget window;
    window.show();
    auto *widget = window.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget(), &window);
    QCOMPARE(widget->geometry(), geometry);
    // isVisible() is false for any child of a hidden window, so this says something only because
    // show() came first. The list is checked visible at the end for the same reason: it proves the
    // window is up and the panel alone is hidden.
    QVERIFY(!widget->isVisible());
    QString shown;
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        // ZPushButton would also pass the cast to QPushButton if it derives from it, so this
        // second cast is what tells a plain button from the themed one.
        QVERIFY(!qobject_cast<ZPushButton *>(widget));
        shown = button->text();
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        shown = label->text();
    } else {
        // The last branch takes whatever is neither button nor label to be a line edit. A data row
        // for another kind of widget needs a branch of its own above it.
        shown = qobject_cast<QLineEdit *>(widget)->text();
    }
    QCOMPARE(shown, text);
    QVERIFY(listOf(window)->isVisible());
}

void TestMyWidget::panelFontAndAlignment()
{
    MyWidget window;
    const QFont appFont = QApplication::font();
    auto *label = window.findChild<QLabel *>(QStringLiteral("nameLabel"));
    auto *edit = window.findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    // The label and the field take a size of 18 pixels but keep the application's family, so both
    // parts are compared, not the whole font. The buttons further down must equal the application
    // font outright.
    for (QWidget *widget : { static_cast<QWidget *>(label), static_cast<QWidget *>(edit) }) {
        QCOMPARE(widget->font().pixelSize(), 18);
        QCOMPARE(widget->font().family(), appFont.family());
    }
    // An exact comparison: adding a vertical flag such as Qt::AlignVCenter to either widget would
    // fail it.
    QCOMPARE(label->alignment(), Qt::AlignHCenter);
    QCOMPARE(edit->alignment(), Qt::AlignHCenter);
    // Matches object names that end in "Button". The count of 3 keeps the loop below from passing
    // on an empty list, and also fails if another push button takes such a name.
    const auto buttons = window.findChildren<QPushButton *>(QRegularExpression("Button$"));
    QCOMPARE(buttons.size(), 3);
    for (QPushButton *button : buttons)
        QCOMPARE(button->font(), appFont);
}

void TestMyWidget::listHasTwoHeadingsThatIgnoreClicks()
{
    MyWidget window;
    SettingListView *list = listOf(window);
    // The list sits in the window's content widget, while the edit panel's widgets are children of
    // the window itself.
    QCOMPARE(list->parentWidget(), window.getContentWidget());
    QCOMPARE(list->model()->columnCount(), 2);
    QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Item Name   "));
    QCOMPARE(list->model()->headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("ContentValue"));
    // Both are needed to keep file order: sorting off in the view, and headings that don't take a
    // click as a request to sort. rowsStayInFileOrder() tries the same with real clicks.
    QVERIFY(!list->header()->sectionsClickable());
    QVERIFY(!list->isSortingEnabled());
}

void TestMyWidget::tabWalksThePanelInScreenOrder()
{
    MyWidget window;
    QStringList order;
    QWidget *widget = window.findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    // Each round notes the current widget and then walks on to the next focusable one whose name
    // ends in "Button", passing over the window's other widgets. Four rounds give the field and
    // three buttons. The focus chain is a ring, so the walk after the last name comes round to a
    // button again and ends.
    for (int i = 0; i < 4; ++i) {
        order << widget->objectName();
        widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus || !widget->objectName().endsWith("Button"))
            widget = widget->nextInFocusChain();
    }
    QCOMPARE(order, QStringList({ "valueEdit", "agreeButton", "clearButton", "cancelButton" }));
}

void TestMyWidget::softKeysAreWired()
{
    // The first line is deliberately not "[setup]". Saving rewrites it, so a save shows up in the
    // bytes even though no entry changed: "[x" becomes "[setup]". With a proper heading, a left
    // key that saved by mistake would go unnoticed.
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
    // The file still starts with "[x", so no save has happened.
    QCOMPARE(contentsOf(settingsPath), before);
    QVERIFY(!window->findChild<NoticeBox *>());

    // The middle key saves.
    QTest::mouseClick(keys->getMidBtn(), Qt::LeftButton);
    QFile saved(settingsPath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("[setup]\nname=Keys\nS.a=1\n"));

    // The right key leaves the event loop with status 0 when no program follows.
    QTimer::singleShot(0, keys->getRightBtn(),
                       [keys] { QTest::mouseClick(keys->getRightBtn(), Qt::LeftButton); });
    // The guard goes with this test: left running, it would end a later test's event loop.
    QTimer guard;
    guard.setSingleShot(true);
    // Exit status 7 differs from the expected 0, so a right key that fails to end the loop shows
    // up as a failed comparison after five seconds instead of a test that hangs. The click itself
    // is posted with a zero timer because it has to arrive while exec() is running; ending a loop
    // that has not started has no effect.
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    guard.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
}

void TestMyWidget::titleComesFromTheFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("title");
    // The title is the text after "name=". The two rows after this one have no name line, one with
    // an entry and one with no bytes at all, and both must give an empty title, not a failure.
    QTest::newRow("header and name line") << QByteArray("[setup]\nname=Tools\nS.a=b\n") << "Tools";
    QTest::newRow("no header") << QByteArray("S.a=b\n") << "";
    QTest::newRow("empty file") << QByteArray() << "";
}

void TestMyWidget::titleComesFromTheFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, title);
    auto window = openWindow(text);
    QVERIFY(window);
    QCOMPARE(window->getTitleBarWidget()->text(), title);
    QCOMPARE(window->getTitleBarWidget()->alignment(), Qt::AlignHCenter);
}

void TestMyWidget::rowsStayInFileOrder()
{
    auto window = openWindow("S.zeta=1\nL.alpha=1\nP.mid=/\nF.beta=/etc\nS.alpha=2\n");
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The names appear without their "S." or "L." prefix. "alpha" occurs twice, as S.alpha and
    // L.alpha, and both rows must stay: merging by name would give four rows, and sorting would
    // bring an "alpha" to the top.
    const QStringList expected { "zeta", "alpha", "mid", "beta", "alpha" };
    const auto names = [list] {
        QStringList result;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            result << list->settingModel()->text(row, 0);
        return result;
    };
    QCOMPARE(names(), expected);
    // A tap on a heading does not re-sort.
    QHeaderView *header = list->header();
    for (int section : { 0, 1 }) {
        // A point 5 pixels into the section and halfway down its height, so the click lands on the
        // heading and not on the border used for resizing from the left. It goes to the viewport
        // because that is the widget that receives mouse events in a scroll area such as
        // QHeaderView.
        const QPoint centre(header->sectionViewportPosition(section) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    }
    QCOMPARE(names(), expected);
    // Asks the view's model by index as well, since names() reads through settingModel()->text().
    QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("zeta"));
}

void TestMyWidget::columnWidthRule_data()
{
    QTest::addColumn<QByteArray>("text");
    // Whether column 0 is expected to stay under 160 pixels. This decides which of two layout
    // rules the row tests, and it is checked against the real width, so a row can't slip into
    // testing the other rule.
    QTest::addColumn<bool>("narrowNames");
    QTest::newRow("no file: heading alone") << QByteArray() << true;
    // The long value must not influence column 0: names alone count there, and the value column
    // takes what is left.
    QTest::newRow("short names, long values")
        << QByteArray("S.a=a very long value that is much wider than the list itself\n"
                      "L.b=1\nP.c=/\n")
        << true;
    QTest::newRow("Chinese names")
        << QByteArray("S.\xe5\x90\x8d\xe7\xa7\xb0=x\nL.\xe6\x8c\xaf=1\n") << true;
    // Kerning and ligatures make a string narrower or wider than the sum of its single letters, so
    // a width added up letter by letter would be wrong here.
    QTest::newRow("kerning pairs and ligature letters")
        << QByteArray("S.AVAVAVAV=x\nS.WAVE To Ty=y\nL.office fluff=1\nS.LTAVATAR=z\n") << true;
    QTest::newRow("tied widths") << QByteArray("S.entry_111=1\nS.entry_999=2\nL.entry_555=1\n")
                                 << true;
    // The literal is split after each "\x81" because a hex escape takes in as many hex digits as
    // follow, and "e" is one. Joined together, "\x81e" would be read as one oversized escape.
    QTest::newRow("combining marks and tabs") << QByteArray("S.e\xcc\x81"
                                                            "e\xcc\x81"
                                                            "e\xcc\x81=1\nS.a\tb=2\n")
                                              << true;
    QTest::newRow("a mark at the end of the widest name")
        << QByteArray("S.short=1\nS.longer e\xcc\x81=2\nL.mid name=1\n") << true;
    QTest::newRow("a wide name") << QByteArray(
        "S.a name wide enough to need more than one hundred and sixty pixels=v\n"
        "S.b=w\n") << false;
    // Names are summed in blocks of units; one only its last block tells apart.
    QTest::newRow("long names, a mark in the last block") << "S." + QByteArray(300, 'i') + "=1\nS."
            + QByteArray(299, 'i') + "e\xcc\x81=2\n" << false;
}

void TestMyWidget::columnWidthRule()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, narrowNames);
    auto window = openWindow(QString::fromUtf8(text).toUtf8());
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Column 0 is exactly as wide as its heading or its widest name.
    int widest = list->header()->sectionSizeHint(0);
    // The loop that follows asks the view for the size of each name cell, and the column must
    // equal the largest. With no rows the heading's own width remains.
    QStyleOptionViewItem option;
    option.initFrom(list);
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        widest = std::max(widest, list->sizeHintForIndex(index).width());
    }
    const int nameWidth = list->columnWidth(0);
    QCOMPARE(nameWidth, widest);
    // Confirms that the row's names fall on the intended side of the limit before the rule for
    // that side is checked.
    QCOMPARE(nameWidth < 160, narrowNames);
    // Narrow names: the value column is set by hand so that both add up to 235. A name column of
    // 90 pixels, for example, leaves 145. Wide names: the value column follows its contents and
    // need only be as wide as its heading, so the sum may exceed the list.
    if (narrowNames) {
        QCOMPARE(list->columnWidthMode(1), SettingListView::Manual);
        QCOMPARE(list->columnWidth(1), 235 - nameWidth);
    } else {
        QCOMPARE(list->columnWidthMode(1), SettingListView::Maximum);
        QVERIFY(list->columnWidth(1) >= list->header()->sectionSizeHint(1));
    }
}

void TestMyWidget::shortEntriesNeverScrollSideways_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("scrollsDown");
    // Three rows leave the list short; 60 are more than its height shows. The second case matters
    // because a vertical bar takes width from the viewport, and columns still adding up to 235
    // could then start a horizontal bar.
    QTest::newRow("a few: no scroll bar") << 3 << false;
    QTest::newRow("more than fit: a vertical scroll bar") << 60 << true;
}

void TestMyWidget::shortEntriesNeverScrollSideways()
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
    // Retried, because the bar appears and the columns are laid out again from events that follow
    // the window's first showing.
    QTRY_COMPARE(list->verticalScrollBar()->isVisible(), scrollsDown);
    // The width the columns have to give up. With a bar 15 pixels wide, for instance, they must
    // add up to 220.
    const int room = scrollsDown ? list->verticalScrollBar()->width() : 0;
    // The two columns still end where they would without the bar, short of its width.
    QTRY_COMPARE(list->columnWidth(0) + list->columnWidth(1), 235 - room);
    QVERIFY(list->header()->length() <= list->viewport()->width());
    // A maximum of 0 means there is nowhere to scroll to, which is stronger than the bar merely
    // being hidden.
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    // Scrolling to the end and back moves nothing sideways.
    list->scrollToBottom();
    list->scrollToTop();
    QCOMPARE(list->horizontalScrollBar()->value(), 0);
}

void TestMyWidget::columnWidthIsTheWidestOfManyNames()
{
    // Many names of similar width, in Latin, digits and Chinese, as a large file has.
    const QString letters = QStringLiteral("AVTWaeiflo017 _.-设置音量铃声");
    // A fixed seed yields the same 3000 names on each run, so a failure can be repeated.
    QRandomGenerator random(20261218);
    QString text;
    for (int i = 0; i < 3000; ++i) {
        text += i % 2 ? QStringLiteral("L.") : QStringLiteral("S.");
        // bounded(6) gives 0 to 5, so names have 3 to 8 characters. Such short names of mixed
        // letters often differ by a pixel or less, where a shortcut that picks the widest by
        // estimate would be caught out.
        const int length = 3 + int(random.bounded(6));
        for (int j = 0; j < length; ++j)
            text += letters.at(int(random.bounded(letters.size())));
        text += QStringLiteral("=1\n");
    }
    auto window = openWindow(text.toUtf8());
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    // The slow, certain answer: measure the heading and then each row through the view. However
    // the window finds its width, it must come to the same number.
    int widest = list->header()->sectionSizeHint(0);
    for (int row = 0; row < list->model()->rowCount(); ++row)
        widest = std::max(widest, list->sizeHintForIndex(list->model()->index(row, 0)).width());
    QCOMPARE(list->columnWidth(0), widest);
}

void TestMyWidget::saveRefusalsAreReportedAndWriteNothing_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");
    // A line feed inside a value would end the line early and turn the rest into another line of
    // the file, so it can't be stored.
    QTest::newRow("line feed") << QStringLiteral("two\nlines") << QStringLiteral("line break");
    // An emoji lies outside what GBK covers. Writing a substitute would change the value silently,
    // hence a refusal.
    QTest::newRow("not in GBK") << QString::fromUtf8("smile \xf0\x9f\x98\x80")
                                << QStringLiteral("GBK cannot encode");
}

void TestMyWidget::saveRefusalsAreReportedAndWriteNothing()
{
    QFETCH(QString, value);
    QFETCH(QString, reason);
    auto window = openWindow("[setup]\nname=Refuse\nS.first=1\nP.music=/m/\n");
    QVERIFY(window);
    const QByteArray before = contentsOf(settingsPath);
    SettingListModel *model = listOf(*window)->settingModel();
    // Goes straight to the model, past the check the edit panel makes on typed text, because this
    // is about the check at saving. Row 1 is "music" and row 0 is fine, so the notice also has to
    // name the right entry.
    model->setText(1, 1, value);
    // The slot is private, so it is called by name through the meta-object. Window and test share
    // a thread, so the call runs at once, and a save that asks nothing has finished when it
    // returns. A notice comes later, through the event loop, which is why waitForBox() follows.
    QMetaObject::invokeMethod(window.get(), "sltSave");
    NoticeBox *box = waitForBox(*window, QStringLiteral("notice"));
    QVERIFY(box);
    QVERIFY2(box->text().contains(QStringLiteral("\"music\"")), qPrintable(box->text()));
    QVERIFY2(box->text().contains(reason), qPrintable(box->text()));
    // A refused save must leave the old file whole, the rows with the value the user still has to
    // mend, and the title as it was.
    QCOMPARE(contentsOf(settingsPath), before);
    QCOMPARE(model->text(1, 1), value);
    QCOMPARE(programName, QStringLiteral("Refuse"));
}

void TestMyWidget::saveFailureIsReportedAndKeepsTheRows()
{
    auto window = openWindow("[setup]\nname=Kept\nS.a=1\n");
    QVERIFY(window);
    // A directory where the file should be: the writer cannot replace it.
    QVERIFY(QFile::remove(settingsPath));
    // With the file gone and a folder under its name, the save has two hurdles: the check that the
    // file is still the one loaded, then the write itself. The test answers the first to reach the
    // second.
    QVERIFY(QDir().mkdir(settingsPath));
    QMetaObject::invokeMethod(window.get(), "sltSave");
    // The file is not the one loaded any more: the user is asked first.
    NoticeBox *question = waitForBox(*window, QStringLiteral("replaceChangedFileQuestion"));
    QVERIFY(question);
    QTest::mouseClick(question->button(QDialogButtonBox::Save), Qt::LeftButton);
    NoticeBox *box = waitForBox(*window, QStringLiteral("notice"));
    QVERIFY(box);
    QVERIFY2(box->text().startsWith(QStringLiteral("Could not save ") + settingsPath),
             qPrintable(box->text()));
    // Neither the folder nor the user's row may suffer from the failed write.
    QVERIFY(QFileInfo(settingsPath).isDir());
    QCOMPARE(listOf(*window)->settingModel()->text(0, 1), QStringLiteral("1"));
    // waitForBox() accepts any visible box of the given name, so the old notice must be closed
    // before the next "notice" is awaited.
    box->accept();

    // With no settings file named there is nowhere to save, and the user is told.
    settingsPath = QString();
    QMetaObject::invokeMethod(window.get(), "sltSave");
    box = waitForBox(*window, QStringLiteral("notice"));
    QVERIFY(box);
    QVERIFY(box->text().contains(QStringLiteral("no settings file")));
}

void TestMyWidget::invalidBytesAreReplacedOnlyAfterAsking_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("editedMeanwhile"); // by another program while the question is open
    QTest::newRow("cancel") << false << false;
    QTest::newRow("save") << true << false;
    QTest::newRow("save, edited while asked") << true << true;
}

void TestMyWidget::invalidBytesAreReplacedOnlyAfterAsking()
{
    QFETCH(bool, save);
    QFETCH(bool, editedMeanwhile);
    // The data tag goes into the name, so each row works on its own file. The tags contain spaces
    // and a comma, which is why the shell command below quotes the path.
    const QString path = dir.filePath(QStringLiteral("bad-%1.cfg").arg(QTest::currentDataTag()));
    // 0x81 opens a two-byte GBK character, but 0x20 can't be its second byte. On saving, the stray
    // byte becomes "?" and the space survives, so "x\x81\x20y" turns into "x? y".
    QByteArray broken("[setup]\nname=Bad\nS.a=x\x81\x20y\n");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(broken);
    file.close();
    settingsPath = path;
    MyWidget window;
    window.show();
    QMetaObject::invokeMethod(&window, "sltSave");
    NoticeBox *question = waitForBox(window, QStringLiteral("replaceInvalidBytesQuestion"));
    QVERIFY(question);
    // The question is open and unanswered, and the file must still be untouched.
    QCOMPARE(contentsOf(path), broken);
    if (editedMeanwhile) {
        QProcess other;
        // Adds a line after "name=Bad". The path is passed as $0, so the shell doesn't interpret
        // its characters. sed -i writes a new file and puts it in the old one's place, which is
        // why the question expected below speaks of a file replaced, not changed.
        other.start("/bin/sh", { "-c", "sed -i 's/^name=Bad$/&\\nS.theirs=1/' \"$0\"", path });
        QVERIFY(other.waitForFinished());
        // From here on "broken" means the other program's version, since that is what must survive
        // until the second answer.
        broken = contentsOf(path);
        QVERIFY2(broken.contains("S.theirs=1"), broken.constData());
    }
    QTest::mouseClick(question->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    if (editedMeanwhile) {
        // Seen where the write acts, after the answer, and asked about before anything is lost.
        question = waitForBox(window, QStringLiteral("replaceChangedFileQuestion"));
        QVERIFY(question);
        QVERIFY2(question->text().contains("replaced by another file"),
                 qPrintable(question->text()));
        QCOMPARE(contentsOf(path), broken);
        QTest::mouseClick(question->button(QDialogButtonBox::Save), Qt::LeftButton);
    }
    // Cancel leaves the bytes as they were. Save writes the rows the window loaded, without
    // merging: in the edited case S.theirs=1 is gone, which is the loss the second question asks
    // about.
    QCOMPARE(contentsOf(path), save ? QByteArray("[setup]\nname=Bad\nS.a=x? y\n") : broken);
}

void TestMyWidget::unreadableFileIsReported()
{
    // A folder in the file's place cannot be read; a later save would replace it.
    settingsPath = dir.filePath(QStringLiteral("folder.cfg"));
    // mkpath() succeeds if the folder is already there, so this doesn't depend on what ran before.
    QVERIFY(QDir().mkpath(settingsPath));
    MyWidget window;
    window.show();
    NoticeBox *box = waitForBox(window, QStringLiteral("notice"));
    QVERIFY(box);
    QVERIFY2(box->text().startsWith(QStringLiteral("Could not read ") + settingsPath),
             qPrintable(box->text()));
    // A failed read leaves an empty list. Saving that without a question would put an empty file
    // in place of the unread one.
    QCOMPARE(listOf(window)->model()->rowCount(), 0);

    // A file that is simply not there yet is a new file, not an error.
    settingsPath = dir.filePath(QStringLiteral("new.cfg"));
    MyWidget fresh;
    fresh.show();
    // Notices are posted, so running the posted events makes one appear if it was going to.
    // Without this the check below would pass too early.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!fresh.findChild<NoticeBox *>());
}

void TestMyWidget::fileTooLargeIsNotRead()
{
    // Past what any target loads; sparse, so it costs no disk. Reading it would take
    // 3 GiB on a 64-bit handset and fail outright on a 32-bit one.
    const qint64 size = qint64(3) << 30;
    settingsPath = dir.filePath(QStringLiteral("huge.cfg"));
    QFile file(settingsPath);
    // resize() extends the file with a hole, so the length is reported as 3 GiB while hardly any
    // disk blocks are used.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    file.close();
    MyWidget window;
    window.show();
    NoticeBox *box = waitForBox(window, QStringLiteral("notice"));
    QVERIFY(box);
    QCOMPARE(box->text(),
             QStringLiteral("Could not read %1: the file is too large.").arg(settingsPath));
    QCOMPARE(listOf(window)->model()->rowCount(), 0);
    // Refusing to read must not shorten or rewrite the file either.
    QCOMPARE(QFileInfo(settingsPath).size(), size);
    QFile::remove(settingsPath);
}

void TestMyWidget::kernelFileIsNeitherReadNorWritten()
{
    // A regular file by its mode whose size and contents the kernel makes up; answering
    // Save must not write into it.
    settingsPath = QStringLiteral("/proc/self/status");
    MyWidget window;
    window.show();
    NoticeBox *box = waitForBox(window, QStringLiteral("notice"));
    QVERIFY(box);
    // One wording is expected from both loading and saving, so it is kept in one place.
    const QString because = QStringLiteral(
        "it is on procfs, where the kernel shows its own state, not a settings file");
    QCOMPARE(box->text(), QStringLiteral("Could not read /proc/self/status: %1.").arg(because));
    box->accept();
    QCOMPARE(listOf(window)->model()->rowCount(), 0);

    // The first notice was closed above, so the next "notice" found is the one from the save.
    // Since the file was never read, the question is the one for unread files. Answering Save gets
    // past the question but not past the writer's own check.
    QMetaObject::invokeMethod(&window, "sltSave");
    NoticeBox *question = waitForBox(window, QStringLiteral("replaceUnreadFileQuestion"));
    QVERIFY(question);
    QTest::mouseClick(question->button(QDialogButtonBox::Save), Qt::LeftButton);
    box = waitForBox(window, QStringLiteral("notice"));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Could not save /proc/self/status: %1.").arg(because));
    box->accept();
}

void TestMyWidget::settingsPathIsTheCommandLinesBytes()
{
    // main() takes argv one byte per character; the file named must be the one
    // those bytes name, here in UTF-8.
    const QString name = dir.filePath(QStringLiteral("设置 ü.cfg"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fileCodec->fromUnicode(QStringLiteral("[setup]\nname=路径\nS.a=1\n")));
    file.close();
    // Each byte of the encoded name becomes one character: "ü" is the two bytes C3 BC in UTF-8 and
    // so two characters here. The window has to turn them back into bytes to find the file.
    settingsPath = QString::fromLatin1(QFile::encodeName(name));
    {
        // The block ends this window before settingsPath is pointed at another file for the second
        // half.
        MyWidget window;
        window.show();
        QCOMPARE(programName, QStringLiteral("路径"));
        QCOMPARE(listOf(window)->model()->rowCount(), 1);
        listOf(window)->settingModel()->setText(0, 1, QStringLiteral("2"));
        QMetaObject::invokeMethod(&window, "sltSave");
        // Read back through the real name. Had the window taken the Latin-1 text for the name
        // itself, it would have loaded no rows and saved to a different file.
        QCOMPARE(contentsOf(name),
                 fileCodec->fromUnicode(QStringLiteral("[setup]\nname=路径\nS.a=2\n")));
    }

    // Bytes that are not UTF-8 name a file like any others.
    const QByteArray latin1Name = QFile::encodeName(dir.path()) + "/caf\xe9.cfg";
    {
        // The block closes the file, and with it flushes the bytes, before a window reads it.
        QFile other;
        // Opened by descriptor, because QFile takes its name as a QString and the byte E9, which
        // is not valid UTF-8 before ".cfg", would not come through that conversion.
        // AutoCloseHandle gives the descriptor to the QFile, so nothing else may close it.
        const int fd = ::open(latin1Name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QVERIFY(other.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        QVERIFY(other.write("[setup]\nname=Latin\nS.a=1\n") > 0);
    }
    settingsPath = QString::fromLatin1(latin1Name);
    MyWidget window;
    window.show();
    QCOMPARE(programName, QStringLiteral("Latin"));
    QCOMPARE(listOf(window)->model()->rowCount(), 1);
    listOf(window)->settingModel()->setText(0, 1, QStringLiteral("3"));
    QMetaObject::invokeMethod(&window, "sltSave");
    QFile saved;
    // Read back by descriptor as well, for the same reason.
    const int fd = ::open(latin1Name.constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QVERIFY(saved.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(saved.readAll(), QByteArray("[setup]\nname=Latin\nS.a=3\n"));
    // The save went through without a question, so the window also recognised the file as the one
    // it had loaded.
    QVERIFY(!window.findChild<NoticeBox *>());
    // QTemporaryDir names files through Qt and could not remove this one.
    QCOMPARE(::unlink(latin1Name.constData()), 0);
}

void TestMyWidget::changedFileIsReplacedOnlyAfterAsking_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("cancel") << false;
    QTest::newRow("save") << true;
}

void TestMyWidget::changedFileIsReplacedOnlyAfterAsking()
{
    QFETCH(bool, save);
    auto window = openWindow("[setup]\nname=Mine\nS.a=1\n");
    QVERIFY(window);
    // Another program writes the file after prefpad read it.
    QProcess other;
    // ">>" appends to the same file, which grows but keeps its identity. The question therefore
    // says "changed by another program", unlike the sed case in
    // invalidBytesAreReplacedOnlyAfterAsking(), where a new file takes the name.
    other.start("/bin/sh", { "-c", "printf 'S.theirs=1\\n' >> \"$0\"", settingsPath });
    QVERIFY(other.waitForFinished());
    const QByteArray theirs("[setup]\nname=Mine\nS.a=1\nS.theirs=1\n");
    QCOMPARE(contentsOf(settingsPath), theirs);

    QMetaObject::invokeMethod(window.get(), "sltSave");
    NoticeBox *question = waitForBox(*window, QStringLiteral("replaceChangedFileQuestion"));
    QVERIFY(question);
    QVERIFY2(question->text().contains("changed by another program"), qPrintable(question->text()));
    // Cancel is the default, so pressing Enter without reading loses nothing.
    QCOMPARE(question->defaultButton(), question->button(QDialogButtonBox::Cancel));
    QCOMPARE(contentsOf(settingsPath), theirs);
    QTest::mouseClick(question->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    const QByteArray mine("[setup]\nname=Mine\nS.a=1\n");
    // Save puts the window's own rows in place and drops S.theirs; the two versions are not
    // merged.
    QCOMPARE(contentsOf(settingsPath), save ? mine : theirs);
    if (!save)
        return;
    // What was saved is what the window now knows: the next save asks nothing.
    QTRY_VERIFY(!window->findChild<NoticeBox *>());
    // A changed row makes the second save visible in the bytes, so the silence checked below isn't
    // that of a save that did nothing.
    listOf(*window)->settingModel()->setText(0, 1, QStringLiteral("2"));
    QMetaObject::invokeMethod(window.get(), "sltSave");
    QCOMPARE(contentsOf(settingsPath), QByteArray("[setup]\nname=Mine\nS.a=2\n"));
    QVERIFY(!window->findChild<NoticeBox *>());
}

void TestMyWidget::swappedFolderQuestionSaysWhereThePathLeads()
{
    // The file's folder is swapped for a link to another one after the load: the question
    // names where the path leads now, and nothing is written there unasked.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("swap/app")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("swap/elsewhere")));
    settingsPath = dir.filePath(QStringLiteral("swap/app/s.cfg"));
    QFile file(settingsPath);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("[setup]\nname=Mine\nS.a=1\n") > 0);
    file.close();
    MyWidget window;
    window.show();
    QProcess other;
    other.setWorkingDirectory(dir.filePath(QStringLiteral("swap")));
    // The path's text stays the same throughout; "app" is now a link, so swap/app/s.cfg leads to
    // swap/elsewhere/s.cfg, a file that doesn't exist.
    other.start("/bin/sh", { "-c", "mv app app.old && ln -s elsewhere app" });
    QVERIFY(other.waitForFinished());
    QMetaObject::invokeMethod(&window, "sltSave");
    NoticeBox *question = waitForBox(window, QStringLiteral("replaceChangedFileQuestion"));
    QVERIFY(question);
    QVERIFY2(
        question->text().contains(QStringLiteral(" It now leads to %1.")
                                      .arg(dir.filePath(QStringLiteral("swap/elsewhere/s.cfg")))),
        qPrintable(question->text()));
    // Checked while the question is still open: even an empty file created in the other folder
    // would be a write nobody agreed to.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("swap/elsewhere/s.cfg"))));
    QTest::mouseClick(question->button(QDialogButtonBox::Cancel), Qt::LeftButton);
}

void TestMyWidget::unseenContentIsDroppedOnlyAfterAsking_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("held"); // what the question names; empty: no question at all
    // Expected bytes after saving. Left empty where the exact result isn't compared; the test then
    // asks only that the file has changed.
    QTest::addColumn<QByteArray>("saved");

    // The question says what the save loses, and nothing of what it keeps.
    QTest::newRow("classic Mac line ends")
        << QByteArray("[setup]\rname=Mac\rS.a=1\rL.b=1\r")
        << QStringLiteral("loses its name line and 2 lines that the list does not hold.")
        << QByteArray("[setup]\nname=\n");
    // The length is given because a QByteArray made from a plain literal stops at the first NUL.
    // 28 is 14 characters of two bytes each. The digit 1 is written "\x31" since "\0" followed by
    // a literal 1 would be read as a single octal escape.
    QTest::newRow("UTF-16LE without a byte-order mark")
        << QByteArray("[\0s\0e\0t\0u\0p\0]\0\n\0S\0.\0a\0=\0\x31\0\n\0", 28)
        << QStringLiteral("loses 1 line that the list does not hold.") << QByteArray();
    // The three mark bytes stand before "[setup]", so the first line isn't recognised as the
    // heading and the name below it isn't taken. The entry still is, so the question must mention
    // the name line alone.
    QTest::newRow("UTF-8 byte-order mark")
        << QByteArray("\xEF\xBB\xBF[setup]\nname=Bom\nS.a=1\n")
        << QStringLiteral("loses its name line.") << QByteArray("[setup]\nname=\nS.a=1\n");
    // 23 bytes: 8 for the heading, 7 for the name line and 8 for the entry with its NUL. The same
    // count on both sides shows the NUL and the "c" after it survive.
    QTest::newRow("NUL inside a value, kept")
        << QByteArray("[setup]\nname=n\nS.a=b\0c\n", 23) << QString()
        << QByteArray("[setup]\nname=n\nS.a=b\0c\n", 23);
    // A lone carriage return ends nothing, so this is one entry whose value is "b\rS.c=d", not two
    // entries. The saved file gains the heading and an empty name line, which the loaded one
    // lacked.
    QTest::newRow("lone CR inside a value, kept") << QByteArray("S.a=b\rS.c=d\n") << QString()
                                                  << QByteArray("[setup]\nname=\nS.a=b\rS.c=d\n");
    // The line end is "\r\n" and takes one carriage return; the other belongs to the value and
    // must be written back with it.
    QTest::newRow("CR before the line end, kept")
        << QByteArray("[setup]\nname=n\nS.a=b\r\r\n") << QString()
        << QByteArray("[setup]\nname=n\nS.a=b\r\r\n");
    // The lead byte has no second byte, so it stands for no character. The row's value is "v", and
    // the save drops the byte once the user agrees.
    QTest::newRow("lone GBK lead byte at the end")
        << QByteArray("S.b=v\x81") << QStringLiteral("a lone GBK lead byte at its end")
        << QByteArray("[setup]\nname=\nS.b=v\n");
    // Nothing to lose: loaded as an empty list and saved without a word.
    QTest::newRow("only comments and blanks")
        << QByteArray("; nothing\n\n  L.x=1\n") << QString() << QByteArray("[setup]\nname=\n");
}

void TestMyWidget::unseenContentIsDroppedOnlyAfterAsking()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, held);
    QFETCH(QByteArray, saved);
    const QString path = dir.filePath(QStringLiteral("unseen.cfg"));
    QVERIFY(putFile(path, bytes));
    settingsPath = path;
    MyWidget window;
    window.show();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!window.findChild<NoticeBox *>()); // no notice at load
    QMetaObject::invokeMethod(&window, "sltSave");
    // Rows with nothing in "held" expect the save to be done when invokeMethod() returns, so they
    // go straight to the comparison. A question that appears there unexpectedly leaves the file
    // unsaved and fails it.
    if (!held.isEmpty()) {
        NoticeBox *question = waitForBox(window, QStringLiteral("replaceUnseenBytesQuestion"));
        QVERIFY(question);
        QVERIFY2(question->text().contains(held), qPrintable(question->text()));
        QCOMPARE(question->defaultButton(), question->button(QDialogButtonBox::Cancel));
        QCOMPARE(contentsOf(path), bytes);
        QTest::mouseClick(question->button(QDialogButtonBox::Save), Qt::LeftButton);
    }
    if (!saved.isEmpty())
        QCOMPARE(contentsOf(path), saved);
    else
        QVERIFY(contentsOf(path) != bytes);
    QTRY_VERIFY(!window.findChild<NoticeBox *>()); // nothing else was asked or said
    // The loaded title is global, so it is cleared along with the file rather than left behind.
    programName = QString();
    QVERIFY(QFile::remove(path));
}

void TestMyWidget::unreadFileIsReplacedOnlyAfterAsking_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("sparseSize"); // grown to this size with a hole, when not 0
    QTest::addColumn<QString>("notice");

    // The two mark bytes plus the same 28 bytes as in the row without a mark make 30. With the
    // mark the file is not loaded at all and a notice appears at once; without it the question
    // comes at the save.
    const QByteArray utf16("\xff\xfe[\0s\0e\0t\0u\0p\0]\0\n\0S\0.\0a\0=\0\x31\0\n\0", 30);
    QTest::newRow("UTF-16 with a byte order mark")
        << utf16 << qint64(0) << QStringLiteral("holds nothing prefpad understands");
    // Without the count of 4 this would be an empty array, and an empty file loads without
    // complaint.
    QTest::newRow("NUL bytes only") << QByteArray("\0\0\0\0", 4) << qint64(0)
                                    << QStringLiteral("holds nothing prefpad understands");
    // 3,221,225,472 bytes. Starting with a qint64 makes the whole product 64-bit; in int it would
    // overflow past 2,147,483,647. The readable name line at the start must not be picked up
    // either: the saved file has an empty name.
    QTest::newRow("too large") << QByteArray("[setup]\nname=Big\n")
                               << qint64(3) * 1024 * 1024 * 1024
                               << QStringLiteral("the file is too large");
}

void TestMyWidget::unreadFileIsReplacedOnlyAfterAsking()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, sparseSize);
    QFETCH(QString, notice);
    const QString path = dir.filePath(QStringLiteral("unread.cfg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    if (sparseSize > 0)
        QVERIFY(file.resize(sparseSize));
    file.close();
    // Taken after the resize, so it is the length to compare with later for sparse and ordinary
    // files alike.
    const qint64 size = QFileInfo(path).size();
    settingsPath = path;

    // Cancel has to come first: it leaves the file as it was, so the Save round starts from the
    // same bytes and meets the same notice.
    for (const bool save : { false, true }) {
        MyWidget window;
        window.show();
        NoticeBox *box = waitForBox(window, QStringLiteral("notice"));
        QVERIFY(box);
        QVERIFY2(box->text().contains(notice), qPrintable(box->text()));
        box->accept();
        QCOMPARE(listOf(window)->model()->rowCount(), 0);

        QMetaObject::invokeMethod(&window, "sltSave");
        NoticeBox *question = waitForBox(window, QStringLiteral("replaceUnreadFileQuestion"));
        QVERIFY(question);
        QCOMPARE(question->defaultButton(), question->button(QDialogButtonBox::Cancel));
        // The size is compared in both cases, the bytes only for small files, since reading the
        // sparse one would fetch 3 GiB into memory.
        QCOMPARE(QFileInfo(path).size(), size);
        if (sparseSize == 0)
            QCOMPARE(contentsOf(path), bytes);
        QTest::mouseClick(
            question->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Cancel),
            Qt::LeftButton);
        if (save)
            QCOMPARE(contentsOf(path), QByteArray("[setup]\nname=\n"));
        else
            QCOMPARE(QFileInfo(path).size(), size);
        // init() doesn't run between the two rounds, so the title is cleared by hand before the
        // next window.
        programName = QString();
    }
    QVERIFY(QFile::remove(path));
}

void TestMyWidget::textFromTheFileIsShownAsItIs()
{
    // Text that a QLabel would take for markup on its own. Shown as rich text, the title would try
    // to load a picture and the name would lose its tags and turn "&amp;" into "&".
    const QString title = QStringLiteral("<img src=\"/some/picture.png\">");
    const QString name = QStringLiteral("<b>bold</b>&amp;");
    auto window
        = openWindow(QStringLiteral("[setup]\nname=%1\nS.%2=v\n").arg(title, name).toUtf8());
    QVERIFY(window);
    QLabel *titleBar = window->getTitleBarWidget();
    QCOMPARE(titleBar->text(), title);
    QCOMPARE(titleBar->textFormat(), Qt::PlainText);

    SettingListView *list = listOf(*window);
    // chgValue works on the current row, so a row has to be chosen before the slot is called.
    list->setCurrentIndex(list->model()->index(0, 0));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    auto *nameLabel = window->findChild<QLabel *>(QStringLiteral("nameLabel"));
    QVERIFY(nameLabel->isVisible());
    QCOMPARE(nameLabel->text(), name);
    // The text comparison alone would pass even if the label drew markup, because text() returns
    // what was set. The format decides what is seen.
    QCOMPARE(nameLabel->textFormat(), Qt::PlainText);
}

void TestMyWidget::noticesAreHandsetNotices()
{
    // A folder whose name holds line feeds in the file's place: a notice that would need
    // more than the screen's height.
    const QString path = dir.filePath(QStringLiteral("lines") + QString(40, QLatin1Char('\n')));
    QVERIFY(QDir().mkpath(path));
    // The window takes the path as one character per byte, as settingsPathIsTheCommandLinesBytes()
    // shows, so the name is encoded first.
    settingsPath = QString::fromLatin1(QFile::encodeName(path));
    MyWidget window;
    // A handset-sized window. The 40 line feeds in the path alone would make an unwrapped notice
    // taller than its 320 pixels.
    window.resize(240, 320);
    window.show();
    NoticeBox *box = waitForBox(window, QStringLiteral("notice"));
    QVERIFY(box);
    // frameGeometry() includes the window frame, so the border must fit on the screen too.
    QVERIFY2(box->width() <= NoticeBox::maximumWidth
                 && box->screen()->availableGeometry().contains(box->frameGeometry()),
             qPrintable(QStringLiteral("%1 x %2").arg(box->width()).arg(box->height())));
    auto *label = box->findChild<QLabel *>(QStringLiteral("noticeText"));
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(box->text().startsWith(QStringLiteral("Could not read ") + path));
    // Wrapped, but every character there.
    const QRegularExpression blanks(QStringLiteral("\\s"));
    // Wrapping may add or swap blanks and line breaks, so these are removed from both texts and
    // the rest compared character by character. A shortened or elided path would fail.
    QCOMPARE(QString(label->text()).remove(blanks), box->text().remove(blanks));
    box->close();
}

void TestMyWidget::editPanelKeepsLongValuesWhole()
{
    // Counting upward ("0 1 2 3 ...") makes no two stretches alike, so a piece lost or repeated in
    // the middle shows. A QLineEdit holds 32767 characters unless told otherwise; 40000 is past
    // that, and an untouched limit would cut the value when the panel opens.
    QString value;
    for (int i = 0; value.size() < 40000; ++i)
        value += QString::number(i) + QLatin1Char(' ');
    auto window = openWindow("[setup]\nname=t\nS.long=" + value.toLatin1() + "\n");
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    list->setCurrentIndex(list->model()->index(0, 0));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    auto *valueEdit = window->findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    QCOMPARE(valueEdit->text(), value);
    // Agreeing without typing must store the value unchanged, including its trailing blank.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
    QCOMPARE(list->settingModel()->text(0, 1), value);
}

void TestMyWidget::typedReplacementCharacterIsRefused()
{
    // The file's bad byte reads as U+FFFD; the user types one more.
    auto window = openWindow("[setup]\nname=t\nS.a=x\n");
    QVERIFY(window);
    // openWindow() has set settingsPath; the file is now rewritten with a bad byte, and a second
    // window is built to load it.
    QVERIFY(putFile(settingsPath, "[setup]\nname=t\nS.a=x\x81\x20y\n"));
    window = std::make_unique<MyWidget>();
    window->show();
    SettingListView *list = listOf(*window);
    auto *valueEdit = window->findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    const QString stored = list->settingModel()->text(0, 1);
    // One replacement character stands for the one bad byte. The panel lets through as many as
    // came with the value, so this count is the baseline for what follows.
    QCOMPARE(stored.count(QChar::ReplacementCharacter), 1);
    list->setCurrentIndex(list->model()->index(0, 0));

    // Kept as it came from the file, and changed around it: taken.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    // Still one replacement character, so nothing new has been typed that GBK can't hold.
    valueEdit->setText(stored + QStringLiteral("z"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
    QCOMPARE(list->settingModel()->text(0, 1), stored + QStringLiteral("z"));

    // One typed: refused, with the panel still open to mend it.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    // Two, against one in the stored value. The extra one has no bad byte behind it and would be
    // written as something the user didn't type.
    valueEdit->setText(stored + QChar(QChar::ReplacementCharacter));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
    NoticeBox *box = waitForBox(*window, QStringLiteral("notice"));
    QVERIFY(box);
    QVERIFY2(box->text().contains(QStringLiteral("GBK cannot encode")), qPrintable(box->text()));
    QCOMPARE(list->settingModel()->text(0, 1), stored + QStringLiteral("z"));
    QVERIFY(valueEdit->isVisible());
    box->close();
    // The closed box goes away later, through the event loop. Waiting for that keeps the next
    // waitForBox() from finding the old one.
    QTRY_VERIFY(!window->findChild<NoticeBox *>());

    // Any other typed text the file cannot store is refused there too, never at a save.
    for (const QString &unstorable :
         { QString::fromUtf8("smile \xf0\x9f\x98\x80"), QStringLiteral("two\nlines") }) {
        // The panel stayed open after the refusal, so the field can be refilled without calling
        // chgValue again. setText() also takes the line feed, which couldn't be typed as a key.
        valueEdit->setText(unstorable);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
        box = waitForBox(*window, QStringLiteral("notice"));
        QVERIFY(box);
        QVERIFY2(box->text().startsWith(QStringLiteral("The new value of \"a\" holds")),
                 qPrintable(box->text()));
        QCOMPARE(list->settingModel()->text(0, 1), stored + QStringLiteral("z"));
        QVERIFY(valueEdit->isVisible());
        box->close();
        QTRY_VERIFY(!window->findChild<NoticeBox *>());
    }
}

void TestMyWidget::valueEndingInCarriageReturnSavesAsItWas()
{
    // "\r\r\n" line ends: the values end in "\r"; an unchanged list saves the same bytes,
    // and a value typed with a "\r" at its end is taken and stored the same way.
    const QByteArray file("[setup]\r\nname=cr\r\r\nS.a=b\r\r\nL.c=1\r\n");
    auto window = openWindow(file);
    QVERIFY(window);
    QMetaObject::invokeMethod(window.get(), "sltSave");
    // Each value's odd ending is written back, so the save loses nothing and has nothing to ask.
    QVERIFY(!window->findChild<NoticeBox *>());
    // A value ending in a carriage return gets "\r\n" as its line end, other lines a plain "\n".
    // So "b\r" is written as "b\r\r\n" and reads back as "b\r", while "[setup]" and "L.c=1" lose
    // theirs. Written with "\n" alone, "b\r" would read back as "b".
    const QByteArray saved("[setup]\nname=cr\r\r\nS.a=b\r\r\nL.c=1\n");
    QCOMPARE(contentsOf(settingsPath), saved);
    // The second save starts from its own output and must reproduce it: the endings settle after
    // one save.
    QMetaObject::invokeMethod(window.get(), "sltSave");
    QCOMPARE(contentsOf(settingsPath), saved);

    SettingListView *list = listOf(*window);
    auto *valueEdit = window->findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    list->setCurrentIndex(list->model()->index(0, 0));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    valueEdit->setText(QStringLiteral("typed\r"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
    QCoreApplication::sendPostedEvents();
    QVERIFY(!window->findChild<NoticeBox *>());
    QMetaObject::invokeMethod(window.get(), "sltSave");
    QVERIFY(!window->findChild<NoticeBox *>());
    // "typed\r" plus its "\r\n" line end gives "typed\r\r\n". The name line ends in "r\r\r\n", so
    // the replacement touches the entry alone.
    QCOMPARE(contentsOf(settingsPath), QByteArray(saved).replace("b\r\r\n", "typed\r\r\n"));
}

void TestMyWidget::editPanelBound_data()
{
    // Qt Test wants the streamed type to match the column's exactly, so longestEditableValue has
    // to stay a qsizetype or this and the QFETCH below change with it.
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<bool>("editable");
    // The bound itself is still editable; one character more is not.
    QTest::newRow("at the bound") << MyWidget::longestEditableValue << true;
    QTest::newRow("past the bound") << MyWidget::longestEditableValue + 1 << false;
}

// Past the bound the panel says the value is too long and takes no key; Agree keeps the
// value whole, Clear empties it for a new one; the next entry is edited as usual.
void TestMyWidget::editPanelBound()
{
    QFETCH(qsizetype, length);
    QFETCH(bool, editable);
    const QByteArray value(length, 'v');
    auto window = openWindow("[setup]\nname=t\nS.long=" + value + "\nS.short=s\n");
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    auto *valueEdit = window->findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    list->setCurrentIndex(list->model()->index(0, 0));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    QVERIFY(valueEdit->isVisible());
    // Too long a value leaves the field empty and read-only. The value stays in the model, and the
    // field's empty text must not be taken for a new value when the user agrees.
    QCOMPARE(valueEdit->isReadOnly(), !editable);
    QCOMPARE(valueEdit->text(), editable ? QString::fromLatin1(value) : QString());
    // Said over the field, whole, with the focus in the field or on a button.
    auto *tooLong = valueEdit->findChild<QLabel *>(QStringLiteral("tooLongLabel"));
    QVERIFY(tooLong);
    QCOMPARE(tooLong->isVisible(), !editable);
    if (!editable) {
        QCOMPARE(tooLong->text(), QStringLiteral("Too long to edit here"));
        // The label covers the whole field, and its text must fit within that width with no part
        // cut off.
        QCOMPARE(tooLong->geometry(), valueEdit->rect());
        QVERIFY(tooLong->fontMetrics().horizontalAdvance(tooLong->text())
                <= tooLong->contentsRect().width());
    }
    // A read-only field ignores the key. An editable one takes it at the end, so at the bound the
    // stored value becomes one character longer than the bound: the limit is on opening a value,
    // not on typing.
    QTest::keyClicks(valueEdit, QStringLiteral("x"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
    QCOMPARE(list->settingModel()->text(0, 1), QString::fromLatin1(value) + (editable ? "x" : ""));
    if (!editable) {
        // Clear empties even a value too long to edit, and what is typed then is agreed.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
        QVERIFY(QMetaObject::invokeMethod(window.get(), "chgClear"));
        QVERIFY(!valueEdit->isReadOnly());
        QVERIFY(!tooLong->isVisible());
        QTest::keyClicks(valueEdit, QStringLiteral("new"));
        QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
        QCOMPARE(list->settingModel()->text(0, 1), QStringLiteral("new"));
    }

    // The same field and label serve the next entry, so the read-only state and the message of the
    // long one must not carry over.
    list->setCurrentIndex(list->model()->index(1, 0));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    QVERIFY(!valueEdit->isReadOnly());
    QCOMPARE(valueEdit->text(), QStringLiteral("s"));
    QVERIFY(!tooLong->isVisible());
    QTest::keyClicks(valueEdit, QStringLiteral("t"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
    QCOMPARE(list->settingModel()->text(1, 1), QStringLiteral("st"));
}

namespace {
// The style option the list's delegate hands to the style for a cell.
struct CellOption : SettingListDelegate
{
    // initStyleOption() is protected in Qt's delegates, so it is reached through a derived type.
    // The widget and the rectangle are filled in first because the text is cut to the cell, and
    // visualRect() is relative to the viewport, so the cell should be scrolled into view before
    // this is called.
    QStyleOptionViewItem of(SettingListView *list, const QModelIndex &index) const
    {
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        option.rect = list->visualRect(index);
        initStyleOption(&option, index);
        return option;
    }
};
} // namespace

void TestMyWidget::longValuesAreDrawnCutToTheirCell_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::newRow("short name") << "a"
                                << "v";
    QTest::newRow("wide name: the value column follows its contents")
        << "a name wide enough to need more than one hundred and sixty pixels"
        << "v";
    QTest::newRow("Chinese value") << "a" << QString::fromUtf8("\xe8\xae\xbe\xe7\xbd\xae");
}

void TestMyWidget::longValuesAreDrawnCutToTheirCell()
{
    QFETCH(QString, name);
    QFETCH(QString, unit);
    // About 8,000,000 UTF-16 units whatever the unit: "v" is repeated 8,000,000 times, the
    // two-character Chinese unit 4,000,000 times. Laying out that much text would be noticeable on
    // each repaint.
    const QString value = unit.repeated(8 * 1000 * 1000 / unit.size());
    auto window = openWindow(
        QStringLiteral("[setup]\nname=t\nS.short=x\nS.%1=%2\nS.z=y\n").arg(name, value).toUtf8());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    SettingListView *list = listOf(*window);
    // The value itself is untouched.
    QCOMPARE(list->settingModel()->text(1, 1), value);
    // However long the value, the column stops near the delegate's widest text. This matters most
    // in the wide-name row, where the column follows its contents.
    QVERIFY2(list->columnWidth(1) <= SettingListDelegate::widestText + 64,
             qPrintable(QString::number(list->columnWidth(1))));

    const QModelIndex cell = list->model()->index(1, 1);
    list->scrollTo(cell);
    const QStyleOptionViewItem option = CellOption().of(list, cell);
    // Only what can be seen is laid out: a prefix a little wider than the cell's visible part.
    QVERIFY(value.startsWith(option.text));
    // Fewer than 1000 characters out of 8,000,000 reach the style.
    QVERIFY2(option.text.size() < 1000, qPrintable(QString::number(option.text.size())));
    // The part of the cell inside the viewport. A cell 2000 pixels wide that starts at x 60 in a
    // viewport of 235 shows 175. The prefix must cover at least that, or a gap would appear at the
    // right although the value goes on.
    const int seen = std::min(option.rect.width(), list->viewport()->width() - option.rect.left());
    QVERIFY(option.fontMetrics.horizontalAdvance(option.text) >= seen);

    // And the cell is not blank: its text is drawn.
    const QRect shown = list->visualRect(cell).intersected(list->viewport()->rect());
    QVERIFY(!shown.isEmpty());
    // Grabs only the visible part of the cell, so dark pixels from the neighbouring cells don't
    // count.
    const QImage pixels = list->viewport()->grab(shown).toImage();
    int ink = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x)
            ink += qGray(pixels.pixel(x, y)) < 110;
    }
    QVERIFY2(ink > 20, qPrintable(QString::number(ink)));
}

void TestMyWidget::fittingPrefixIsCutBetweenCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("room");
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    QTest::newRow("fits whole") << QStringLiteral("short") << 135;
    QTest::newRow("latin") << QString(5000, QLatin1Char('m')) << 135;
    QTest::newRow("narrow letters") << QString(5000, QLatin1Char('i')) << 235;
    // Each emoji is two UTF-16 units, so pairs start at even positions here. The next row puts one
    // letter in front, which moves them to odd positions: a cut that happens to fall between pairs
    // in one row would split a pair in the other.
    QTest::newRow("surrogate pairs") << emoji.repeated(3000) << 135;
    QTest::newRow("after one letter, surrogate pairs")
        << QStringLiteral("a") + emoji.repeated(3000) << 135;
    QTest::newRow("zero-width marks") << QStringLiteral("e") + QString(100000, QChar(0x301)) << 135;
    // Even with no room at all the result must not be empty, so the shortest answer is one
    // character.
    QTest::newRow("no room") << QStringLiteral("abc") << 0;
}

void TestMyWidget::fittingPrefixIsCutBetweenCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, room);
    const QFontMetrics metrics(QApplication::font());
    const QString prefix = SettingListDelegate::fittingPrefix(text, metrics, room);
    QVERIFY(text.startsWith(prefix));
    QVERIFY(!prefix.isEmpty());
    // Nothing was cut, so the checks on the cut don't apply.
    if (prefix.size() == text.size())
        return;
    // Ending on a high surrogate would mean half a character, drawn as a box or a question mark.
    QVERIFY(!prefix.back().isHighSurrogate());
    // Limits the length by the room: at 135 pixels at most 560 units, at 235 at most 960. For the
    // row of 100,000 marks this is what counts, since their width may never reach the edge.
    QVERIFY(prefix.size() <= 4 * room + 20);
    // In a font where the mark has no advance, no number of them gets wider than the room, so the
    // width check below can't be met and is left out.
    const bool zeroWidth
        = metrics.horizontalAdvance(QChar(0x301)) == 0 && text.contains(QChar(0x301));
    if (!zeroWidth)
        QVERIFY2(metrics.horizontalAdvance(prefix) > room,
                 qPrintable(QStringLiteral("%1 px").arg(metrics.horizontalAdvance(prefix))));
}

void TestMyWidget::pickedFileNamesTheFileItReadsBackAs_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("taken");
    QTest::newRow("plain") << QStringLiteral("ring.mp3") << true;
    QTest::newRow("carriage return inside") << QStringLiteral("ri\rng.mp3") << true;
    // Stored with a line end of "\r\n", which keeps it.
    QTest::newRow("carriage return at the end") << QStringLiteral("ring.mp3\r") << true;
    // The one name that can't be stored, since the line feed would end the entry's line. The file
    // system allows it, so the picker can still offer it.
    QTest::newRow("line feed") << QStringLiteral("ri\nng.mp3") << false;
}

void TestMyWidget::pickedFileNamesTheFileItReadsBackAs()
{
    QFETCH(QString, fileName);
    QFETCH(bool, taken);
    // Reached from "/" through real folders, as the picker walks.
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const QString picked = folder + QLatin1Char('/') + fileName;
    QFile file(picked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // An F. entry with a file for its value: chgValue opens the file picker for it instead of the
    // edit panel.
    auto window = openWindow("[setup]\nname=t\nF.ring=/old\n");
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    list->setCurrentIndex(list->model()->index(0, 0));

    bool picking = false;
    // The picker is modal, so chgValue doesn't return until it closes, and the answer has to come
    // from a timer set beforehand. It is a std::function so that it can name itself and try again
    // every 10 ms until the dialog is visible. The captured locals outlive it because chgValue
    // returns only after the dialog is done.
    std::function<void()> pick = [&] {
        auto *dialog = qobject_cast<ZBaseDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(10, pick);
            return;
        }
        picking = true;
        auto *view = dialog->findChild<DirectoryView *>();
        // Names the file directly in the picker's view; the OK key, found by its text, then takes
        // it as a user would.
        view->setDir(picked);
        for (auto *key : dialog->findChildren<ZPushButton *>()) {
            if (key->text() == QLatin1String("OK"))
                QTest::mouseClick(key, Qt::LeftButton);
        }
        // If OK did not close the dialog, it is dismissed here, so chgValue returns and the test
        // fails on a comparison instead of hanging.
        if (dialog->isVisible())
            dialog->reject();
    };
    QTimer::singleShot(0, pick);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    // Shows that the dialog really came up; otherwise the unchanged value in the line feed case
    // could pass without a picker.
    QVERIFY(picking);
    // Removed before the comparisons, since a failing one returns at once and would leave the file
    // behind.
    QFile::remove(picked);
    if (taken) {
        QCOMPARE(list->settingModel()->text(0, 1), picked);
        QMetaObject::invokeMethod(window.get(), "sltSave");
        // Goes the full way round: picked name, model, saved bytes, parsed entry. A name with a
        // carriage return at its end comes through only if the save gives it the "\r\n" line end.
        const SettingsFormat::Loaded saved
            = SettingsFormat::parse(contentsOf(settingsPath), fileCodec);
        QCOMPARE(saved.entries.value(0), QStringView(picked));
        return;
    }
    // A refused name leaves the old value, and the user is told why.
    QCOMPARE(list->settingModel()->text(0, 1), QStringLiteral("/old"));
    NoticeBox *box = waitForBox(*window, QStringLiteral("notice"));
    QVERIFY(box);
    QVERIFY2(box->text().contains(QStringLiteral("line break")), qPrintable(box->text()));
    box->close();
}

int main(int argc, char **argv)
{
    // The application object must exist before a widget or font is used, so it comes before the
    // test. qExec() returns non-zero when a test fails, and that becomes the exit status. The moc
    // file is included at the end because the Q_OBJECT class is declared in this source and not in
    // a header.
    ZApplication app(argc, argv);
    TestMyWidget test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mywidget.moc"
