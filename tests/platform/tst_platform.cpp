/*
 * Tests the toolkit's widgets on a real window system: the main window with its title bar and
 * three soft keys, the notice box, the base dialog and the application object. Most window tests
 * build a Frame or a plain main widget, wait until it is exposed, then compare geometry or send
 * keys as the keypad would. They share the one ZApplication made in main(), so a test that changes
 * its style, layout direction or main widget has to set it back before the next one runs.
 */
#include "noticebox.h"
#include "noticetext.h"
#include "util_cst.h"
#include "zapplication.h"
#include "zbasedialog.h"
#include "zmainwidget.h"
#include "zpushbutton.h"

#include <QAccessible>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <memory>

// QTest runs the slots in the order of declaration, each one with a _data() partner once per row.
class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void softKeyBarRunsAlongTheBottomInThirds();
    void softKeysShareAnyWidthAsABoxLayoutWould();
    void contentAreaGetsWhatTheBarsLeave();
    void softKeyLabelsFollowIdentifiers_data();
    void softKeyLabelsFollowIdentifiers();
    void titleBarIsALabel();
    void fontIsSizedInPixels();
    void styleIsTheSameEverywhere();
    void softKeyLabelsFitTheirKeys();
    void softKeysKeepTheirOrderRightToLeft();
    void softKeysAnswerEachOfTheirKeys_data();
    void softKeysAnswerEachOfTheirKeys();
    void titleBarShowsMarkupAsText();
    void noticeFitsTheScreen_data();
    void noticeFitsTheScreen();
    void noticeLinesBreakWhereNeeded_data();
    void noticeLinesBreakWhereNeeded();
    void noticeAnswersKeys_data();
    void noticeAnswersKeys();
    void dialogResultAndQuitOnClose();
    void dialogShowsCentredUnlessPlaced();
    void closingTheMainWidgetEndsTheApplication();
    void dialogsStandOverTheirWindow_data();
    void dialogsStandOverTheirWindow();
};

namespace {
// A theme that orders a box's buttons as GNOME's does, Cancel first.
class CancelFirstStyle : public QProxyStyle
{
public:
    CancelFirstStyle()
        : QProxyStyle(QStringLiteral("Fusion"))
    {
    }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        // One hint is changed; all else goes on to Fusion.
        if (hint == SH_DialogButtonLayout)
            return QDialogButtonBox::GnomeLayout;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// A main window of the handset's size with soft keys and content, shown on construction. The
// window is declared first because the other two are created as its children, and it deletes them
// when the Frame goes.
struct Frame
{
    ZMainWidget window { QStringLiteral("my prog"), true };
    // The trailing blanks are part of the label, and the tests expect the middle key to show its
    // text unchanged.
    UTIL_CST *keys = new UTIL_CST(&window, QStringLiteral("Save Files  "),
                                  QStringLiteral("CST_Menu"), QStringLiteral("CST_Exit"));
    QWidget *content = new QWidget(&window);

    Frame()
    {
        window.setCSTWidget(keys);
        window.setContentWidget(content);
        window.setFixedSize(240, 320);
        window.show();
        // On failure this returns from the constructor, not from the test that builds the Frame.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};
} // namespace

void TestPlatform::softKeyBarRunsAlongTheBottomInThirds()
{
    Frame frame;
    const QRect bar = frame.keys->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence height minus 1.
    QCOMPARE(bar.bottom(), frame.window.height() - 1);
    QCOMPARE(bar.left(), 0);
    QCOMPARE(bar.width(), 240);
    QVERIFY(bar.height() >= 24);
    const QList<QPushButton *> keys { frame.keys->getLeftBtn(), frame.keys->getMidBtn(),
                                      frame.keys->getRightBtn() };
    // On 240 px the keys start at 0, 80 and 160 and fill the bar's height.
    for (int i = 0; i < keys.size(); ++i) {
        QCOMPARE(keys[i]->geometry().x(), i * 80);
        QCOMPARE(keys[i]->width(), 80);
        QCOMPARE(keys[i]->height(), bar.height());
    }
}

// Compares the bar's own arithmetic with a QHBoxLayout at 1501 widths. Most interesting are those
// that do not divide by three, where the spare pixels must go to the same keys as in the layout.
void TestPlatform::softKeysShareAnyWidthAsABoxLayoutWould()
{
    UTIL_CST keys(nullptr, QStringLiteral("Save Files  "), QStringLiteral("CST_Menu"),
                  QStringLiteral("CST_Exit"));
    // The oracle: three widgets of equal stretch that ask for no width of their own.
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QList<QWidget *> thirds;
    for (int i = 0; i < 3; ++i) {
        thirds << new QWidget(&row);
        // Ignored makes the layout disregard the widget's size hint, so the equal stretch alone
        // decides the widths.
        thirds.last()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        layout->addWidget(thirds.last(), 1);
    }
    const QList<QPushButton *> shown { keys.getLeftBtn(), keys.getMidBtn(), keys.getRightBtn() };
    for (int width = 0; width <= 1500; ++width) {
        keys.resize(width, keys.height());
        // A widget that has not been shown gets no resize event from resize(), so the event is
        // sent by hand to make the bar place its keys.
        QResizeEvent resized(keys.size(), QSize());
        QApplication::sendEvent(&keys, &resized);
        row.resize(width, keys.height());
        // The row is hidden as well, so its layout is told its rectangle directly.
        layout->setGeometry(row.rect());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(shown[i]->geometry(), thirds[i]->geometry());
    }
}

// The three parts must meet without gap or overlap and add up to the window's 320 px. The +1 turns
// an inclusive bottom row into the first row below it.
void TestPlatform::contentAreaGetsWhatTheBarsLeave()
{
    Frame frame;
    const QRect title = frame.window.getTitleBarWidget()->geometry();
    const QRect content = frame.content->geometry();
    const QRect bar = frame.keys->geometry();
    QCOMPARE(title.top(), 0);
    QCOMPARE(content.top(), title.bottom() + 1);
    QCOMPARE(content.bottom() + 1, bar.top());
    QCOMPARE(content.width(), 240);
    QCOMPARE(title.height() + content.height() + bar.height(), 320);
}

void TestPlatform::softKeyLabelsFollowIdentifiers_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("label");
    QTest::newRow("menu") << "CST_Menu"
                          << "Menu";
    QTest::newRow("exit") << "CST_Exit"
                          << "Exit";
    QTest::newRow("unknown shows as it is") << "Hello"
                                            << "Hello";
}

void TestPlatform::softKeyLabelsFollowIdentifiers()
{
    QFETCH(QString, identifier);
    QFETCH(QString, label);
    // The same identifier goes to both outer keys, so one row tests the lookup on either side. The
    // middle text is shown as given, with its blanks.
    UTIL_CST keys(nullptr, QStringLiteral("Middle  "), identifier, identifier);
    QCOMPARE(keys.getLeftBtn()->text(), label);
    QCOMPARE(keys.getRightBtn()->text(), label);
    QCOMPARE(keys.getMidBtn()->text(), QStringLiteral("Middle  "));
}

// The window hands out its live label, so a program can change title and alignment through the
// pointer, and asking again shows the change.
void TestPlatform::titleBarIsALabel()
{
    Frame frame;
    QLabel *title = frame.window.getTitleBarWidget();
    QCOMPARE(title->text(), QStringLiteral("my prog"));
    title->setText(QStringLiteral("Tools"));
    title->setAlignment(Qt::AlignHCenter);
    QCOMPARE(frame.window.getTitleBarWidget()->text(), QStringLiteral("Tools"));
    QCOMPARE(title->alignment(), Qt::AlignHCenter);
}

void TestPlatform::fontIsSizedInPixels()
{
    // The suite also runs with QT_FONT_DPI raised, as the vnc platform reports it.
    QCOMPARE(QApplication::font().pixelSize(), ZApplication::fontPixelSize);
    // The font request and the font actually found are checked separately. A font sized in points
    // would report a pixel size of -1, and its real size would change with the DPI.
    QCOMPARE(QFontInfo(QApplication::font()).pixelSize(), ZApplication::fontPixelSize);
    Frame frame;
    // Widgets could have a font of their own from the style, so the size is checked on a key and
    // on the title too.
    QCOMPARE(QFontInfo(frame.keys->getMidBtn()->font()).pixelSize(), ZApplication::fontPixelSize);
    QCOMPARE(QFontInfo(frame.window.getTitleBarWidget()->font()).pixelSize(),
             ZApplication::fontPixelSize);
}

void TestPlatform::styleIsTheSameEverywhere()
{
    // QStyle::name() gives the name in lower case.
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
}

// Checks the fit twice: by the size the style asks for, and by the pixels drawn. The second would
// show a label that is cut although the figures allow for it.
void TestPlatform::softKeyLabelsFitTheirKeys()
{
    Frame frame;
    for (QPushButton *key :
         { frame.keys->getLeftBtn(), frame.keys->getMidBtn(), frame.keys->getRightBtn() }) {
        // What the style needs around the label, as the button itself would ask for it.
        QStyleOptionButton option;
        // Takes over the button's state, palette and font metrics, so the style answers as it
        // would for this very key.
        option.initFrom(key);
        option.text = key->text();
        const QSize label(key->fontMetrics().horizontalAdvance(key->text()),
                          key->fontMetrics().height());
        const QSize needed
            = key->style()->sizeFromContents(QStyle::CT_PushButton, &option, label, key);
        QVERIFY2(needed.width() <= key->width(),
                 qPrintable(QStringLiteral("%1 needs %2 px, has %3")
                                .arg(key->text())
                                .arg(needed.width())
                                .arg(key->width())));
        // Only the bare text height has to fit, not the height the style would like with its
        // margins.
        QVERIFY2(label.height() <= key->height(), qPrintable(key->text()));
    }
    // And in pixels: the middle key's ink stands clear of its edges, all of it drawn.
    QPushButton *mid = frame.keys->getMidBtn();
    const QImage keyImage = mid->grab().toImage();
    // Starting values for an empty search. If no pixel is dark, an image 80 px wide leaves 80 and
    // -1, which pass the edge check but give an ink width of -80 and fail the last one.
    int left = keyImage.width(), right = -1;
    for (int y = 0; y < keyImage.height(); ++y) {
        for (int x = 0; x < keyImage.width(); ++x) {
            // Pixels darker than 110 of 255 count as ink; the search keeps the outermost columns
            // that have any.
            if (qGray(keyImage.pixel(x, y)) < 110) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    }
    // On a key 80 px wide the ink must lie within columns 4 to 75, which leaves four clear columns
    // on either side.
    QVERIFY2(left >= 4 && right <= keyImage.width() - 5,
             qPrintable(QStringLiteral("ink from %1 to %2").arg(left).arg(right)));
    // Blanks at the end draw nothing, so the label is trimmed before it is measured. The 2 px
    // allowed below are for smoothed edges too light to count as ink.
    const int labelWidth = mid->fontMetrics().boundingRect(mid->text().trimmed()).width();
    QVERIFY2(
        right - left + 1 >= labelWidth - 2,
        qPrintable(QStringLiteral("ink %1 px, label %2 px").arg(right - left + 1).arg(labelWidth)));
}

// Soft keys belong to the physical keys beneath them, so they must not be mirrored as an ordinary
// layout would be.
void TestPlatform::softKeysKeepTheirOrderRightToLeft()
{
    QApplication::setLayoutDirection(Qt::RightToLeft);
    {
        // Built after the direction is set, so its widgets are made right to left; the block
        // destroys it before the direction goes back.
        Frame frame;
        QCOMPARE(frame.keys->getLeftBtn()->geometry().x(), 0);
        QCOMPARE(frame.keys->getMidBtn()->geometry().x(), 80);
        QCOMPARE(frame.keys->getRightBtn()->geometry().x(), 160);
        QCOMPARE(frame.keys->getRightBtn()->text(), QStringLiteral("Exit"));
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

void TestPlatform::softKeysAnswerEachOfTheirKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("softKey"); // 0 left, 1 middle, 2 right
    // Several key codes lead to one soft key, because handsets and PC keyboards send different
    // ones. F1, F2 and F3 stand for left, middle and right.
    const QList<std::pair<int, int>> keys = {
        { Qt::Key_Context1, 0 }, { Qt::Key_Menu, 0 },  { Qt::Key_F1, 0 },
        { Qt::Key_F2, 1 },       { Qt::Key_Send, 1 },  { Qt::Key_Call, 1 },
        { Qt::Key_Context2, 2 }, { Qt::Key_Back, 2 },  { Qt::Key_Exit, 2 },
        { Qt::Key_Cancel, 2 },   { Qt::Key_Close, 2 }, { Qt::Key_F3, 2 },
    };
    for (const auto &[key, softKey] : keys)
        QTest::addRow("%s", qPrintable(QKeySequence(key).toString())) << key << softKey;
}

// Sends the key to the content, not to a button, as happens when a program's own widget has the
// focus. Exactly one soft key may answer: for F2 the counts are 0, 1 and 0.
void TestPlatform::softKeysAnswerEachOfTheirKeys()
{
    QFETCH(int, key);
    QFETCH(int, softKey);
    Frame frame;
    QVERIFY(QTest::qWaitForWindowActive(&frame.window));
    const QList<QPushButton *> keys { frame.keys->getLeftBtn(), frame.keys->getMidBtn(),
                                      frame.keys->getRightBtn() };
    // Held by pointer because a QSignalSpy is a QObject and cannot be copied into a list.
    QList<std::shared_ptr<QSignalSpy>> clicks;
    for (QPushButton *each : keys)
        clicks << std::make_shared<QSignalSpy>(each, &QPushButton::clicked);
    // With no text: QTest has none for the handset's keys.
    QTest::sendKeyEvent(QTest::Click, frame.content, Qt::Key(key), QString(), Qt::NoModifier);
    // A key held down presses its soft key once.
    QKeyEvent repeated(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(frame.content, &repeated);
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(clicks[i]->count(), i == softKey ? 1 : 0);
}

// A program may put a file name in its title. With the label's default format, text that looks
// like markup would be rendered, and part of the name would vanish.
void TestPlatform::titleBarShowsMarkupAsText()
{
    Frame frame;
    QLabel *title = frame.window.getTitleBarWidget();
    const QString markup = QStringLiteral("<img src=\"/some/picture.png\"><b>Tools</b>");
    title->setText(markup);
    QCOMPARE(title->textFormat(), Qt::PlainText);
    // Shown as text, the markup is far wider than the word alone would be.
    QVERIFY(title->sizeHint().width() >= title->fontMetrics().horizontalAdvance(markup));
}

// The rows cover what makes a notice hard to lay out: long paths, a word with no place to break,
// text that looks like markup, and more lines than the screen has room for.
void TestPlatform::noticeFitsTheScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("scrolls");
    const int ok = QDialogButtonBox::Ok;
    // A question has two buttons, a plain notice one; the test counts them in the end.
    const int question = QDialogButtonBox::Save | QDialogButtonBox::Cancel;
    QTest::newRow("short") << QStringLiteral("Could not save /tmp/a.cfg: disk full.") << ok
                           << false;
    QTest::newRow("program under a long path")
        << QStringLiteral("Could not start /usr/lib/some/long/folder/program-with-a-long-name: "
                          "No such file or directory.")
        << ok << false;
    QTest::newRow("changed on disk")
        << QStringLiteral("/home/user/.config/some-long-folder-name/prefpad/settings.cfg was "
                          "changed by another program since prefpad read it. Saving writes the "
                          "list shown here in its place. Save anyway?")
        << question << false;
    QTest::newRow("word longer than a line")
        << QStringLiteral("Could not read /home/user/%1/settings.cfg: permission denied.")
               .arg(QString(120, QLatin1Char('x')))
        << ok << false;
    QTest::newRow("markup") << QStringLiteral("Could not read <b>/tmp/<i>x</i></b>: gone.") << ok
                            << false;
    // 80 line feeds make 81 lines, too many for the handset's screen, so this is the one row that
    // expects a scroll bar.
    QTest::newRow("taller than the screen")
        << QStringLiteral("/tmp/%1 was not taken: its name holds a line break.")
               .arg(QString(80, QLatin1Char('\n')))
        << ok << true;
}

void TestPlatform::noticeFitsTheScreen()
{
    QFETCH(QString, text);
    QFETCH(int, buttons);
    QFETCH(bool, scrolls);
    // Over a full-screen main window, as on the handset.
    QWidget main;
    main.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    NoticeBox box(QStringLiteral("prefpad"), text, QDialogButtonBox::StandardButtons(buttons),
                  &main);
    // Its place is known before it shows, and it keeps it.
    const QPoint placed = box.pos();
    const QSize size = box.size();
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(box.pos(), placed);
    QCOMPARE(box.size(), size);

    const QRect room = box.screen()->availableGeometry();
    const QString where = QStringLiteral("box at %1,%2 %3 x %4 on %5 x %6")
                              .arg(box.x())
                              .arg(box.y())
                              .arg(box.width())
                              .arg(box.height())
                              .arg(room.width())
                              .arg(room.height());
    QVERIFY2(box.width() <= NoticeBox::maximumWidth, qPrintable(where));
    QVERIFY2(room.contains(box.frameGeometry()), qPrintable(where));
    // Centred, but for a frame that a window system may add once it is shown.
    const int frame = box.frameGeometry().width() - box.width();
    QVERIFY2(qAbs(box.geometry().center().x() - room.center().x()) <= frame / 2 + 1
                 && qAbs(box.geometry().center().y() - room.center().y()) <= frame / 2 + 1,
             qPrintable(where));

    // All of the text, as text, for the eye and for a screen reader.
    auto *label = box.findChild<QLabel *>(QStringLiteral("noticeText"));
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    const QRegularExpression blanks(QStringLiteral("\\s"));
    // The label's text has line breaks where the box wrapped it, and blanks are dropped there.
    // Taking all white space out of both shows that no other character was lost or added.
    QCOMPARE(QString(label->text()).remove(blanks), QString(text).remove(blanks));
    QCOMPARE(box.text(), text);
    QCOMPARE(box.accessibleName(), QStringLiteral("prefpad"));
    QCOMPARE(box.accessibleDescription(), text);
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(label);
    QVERIFY(reader);
    // A screen reader must get the text as it was given, not the wrapped form that the label
    // holds.
    QCOMPARE(reader->text(QAccessible::Name), text);

    // No line is cut at the side; the text shows whole unless it is taller than the screen.
    auto *scroller = box.findChild<QScrollArea *>();
    QVERIFY(scroller);
    // The visible part of the text, moved to screen coordinates so that it can be compared with
    // the box.
    const QRect shown(scroller->viewport()->mapToGlobal(QPoint(0, 0)),
                      scroller->viewport()->size());
    QVERIFY(box.geometry().contains(shown));
    QVERIFY(label->width() <= scroller->viewport()->width());
    // The label's lines were broken in advance, so each one is measured against the room the label
    // has for it.
    for (const QString &line : label->text().split(QLatin1Char('\n')))
        QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width(),
                 qPrintable(line));
    // Two questions: whether the bar shows, and whether there is anything to scroll. They must
    // agree with the row.
    QCOMPARE(scroller->verticalScrollBar()->isVisible(), scrolls);
    QCOMPARE(scroller->verticalScrollBar()->maximum() > 0, scrolls);
    if (!scrolls)
        QVERIFY(label->sizeHint().height() <= scroller->viewport()->height());
    // The keypad scrolls it, and the focus stays on the button.
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(qobject_cast<QPushButton *>(focused));
    // Both keys go to the focused button. In a notice that fits they must do nothing, and in no
    // case may they move the focus or close the box.
    QTest::keyClick(focused, Qt::Key_PageDown);
    QTest::keyClick(focused, Qt::Key_Down);
    QCOMPARE(scroller->verticalScrollBar()->value() > 0, scrolls);
    QCOMPARE(QApplication::focusWidget(), focused);
    QVERIFY(box.isVisible());

    const QList<QPushButton *> all = box.findChildren<QPushButton *>();
    QCOMPARE(all.size(), buttons == QDialogButtonBox::Ok ? 1 : 2);
    for (QPushButton *button : all) {
        QVERIFY(button->isVisible());
        // Measured in screen coordinates, as a button pushed past the box or the screen could not
        // be read.
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(box.geometry().contains(onScreen) && room.contains(onScreen),
                 qPrintable(button->text()));
    }
}

// Each row gives a text, a width in characters and the lines expected. For "one two three four" at
// 9, "one two" takes 7 and " three" would make 13, so a line ends there; "three four" is 10 and
// breaks again.
void TestPlatform::noticeLinesBreakWhereNeeded_data()
{
    // Widths in characters of a fixed-pitch font.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one line") << "Could not save /tmp/a.cfg: disk full." << 40
                              << QStringList { "Could not save /tmp/a.cfg: disk full." };
    QTest::newRow("at spaces") << "one two three four" << 9
                               << QStringList { "one two", "three", "four" };
    QTest::newRow("a path that fits the next line moves there whole")
        << "Could not read /tmp/a/b.cfg: gone." << 16
        << QStringList { "Could not read", "/tmp/a/b.cfg:", "gone." };
    // "/usr/lib/some/long/" has 19 characters and fits in 20; with "folder/" it would be 26. The
    // rest of the path then shares its line with the next word.
    QTest::newRow("a path too long for a line breaks after its last slash that fits")
        << "Could not start /usr/lib/some/long/folder/program: No such file." << 20
        << QStringList { "Could not start", "/usr/lib/some/long/", "folder/program: No",
                         "such file." };
    // "/a/bbbbbbbb/" would be 12 characters against 10, so the first piece ends after "/a/";
    // "bbbbbbbb/" with "cc/" is 12 again.
    QTest::newRow("each piece of a path ends after a slash where one fits")
        << "/a/bbbbbbbb/cc/dddd" << 10 << QStringList { "/a/", "bbbbbbbb/", "cc/dddd" };
    QTest::newRow("a word with no slash breaks where it overflows")
        << "name: " + QString(25, QLatin1Char('a')) << 10
        << QStringList { "name:", "aaaaaaaaaa", "aaaaaaaaaa", "aaaaa" };
    // The only slash among the first ten characters is the leading one, and breaking there would
    // leave a line with nothing but a slash. The word is cut at ten instead, and "aaa/b" remains.
    QTest::newRow("a leading slash is no place to break") << "/" + QString(12, QLatin1Char('a'))
            + "/b" << 10 << QStringList { "/aaaaaaaaa", "aaa/b" };
    QTest::newRow("line feeds end lines")
        << "one\n\ntwo three" << 5 << QStringList { "one", "", "two", "three" };
    // "a  b" takes 4 of 5 columns with its inner blanks kept. The three blanks before "c" fall at
    // the break and the two at the end are dropped.
    QTest::newRow("blanks stay inside a line and go at a break")
        << "a  b   c  " << 5 << QStringList { "a  b", "c" };
    // Each visible character here is a letter and a combining accent, two code units. Two of them
    // fit in the width, and the cut must not come between a letter and its accent.
    QTest::newRow("a character is never split")
        << QStringLiteral("e\u0301e\u0301e\u0301") << 2
        << QStringList { QStringLiteral("e\u0301e\u0301"), QStringLiteral("e\u0301") };
    // Width 0 can hold nothing, yet the wrapping must still end and lose no text, so it takes one
    // character a line.
    QTest::newRow("each character shows on a line too narrow for one")
        << "abc" << 0 << QStringList { "a", "b", "c" };
}

void TestPlatform::noticeLinesBreakWhereNeeded()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QStringList, lines);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(12);
    // If the named font is missing, Qt silently takes another, and widths counted in characters
    // would mean nothing with a proportional one.
    QVERIFY(QFontInfo(font).fixedPitch());
    const QFontMetrics metrics(font);
    const auto advance
        = [&](char c) { return metrics.horizontalAdvance(QString(30, QLatin1Char(c))); };
    // The rows count a slash as one column like any letter, so the two must advance alike.
    QCOMPARE(advance('/'), advance('x'));
    // Turns the row's column count into pixels: 9 becomes the width of nine x, and 0 becomes 0.
    QCOMPARE(NoticeText::wrap(text, metrics,
                              metrics.horizontalAdvance(QString(width, QLatin1Char('x')))),
             lines);
}

// Each row lists the keys pressed in turn and the button that must answer. Left moves from Cancel
// to Save, and a further Left stays there. The soft keys and Escape answer at once, wherever the
// focus is.
void TestPlatform::noticeAnswersKeys_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("rightToLeft");
    // A question as the window asks it: Save or Cancel, Cancel first.
    const int question = QDialogButtonBox::Save | QDialogButtonBox::Cancel;
    const int save = QDialogButtonBox::Save;
    const int cancel = QDialogButtonBox::Cancel;
    QTest::newRow("Return: the default")
        << question << QList<int> { Qt::Key_Return } << cancel << false;
    QTest::newRow("Left, Return") << question << QList<int> { Qt::Key_Left, Qt::Key_Return } << save
                                  << false;
    QTest::newRow("Left, Right, Enter")
        << question << QList<int> { Qt::Key_Left, Qt::Key_Right, Qt::Key_Enter } << cancel << false;
    QTest::newRow("Left at the end stays")
        << question << QList<int> { Qt::Key_Left, Qt::Key_Left, Qt::Key_Return } << save << false;
    QTest::newRow("Left, Select") << question << QList<int> { Qt::Key_Left, Qt::Key_Select } << save
                                  << false;
    QTest::newRow("Up and Down only scroll")
        << question << QList<int> { Qt::Key_Down, Qt::Key_Up, Qt::Key_Return } << cancel << false;
    QTest::newRow("F1") << question << QList<int> { Qt::Key_F1 } << save << false;
    QTest::newRow("Context1") << question << QList<int> { Qt::Key_Context1 } << save << false;
    QTest::newRow("F3") << question << QList<int> { Qt::Key_F3 } << cancel << false;
    QTest::newRow("Left, Context2")
        << question << QList<int> { Qt::Key_Left, Qt::Key_Context2 } << cancel << false;
    QTest::newRow("Left, Escape") << question << QList<int> { Qt::Key_Left, Qt::Key_Escape }
                                  << cancel << false;
    // The buttons stand as the soft keys do, whichever way the text runs.
    QTest::newRow("right to left, Left, Return")
        << question << QList<int> { Qt::Key_Left, Qt::Key_Return } << save << true;
    QTest::newRow("right to left, F1") << question << QList<int> { Qt::Key_F1 } << save << true;
    const int ok = QDialogButtonBox::Ok;
    // With a single button, each of these keys gives the same answer, including those that would
    // cancel a question.
    for (const int key : { Qt::Key_Return, Qt::Key_Select, Qt::Key_F1, Qt::Key_F3, Qt::Key_Context1,
                           Qt::Key_Context2, Qt::Key_Escape })
        QTest::addRow("notice, %s", qPrintable(QKeySequence(key).toString()))
            << ok << QList<int> { key } << ok << false;
}

void TestPlatform::noticeAnswersKeys()
{
    QFETCH(int, buttons);
    QFETCH(QList<int>, keys);
    QFETCH(int, answer);
    QFETCH(bool, rightToLeft);
    // The application takes ownership of the style and deletes it when another is set.
    QApplication::setStyle(new CancelFirstStyle);
    if (rightToLeft)
        QApplication::setLayoutDirection(Qt::RightToLeft);
    // Restores the style and direction on any way out, including a failed check that returns
    // early.
    const auto restore = qScopeGuard([] {
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setLayoutDirection(Qt::LeftToRight);
    });
    QWidget main;
    main.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    main.show();
    NoticeBox box(QStringLiteral("prefpad"), QStringLiteral("Replace /tmp/a.cfg?"),
                  QDialogButtonBox::StandardButtons(buttons), &main);
    // A question starts on the answer that changes nothing. A plain notice has no Cancel, so
    // button() gives nullptr there and the box keeps its own default.
    if (box.button(QDialogButtonBox::Cancel))
        box.setDefaultButton(QDialogButtonBox::Cancel);
    QSignalSpy clicked(&box, &NoticeBox::buttonClicked);
    box.open();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    QCOMPARE(QApplication::focusWidget(), box.defaultButton());
    if (QPushButton *cancel = box.button(QDialogButtonBox::Cancel))
        QVERIFY2(box.button(QDialogButtonBox::Save)->x() < cancel->x(),
                 "Save stands on the left, as the soft key that presses it");
    for (const int key : keys) {
        // Checked before each key, so no key but the last may answer.
        QCOMPARE(clicked.count(), 0);
        // Asked anew each time, because the arrow keys move the focus between the buttons.
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        // With no text: QTest has none for the handset's keys.
        QTest::sendKeyEvent(QTest::Click, focused, Qt::Key(key), QString(), Qt::NoModifier);
    }
    QCOMPARE(clicked.count(), 1);
    auto *pressed = clicked.at(0).at(0).value<QAbstractButton *>();
    // The answer is checked by the signal's button, and then by the box's result, since callers
    // may use either.
    QCOMPARE(int(box.standardButton(pressed)), answer);
    QCOMPARE(box.result(), answer);
    QVERIFY(!box.isVisible());
}

// Runs the dialog once accepted and once rejected, and shows that closing the only visible window
// does not quit the application, as Qt would do by default when the last window closes.
void TestPlatform::dialogResultAndQuitOnClose()
{
    // No other window is visible, as while the main window hides for a picker.
    auto *app = static_cast<ZApplication *>(QCoreApplication::instance());
    QSignalSpy quitting(app, &QCoreApplication::aboutToQuit);
    for (const bool accept : { true, false }) {
        ZBaseDialog dialog(nullptr, nullptr, 1, 0);
        QVERIFY(dialog.isModal());
        auto *ok = new ZPushButton(&dialog, 3, -1, -1);
        connect(ok, &QPushButton::clicked, &dialog, accept ? &QDialog::accept : &QDialog::reject);
        // Queued before exec() blocks, so the click arrives within the dialog's own loop.
        QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
        // Any non-zero result counts as accepted.
        QCOMPARE(dialog.exec() != 0, accept);
    }
    // The application quits through a queued call: what is posted has run by now.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(quitting.count(), 0);
}

void TestPlatform::dialogShowsCentredUnlessPlaced()
{
    // No window manager places it: the dialog itself stands in the middle of its screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ZBaseDialog dialog(nullptr, nullptr, 1, 0);
    // Kept within the screen, so the containment check below is fair on a small one too.
    dialog.resize(qMin(220, screen.width()), qMin(240, screen.height()));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(screen.contains(dialog.frameGeometry()));
    QVERIFY(qAbs(dialog.geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(dialog.geometry().center().y() - screen.center().y()) <= 1);
    dialog.hide();

    // One that was put somewhere stays there.
    ZBaseDialog placed(nullptr, nullptr, 1, 0);
    placed.resize(100, 100);
    // An explicit move() before show() must switch the centring off. The two offsets differ, so
    // swapped coordinates would be noticed.
    placed.move(screen.topLeft() + QPoint(5, 7));
    placed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&placed));
    QCOMPARE(placed.pos(), screen.topLeft() + QPoint(5, 7));
}

// The counterpart of dialogResultAndQuitOnClose(): closing the widget given to setMainWidget()
// does end the loop, with exit code 0.
void TestPlatform::closingTheMainWidgetEndsTheApplication()
{
    auto *app = static_cast<ZApplication *>(QCoreApplication::instance());
    QWidget main;
    app->setMainWidget(&main);
    main.show();
    // Closing has to happen while the loop runs, so it is queued before exec().
    QTimer::singleShot(0, &main, [&main] { main.close(); });
    // Ends the loop through quit(); a hang here fails by the test's time limit.
    QTimer guard;
    guard.setSingleShot(true);
    // A loop that is still running after five seconds ends with 99, so the comparison with 0 fails
    // instead of waiting on.
    connect(&guard, &QTimer::timeout, app, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    QCOMPARE(app->exec(), 0);
    // The widget is a local variable, so the application must let go of it before it is destroyed.
    app->setMainWidget(nullptr);
}

// Centres are QRect's, rounded down: 240 x 160 at the origin gives 119, 79. A dialog of 100 x 100
// over the window past the right edge spans x 140 to 239. Past the bottom edge it is moved up to y
// 220 to 319, which puts its centre at 269.
void TestPlatform::dialogsStandOverTheirWindow_data()
{
    // On the 240 x 320 screen; a window that is not full screen, or reaches past the edge.
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QPoint>("centre");
    QTest::newRow("a notice over the upper half")
        << true << QRect(0, 0, 240, 160) << QPoint(119, 79);
    QTest::newRow("the picker over the hidden lower half")
        << false << QRect(0, 160, 240, 160) << QPoint(119, 239);
    QTest::newRow("the picker over a window past the right edge")
        << false << QRect(140, 0, 240, 320) << QPoint(189, 159);
    QTest::newRow("the picker over a window past the bottom edge: moved up into the screen")
        << false << QRect(0, 280, 240, 320) << QPoint(119, 269);
}

void TestPlatform::dialogsStandOverTheirWindow()
{
    QFETCH(bool, notice);
    QFETCH(QRect, window);
    QFETCH(QPoint, centre);
    // The expected centres are fixed numbers, so any other screen size skips the row instead of
    // failing it.
    if (QGuiApplication::primaryScreen()->availableGeometry() != QRect(0, 0, 240, 320))
        QSKIP("the places are those of a 240 x 320 screen");
    auto *app = static_cast<ZApplication *>(QCoreApplication::instance());
    QWidget main;
    app->setMainWidget(&main);
    // Declared after the widget and so run before its destruction, also when a check fails.
    const auto unset = qScopeGuard([app] { app->setMainWidget(nullptr); });
    main.setGeometry(window);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // Declared after the main widget so that it is destroyed first. A notice is a child of that
    // widget, which would otherwise delete it before the pointer does.
    std::unique_ptr<QDialog> dialog;
    if (notice) {
        dialog = std::make_unique<NoticeBox>(QStringLiteral("prefpad"), QStringLiteral("Saved."),
                                             QDialogButtonBox::Ok, &main);
    } else {
        // The picker has no parent, and its window hides while it runs.
        main.hide();
        // With no parent given, the main widget registered with the application is what ties the
        // dialog to a place, even while that widget is hidden.
        dialog = std::make_unique<ZBaseDialog>(nullptr, nullptr, 1, 0);
        dialog->resize(100, 100);
    }
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const QRect placed = dialog->frameGeometry();
    const QString where = QStringLiteral("at %1,%2 %3 x %4")
                              .arg(placed.x())
                              .arg(placed.y())
                              .arg(placed.width())
                              .arg(placed.height());
    QVERIFY2(QGuiApplication::primaryScreen()->availableGeometry().contains(placed),
             qPrintable(where));
    // At most 1 px in x and y together, which allows for the rounding of a centre.
    QVERIFY2((placed.center() - centre).manhattanLength() <= 1, qPrintable(where));
}

// Written out instead of using QTEST_MAIN, because the tests cast the application object to
// ZApplication. It is created before the test object, as widgets need it, and outlives it.
int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    TestPlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platform.moc"
