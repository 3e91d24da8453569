/*
 * Drives the settings window through its edit panel, list and file picker, then checks the model,
 * the bytes on disk and the painted pixels. A test writes a settings text, opens a window on it
 * with openWindow, makes a row current and invokes the window's private slots by name. chgValue
 * starts editing the current row, so the row has to be set first; chgSave stores the field's text
 * or refuses it with a notice; sltSave writes the file. A refusal is checked from both sides: the
 * notice appears and the model keeps its old text. The _data functions supply the rows for the
 * tests they are named after.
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

namespace {
// The style option the list's delegate hands to the style for a cell.
struct CellOption : SettingListDelegate
{
    // Deriving from the delegate gives access to initStyleOption, which QStyledItemDelegate keeps
    // protected. Widget and rectangle are set before that call, so the delegate has the real cell
    // at hand when it chooses the text. The rectangle is in viewport coordinates and moves with
    // scrolling: scroll first, then ask.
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

// Editing in the window: the edit panel, long values in the panel and in their cells, and a
// picked file's name.
class TestWindowEditing : public WindowSuite
{
    Q_OBJECT

private slots:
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
    void clickedRowBecomesCurrent_data();
    void clickedRowBecomesCurrent();
};

void TestWindowEditing::editPanelKeepsLongValuesWhole()
{
    QString value;
    // Grows "0 1 2 3 ..." to at least 40000 characters, past the 32767 a QLineEdit holds by
    // default; a field left at that limit would cut the value. The running numbers make a lost or
    // moved piece show in the comparison, and the last character is a space, which has to survive
    // too.
    for (int i = 0; value.size() < 40000; ++i)
        value += QString::number(i) + QLatin1Char(' ');
    auto window = openWindow("[setup]\nname=t\nS.long=" + value.toLatin1() + "\n");
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    list->setCurrentIndex(list->model()->index(0, 0));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    auto *valueEdit = window->findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    QCOMPARE(valueEdit->text(), value);
    // Agreeing without an edit has to store the same text again, so the way back from the field to
    // the model is tested as well as the way in.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
    QCOMPARE(list->settingModel()->text(0, 1), value);
}

void TestWindowEditing::typedReplacementCharacterIsRefused()
{
    // The file's bad byte reads as U+FFFD; the user types one more.
    auto window = openWindow("[setup]\nname=t\nS.a=x\n");
    QVERIFY(window);
    // Raw bytes go over the file the first window was opened on, and a second window then reads
    // them. In GBK 0x81 leads a two-byte character, but the 0x20 after it cannot be its second
    // byte, which is what makes the decoder give U+FFFD.
    QVERIFY(putFile(settingsPath, "[setup]\nname=t\nS.a=x\x81\x20y\n"));
    window = std::make_unique<MyWidget>();
    window->show();
    SettingListView *list = listOf(*window);
    auto *valueEdit = window->findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    const QString stored = list->settingModel()->text(0, 1);
    // The cases below rest on exactly one U+FFFD in the stored value: keeping it is allowed,
    // adding a second is not.
    QCOMPARE(stored.count(QChar::ReplacementCharacter), 1);
    list->setCurrentIndex(list->model()->index(0, 0));

    // Kept as it came from the file, and changed around it: taken.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    // The text changes while the number of U+FFFD stays at one, so a check that refused every
    // value holding that character would fail here.
    valueEdit->setText(stored + QStringLiteral("z"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
    QCOMPARE(list->settingModel()->text(0, 1), stored + QStringLiteral("z"));

    // One typed: refused, with the panel still open to mend it.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    // The field now holds two U+FFFD where the stored value has one.
    valueEdit->setText(stored + QChar(QChar::ReplacementCharacter));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
    NoticeBox *box = waitForBox(*window, QStringLiteral("notice"));
    QVERIFY(box);
    QVERIFY2(box->text().contains(QStringLiteral("GBK cannot encode")), qPrintable(box->text()));
    QCOMPARE(list->settingModel()->text(0, 1), stored + QStringLiteral("z"));
    QVERIFY(valueEdit->isVisible());
    box->close();
    // Waits until the closed box is gone from the window's children; otherwise the next waitForBox
    // could find this one and pass without a new notice.
    QTRY_VERIFY(!window->findChild<NoticeBox *>());

    // Any other typed text the file cannot store is refused there too, never at a save.
    for (const QString &unstorable :
         { QString::fromUtf8("smile \xf0\x9f\x98\x80"), QStringLiteral("two\nlines") }) {
        // The first text holds U+1F600, which GBK has no code for; the second holds a line feed,
        // which would end the entry's line in the file. The panel stays open between rounds, so
        // each text just replaces the one refused before it.
        valueEdit->setText(unstorable);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
        box = waitForBox(*window, QStringLiteral("notice"));
        QVERIFY(box);
        // The notice calls the entry "a", the name without its "S." kind prefix.
        QVERIFY2(box->text().startsWith(QStringLiteral("The new value of \"a\" holds")),
                 qPrintable(box->text()));
        QCOMPARE(list->settingModel()->text(0, 1), stored + QStringLiteral("z"));
        QVERIFY(valueEdit->isVisible());
        box->close();
        QTRY_VERIFY(!window->findChild<NoticeBox *>());
    }
}

void TestWindowEditing::valueEndingInCarriageReturnSavesAsItWas()
{
    // "\r\r\n" line ends: the values end in "\r"; an unchanged list saves the same bytes,
    // and a value typed with a "\r" at its end is taken and stored the same way.
    const QByteArray file("[setup]\r\nname=cr\r\r\nS.a=b\r\r\nL.c=1\r\n");
    auto window = openWindow(file);
    QVERIFY(window);
    QMetaObject::invokeMethod(window.get(), "sltSave");
    QVERIFY(!window->findChild<NoticeBox *>());
    // Line ends are normalised by value: "[setup]" and "L.c=1" come out with a plain "\n", while
    // "cr\r" and "b\r" are followed by "\r\n". With "\n" alone, "b\r" would be written as "b\r\n"
    // and read back as "b".
    const QByteArray saved("[setup]\nname=cr\r\r\nS.a=b\r\r\nL.c=1\n");
    QCOMPARE(contentsOf(settingsPath), saved);
    // Saving again must not add another "\r": the bytes have to stay the same however often the
    // list is saved.
    QMetaObject::invokeMethod(window.get(), "sltSave");
    QCOMPARE(contentsOf(settingsPath), saved);

    SettingListView *list = listOf(*window);
    auto *valueEdit = window->findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    list->setCurrentIndex(list->model()->index(0, 0));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    valueEdit->setText(QStringLiteral("typed\r"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
    // A notice may arrive by a posted event, so those are delivered before its absence is checked.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!window->findChild<NoticeBox *>());
    QMetaObject::invokeMethod(window.get(), "sltSave");
    QVERIFY(!window->findChild<NoticeBox *>());
    // The pattern "b\r\r\n" occurs once in the saved bytes, so the edited value is swapped and the
    // "name" line, which also ends in "\r\r\n", stays as it is.
    QCOMPARE(contentsOf(settingsPath), QByteArray(saved).replace("b\r\r\n", "typed\r\r\n"));
}

void TestWindowEditing::editPanelBound_data()
{
    // QTest requires a row's values to have exactly the column's type, so this has to follow the
    // type of longestEditableValue.
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<bool>("editable");
    QTest::newRow("at the bound") << MyWidget::longestEditableValue << true;
    QTest::newRow("past the bound") << MyWidget::longestEditableValue + 1 << false;
}

// Past the bound the panel says the value is too long and takes no key; Agree keeps the
// value whole, Clear empties it for a new one; the next entry is edited as usual.
void TestWindowEditing::editPanelBound()
{
    QFETCH(qsizetype, length);
    QFETCH(bool, editable);
    // ASCII letters, so the length in bytes in the file is also the length in characters that the
    // bound is compared with.
    const QByteArray value(length, 'v');
    auto window = openWindow("[setup]\nname=t\nS.long=" + value + "\nS.short=s\n");
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    auto *valueEdit = window->findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    list->setCurrentIndex(list->model()->index(0, 0));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    QVERIFY(valueEdit->isVisible());
    QCOMPARE(valueEdit->isReadOnly(), !editable);
    // Past the bound the field is empty, not cut. The Agree below therefore must not take the
    // field's text for the new value, or the entry would be wiped.
    QCOMPARE(valueEdit->text(), editable ? QString::fromLatin1(value) : QString());
    // Said over the field, whole, with the focus in the field or on a button.
    auto *tooLong = valueEdit->findChild<QLabel *>(QStringLiteral("tooLongLabel"));
    QVERIFY(tooLong);
    QCOMPARE(tooLong->isVisible(), !editable);
    if (!editable) {
        QCOMPARE(tooLong->text(), QStringLiteral("Too long to edit here"));
        QCOMPARE(tooLong->geometry(), valueEdit->rect());
        QVERIFY(tooLong->fontMetrics().horizontalAdvance(tooLong->text())
                <= tooLong->contentsRect().width());
    }
    // The keys go to the end of the field's text when it is editable and are swallowed when it is
    // read-only. At the bound this makes the stored value one character longer than
    // longestEditableValue and it is still agreed: the bound decides what can be opened, not what
    // can be typed.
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

    // Row 1 is opened in the same panel, which shows whether the read-only state or the label of
    // the long value is left behind for a short one.
    list->setCurrentIndex(list->model()->index(1, 0));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    QVERIFY(!valueEdit->isReadOnly());
    QCOMPARE(valueEdit->text(), QStringLiteral("s"));
    QVERIFY(!tooLong->isVisible());
    QTest::keyClicks(valueEdit, QStringLiteral("t"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
    QCOMPARE(list->settingModel()->text(1, 1), QStringLiteral("st"));
}

void TestWindowEditing::longValuesAreDrawnCutToTheirCell_data()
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

void TestWindowEditing::longValuesAreDrawnCutToTheirCell()
{
    QFETCH(QString, name);
    QFETCH(QString, unit);
    // Eight million characters whatever the unit: "v" is repeated 8000000 times, the two-character
    // Chinese unit 4000000 times.
    const QString value = unit.repeated(8 * 1000 * 1000 / unit.size());
    // The long value sits in row 1, between two short rows.
    auto window = openWindow(
        QStringLiteral("[setup]\nname=t\nS.short=x\nS.%1=%2\nS.z=y\n").arg(name, value).toUtf8());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    SettingListView *list = listOf(*window);
    // The value itself is untouched.
    QCOMPARE(list->settingModel()->text(1, 1), value);
    // The column's width has to follow widestText and not the eight million characters; 64 pixels
    // are allowed on top.
    QVERIFY2(list->columnWidth(1) <= SettingListDelegate::widestText + 64,
             qPrintable(QString::number(list->columnWidth(1))));

    const QModelIndex cell = list->model()->index(1, 1);
    // Scrolling comes before the option is built and the cell is grabbed, because both use the
    // cell's place in the viewport.
    list->scrollTo(cell);
    const QStyleOptionViewItem option = CellOption().of(list, cell);
    // Only what can be seen is laid out: a prefix a little wider than the cell's visible part.
    QVERIFY(value.startsWith(option.text));
    QVERIFY2(option.text.size() < 1000, qPrintable(QString::number(option.text.size())));
    // Width from the cell's left edge to the end of what shows. With a cell 300 wide at x = 100 in
    // a viewport of 240, that is min(300, 140) = 140. If the cell starts left of the viewport, at
    // -50, the hidden 50 count too, since the text is laid out from the cell's edge. A narrower
    // prefix would leave a gap at the right.
    const int seen = std::min(option.rect.width(), list->viewport()->width() - option.rect.left());
    QVERIFY(option.fontMetrics.horizontalAdvance(option.text) >= seen);

    // And the cell is not blank: its text is drawn.
    const QRect shown = list->visualRect(cell).intersected(list->viewport()->rect());
    QVERIFY(!shown.isEmpty());
    const QImage pixels = list->viewport()->grab(shown).toImage();
    // Counts dark pixels, each comparison adding 0 or 1. This takes dark text on a light
    // background for granted; more than 20 are asked for, so a few stray dark pixels do not pass
    // for text.
    int ink = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x)
            ink += qGray(pixels.pixel(x, y)) < 110;
    }
    QVERIFY2(ink > 20, qPrintable(QString::number(ink)));
}

void TestWindowEditing::fittingPrefixIsCutBetweenCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("room");
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    QTest::newRow("fits whole") << QStringLiteral("short") << 135;
    QTest::newRow("latin") << QString(5000, QLatin1Char('m')) << 135;
    QTest::newRow("narrow letters") << QString(5000, QLatin1Char('i')) << 235;
    QTest::newRow("surrogate pairs") << emoji.repeated(3000) << 135;
    // The leading letter shifts the pairs by one unit. In the row above a pair starts at each even
    // index, so a cut at any even index is sound; here pairs start at odd indexes and the same cut
    // would fall inside one. Together the two rows catch a cut that merely rounds to an even or
    // odd length.
    QTest::newRow("after one letter, surrogate pairs")
        << QStringLiteral("a") + emoji.repeated(3000) << 135;
    // Where the marks add no width, measuring alone would never find the room filled, so something
    // else has to end the prefix.
    QTest::newRow("zero-width marks") << QStringLiteral("e") + QString(100000, QChar(0x301)) << 135;
    // Even without room the prefix must not be empty.
    QTest::newRow("no room") << QStringLiteral("abc") << 0;
}

void TestWindowEditing::fittingPrefixIsCutBetweenCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, room);
    const QFontMetrics metrics(QApplication::font());
    const QString prefix = SettingListDelegate::fittingPrefix(text, metrics, room);
    QVERIFY(text.startsWith(prefix));
    QVERIFY(!prefix.isEmpty());
    // A text returned whole was not cut, so the rules for the cut do not apply.
    if (prefix.size() == text.size())
        return;
    QVERIFY(!prefix.back().isHighSurrogate());
    // Limits the number of characters apart from their width: 560 for a room of 135, 960 for 235.
    // The row of 100000 marks depends on this one.
    QVERIFY(prefix.size() <= 4 * room + 20);
    const bool zeroWidth
        = metrics.horizontalAdvance(QChar(0x301)) == 0 && text.contains(QChar(0x301));
    // A cut prefix has to be wider than the room, so that the cell is filled to its edge. With
    // marks of no width that cannot be reached, and whether they have none depends on the font,
    // hence the measurement.
    if (!zeroWidth)
        QVERIFY2(metrics.horizontalAdvance(prefix) > room,
                 qPrintable(QStringLiteral("%1 px").arg(metrics.horizontalAdvance(prefix))));
}

void TestWindowEditing::pickedFileNamesTheFileItReadsBackAs_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("taken");
    QTest::newRow("plain") << QStringLiteral("ring.mp3") << true;
    QTest::newRow("carriage return inside") << QStringLiteral("ri\rng.mp3") << true;
    // Stored with a line end of "\r\n", which keeps it.
    QTest::newRow("carriage return at the end") << QStringLiteral("ring.mp3\r") << true;
    // A line feed would end the entry's line in the file, and the name would read back as far as
    // "ri".
    QTest::newRow("line feed") << QStringLiteral("ri\nng.mp3") << false;
}

void TestWindowEditing::pickedFileNamesTheFileItReadsBackAs()
{
    QFETCH(QString, fileName);
    QFETCH(bool, taken);
    // Reached from "/" through real folders, as the picker walks.
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const QString picked = folder + QLatin1Char('/') + fileName;
    QFile file(picked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    auto window = openWindow("[setup]\nname=t\nF.ring=/old\n");
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    list->setCurrentIndex(list->model()->index(0, 0));

    bool picking = false;
    // chgValue does not return until the picker is closed, so this runs from a timer inside the
    // picker's own event loop and tries again each 10 ms until the dialog is the active modal
    // widget and visible. It refers to locals, itself included, by reference, so it has to run
    // while the test function is still active.
    std::function<void()> pick = [&] {
        auto *dialog = qobject_cast<ZBaseDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(10, pick);
            return;
        }
        picking = true;
        auto *view = dialog->findChild<DirectoryView *>();
        view->setDir(picked);
        for (auto *key : dialog->findChildren<ZPushButton *>()) {
            if (key->text() == QLatin1String("OK"))
                QTest::mouseClick(key, Qt::LeftButton);
        }
        // If OK did not close the dialog it is rejected, because chgValue would otherwise not
        // return and the test would hang.
        if (dialog->isVisible())
            dialog->reject();
    };
    QTimer::singleShot(0, pick);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    // Shows that the picker really opened; without it the "line feed" row could keep "/old" simply
    // because nothing was picked.
    QVERIFY(picking);
    QFile::remove(picked);
    if (taken) {
        QCOMPARE(list->settingModel()->text(0, 1), picked);
        QMetaObject::invokeMethod(window.get(), "sltSave");
        // The saved bytes are parsed again instead of compared, since what counts is that the name
        // reads back whole, a "\r" at its end included.
        const SettingsFormat::Loaded saved
            = SettingsFormat::parse(contentsOf(settingsPath), fileCodec);
        QCOMPARE(saved.entries.value(0), QStringView(picked));
        return;
    }
    // A refused name leaves the old path in the model, and the notice gives the reason.
    QCOMPARE(list->settingModel()->text(0, 1), QStringLiteral("/old"));
    NoticeBox *box = waitForBox(*window, QStringLiteral("notice"));
    QVERIFY(box);
    QVERIFY2(box->text().contains(QStringLiteral("line break")), qPrintable(box->text()));
    box->close();
}

void TestWindowEditing::clickedRowBecomesCurrent_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("toggles");
    // Only a click on the box changes the value; each of the three has to move the current row.
    QTest::newRow("on its check box") << "box" << true;
    QTest::newRow("on its name") << "name" << false;
    QTest::newRow("on its value") << "value" << false;
}

void TestWindowEditing::clickedRowBecomesCurrent()
{
    // A click anywhere on a Boolean row, its check box too, makes it the row the keys act on.
    QFETCH(QString, where);
    QFETCH(bool, toggles);
    // Row 0 is a string, row 1 a Boolean that is on and row 2 one that is off. The click goes to
    // row 2 while row 0 is current, so a click that fails to move the current row shows.
    auto window = openWindow("[setup]\nname=t\nS.a=x\nL.on=1\nL.off=0\n");
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    const QAbstractItemModel *model = list->model();
    list->setCurrentIndex(model->index(0, 0));
    const QRect name = list->visualRect(model->index(2, 0));
    // The check box stands at the start of the name's cell.
    const QPoint at = where == QLatin1String("box") ? QPoint(name.left() + 10, name.center().y())
        : where == QLatin1String("name")            ? QPoint(name.left() + 40, name.center().y())
                                                    : list->visualRect(model->index(2, 1)).center();
    // Sent to the viewport, because visualRect gives its rectangles in the viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    auto isOn = [list](int row) { return list->settingModel()->entries().isOn(row); };
    QCOMPARE(isOn(2), toggles);
    QCOMPARE(list->currentIndex().row(), 2);
    QCOMPARE(list->selectionModel()->selectedRows(), QModelIndexList { model->index(2, 0) });
    // The keys go on from the clicked row.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space);
    // Space flips row 2 from wherever the click left it: on to off after a click on the box, off
    // to on after the others. Row 1 staying on shows that the key did not act on the other
    // Boolean.
    QCOMPARE(isOn(2), !toggles);
    QVERIFY(isOn(1));
}

int main(int argc, char **argv)
{
    return windowSuiteMain<TestWindowEditing>(argc, argv);
}

#include "tst_windowediting.moc"
