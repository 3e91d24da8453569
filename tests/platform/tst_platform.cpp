#include "util_cst.h"
#include "zapplication.h"
#include "zbasedialog.h"
#include "zmainwidget.h"
#include "zpushbutton.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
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
