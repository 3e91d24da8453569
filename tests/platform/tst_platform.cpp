#include "noticebox.h"
#include "noticetext.h"
#include "util_cst.h"
#include "zapplication.h"
#include "zbasedialog.h"
#include "zmainwidget.h"
#include "zpushbutton.h"

#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void softKeyBarRunsAlongTheBottomInThirds();
    void contentAreaGetsWhatTheBarsLeave();
    void softKeyLabelsFollowIdentifiers_data();
    void softKeyLabelsFollowIdentifiers();
    void titleBarIsALabel();
    void fontIsSizedInPixels();
    void styleIsTheSameEverywhere();
    void softKeyLabelsFitTheirKeys();
    void softKeysKeepTheirOrderRightToLeft();
    void titleBarShowsMarkupAsText();
    void noticeFitsTheScreen_data();
    void noticeFitsTheScreen();
    void noticeServesAsQuestion();
    void dialogResultAndQuitOnClose();
    void closingTheMainWidgetEndsTheApplication();
};

namespace {
struct Frame
{
    ZMainWidget window { QStringLiteral("my prog"), true };
    UTIL_CST *keys = new UTIL_CST(&window, QStringLiteral("Save Files  "),
                                  QStringLiteral("CST_Menu"), QStringLiteral("CST_Exit"));
    QWidget *content = new QWidget(&window);

    Frame()
    {
        window.setCSTWidget(keys);
        window.setContentWidget(content);
        window.setFixedSize(240, 320);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};
} // namespace

void TestPlatform::softKeyBarRunsAlongTheBottomInThirds()
{
    Frame frame;
    const QRect bar = frame.keys->geometry();
    QCOMPARE(bar.bottom(), frame.window.height() - 1);
    QCOMPARE(bar.left(), 0);
    QCOMPARE(bar.width(), 240);
    QVERIFY(bar.height() >= 24);
    const QList<QPushButton *> keys { frame.keys->getLeftBtn(), frame.keys->getMidBtn(),
                                      frame.keys->getRightBtn() };
    for (int i = 0; i < keys.size(); ++i) {
        QCOMPARE(keys[i]->geometry().x(), i * 80);
        QCOMPARE(keys[i]->width(), 80);
        QCOMPARE(keys[i]->height(), bar.height());
    }
}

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
    UTIL_CST keys(nullptr, QStringLiteral("Middle  "), identifier, identifier);
    QCOMPARE(keys.getLeftBtn()->text(), label);
    QCOMPARE(keys.getRightBtn()->text(), label);
    QCOMPARE(keys.getMidBtn()->text(), QStringLiteral("Middle  "));
}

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
    QCOMPARE(QFontInfo(QApplication::font()).pixelSize(), ZApplication::fontPixelSize);
    Frame frame;
    QCOMPARE(QFontInfo(frame.keys->getMidBtn()->font()).pixelSize(), ZApplication::fontPixelSize);
    QCOMPARE(QFontInfo(frame.window.getTitleBarWidget()->font()).pixelSize(),
             ZApplication::fontPixelSize);
}

void TestPlatform::styleIsTheSameEverywhere()
{
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
}

void TestPlatform::softKeyLabelsFitTheirKeys()
{
    Frame frame;
    for (QPushButton *key :
         { frame.keys->getLeftBtn(), frame.keys->getMidBtn(), frame.keys->getRightBtn() }) {
        // What the style needs around the label, as the button itself would ask for it.
        QStyleOptionButton option;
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
        QVERIFY2(label.height() <= key->height(), qPrintable(key->text()));
    }
    // And in pixels: the middle key's ink stands clear of its edges, all of it drawn.
    QPushButton *mid = frame.keys->getMidBtn();
    const QImage keyImage = mid->grab().toImage();
    int left = keyImage.width(), right = -1;
    for (int y = 0; y < keyImage.height(); ++y) {
        for (int x = 0; x < keyImage.width(); ++x) {
            if (qGray(keyImage.pixel(x, y)) < 110) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    }
    QVERIFY2(left >= 4 && right <= keyImage.width() - 5,
             qPrintable(QStringLiteral("ink from %1 to %2").arg(left).arg(right)));
    const int labelWidth = mid->fontMetrics().boundingRect(mid->text().trimmed()).width();
    QVERIFY2(
        right - left + 1 >= labelWidth - 2,
        qPrintable(QStringLiteral("ink %1 px, label %2 px").arg(right - left + 1).arg(labelWidth)));
}

void TestPlatform::softKeysKeepTheirOrderRightToLeft()
{
    QApplication::setLayoutDirection(Qt::RightToLeft);
    {
        Frame frame;
        QCOMPARE(frame.keys->getLeftBtn()->geometry().x(), 0);
        QCOMPARE(frame.keys->getMidBtn()->geometry().x(), 80);
        QCOMPARE(frame.keys->getRightBtn()->geometry().x(), 160);
        QCOMPARE(frame.keys->getRightBtn()->text(), QStringLiteral("Exit"));
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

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

void TestPlatform::noticeFitsTheScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("scrolls");
    const QString longPath = QStringLiteral("/home/user/") + QString(120, QLatin1Char('x'))
        + QStringLiteral("/settings.cfg");
    QTest::newRow("short") << QStringLiteral("Could not save /tmp/a.cfg: disk full.") << false;
    QTest::newRow("long path")
        << QStringLiteral("Could not read %1: permission denied.").arg(longPath) << false;
    QTest::newRow("line feeds in a path")
        << QStringLiteral("/tmp/%1 was not taken: its name holds a line break.")
               .arg(QString(40, QLatin1Char('\n')))
        << true;
    QTest::newRow("markup") << QStringLiteral("Could not read <b>/tmp/<i>x</i></b>: gone.")
                            << false;
}

void TestPlatform::noticeFitsTheScreen()
{
    QFETCH(QString, text);
    QFETCH(bool, scrolls);
    QWidget screen;
    screen.setFixedSize(240, 320);
    screen.show();
    NoticeBox box(QMessageBox::Warning, QStringLiteral("prefpad"), text, QMessageBox::Ok, &screen);
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCoreApplication::processEvents();

    QCOMPARE(box.text(), text);
    QCOMPARE(box.textFormat(), Qt::PlainText);
    QVERIFY2(box.width() <= 240 && box.height() <= 320,
             qPrintable(QStringLiteral("%1 x %2").arg(box.width()).arg(box.height())));
    auto *shown = box.findChild<NoticeText *>();
    QVERIFY(shown);
    QVERIFY(shown->isVisible());
    // Every character is there as text: markup is not taken for markup.
    QCOMPARE(shown->toPlainText(), text);
    const QRect onBox(shown->mapTo(&box, QPoint(0, 0)), shown->size());
    QVERIFY(QRect(QPoint(0, 0), box.size()).contains(onBox));
    // No line is wider than the view: long words and paths wrap.
    QCOMPARE(shown->horizontalScrollBar()->maximum(), 0);
    QVERIFY(shown->document()->idealWidth() <= shown->viewport()->width());
    // Either it all shows, or the rest can be scrolled to: nothing is cut.
    QScrollBar *vertical = shown->verticalScrollBar();
    QCOMPARE(vertical->maximum() > 0, scrolls);
    if (!scrolls)
        QVERIFY(shown->document()->size().height() <= shown->viewport()->height());
    QVERIFY(box.button(QMessageBox::Ok)->isVisible());
    const QRect okOnBox(box.button(QMessageBox::Ok)->mapTo(&box, QPoint(0, 0)),
                        box.button(QMessageBox::Ok)->size());
    QVERIFY(QRect(QPoint(0, 0), box.size()).contains(okOnBox));
}

void TestPlatform::noticeServesAsQuestion()
{
    QWidget screen;
    screen.setFixedSize(240, 320);
    screen.show();
    auto *question = new NoticeBox(QMessageBox::Question, QStringLiteral("prefpad"),
                                   QStringLiteral("Replace /tmp/a.cfg?"),
                                   QMessageBox::Yes | QMessageBox::No, &screen);
    question->setDefaultButton(QMessageBox::No);
    question->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy clicked(question, &QMessageBox::buttonClicked);
    question->open();
    QVERIFY(QTest::qWaitForWindowExposed(question));
    QCOMPARE(question->defaultButton(), question->button(QMessageBox::No));
    QTest::keyClick(question, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(question->standardButton(clicked.at(0).at(0).value<QAbstractButton *>()),
             QMessageBox::No);
}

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
        QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
        QCOMPARE(dialog.exec() != 0, accept);
    }
    QTest::qWait(20);
    QCOMPARE(quitting.count(), 0);
}

void TestPlatform::closingTheMainWidgetEndsTheApplication()
{
    auto *app = static_cast<ZApplication *>(QCoreApplication::instance());
    QWidget main;
    app->setMainWidget(&main);
    main.show();
    QTimer::singleShot(0, &main, [&main] { main.close(); });
    // Ends the loop through quit(); a hang here fails by the test's time limit.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, app, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    QCOMPARE(app->exec(), 0);
    app->setMainWidget(nullptr);
}

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    TestPlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platform.moc"
