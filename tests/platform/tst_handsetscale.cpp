/*
 * Checks how a scale factor is worked out for a handset's screen and handed to Qt through
 * QT_SCALE_FACTOR. The tests take the steps one at a time: a factor from a screen size, a screen
 * size from the platform options, and then the whole choice from arguments and environment,
 * followed by its undoing. The last test changes environment variables that the whole process
 * shares, so init() and cleanup() clear them around each row.
 */
#include "handsetscale.h"

#include "argumentvector.h"

#include <QTest>

#include <cstdlib>

// The scale a framebuffer screen gets, chosen before the toolkit starts: no application object.
class TestHandsetScale : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void factorFollowsTheScreen_data();
    void factorFollowsTheScreen();
    void framebufferSizeFromTheOptions_data();
    void framebufferSizeFromTheOptions();
    void factorIsSetOnlyWhenTheUserChoseNone_data();
    void factorIsSetOnlyWhenTheUserChoseNone();
};

void TestHandsetScale::init()
{
    // Besides the factor itself, these are the settings by which a user may have chosen a scale,
    // and the platform. One left over from the shell would change what the rows expect.
    for (const char *name :
         { "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
           "QT_USE_PHYSICAL_DPI", "QT_QPA_PLATFORM" })
        qunsetenv(name);
}

void TestHandsetScale::cleanup()
{
    // Restoring can put a user's setting back, so the variables are cleared after it and not
    // before.
    HandsetScale::restoreEnvironment();
    init();
}

// The expected factor is the smaller of width / 240 and height / 320, and at least 1. For 720 x
// 1440 that is the smaller of 3 and 4.5, so 3; for 1024 x 768 it is 768 / 320 = 2.4; 176 x 220
// would give less than 1 and stays at 1.
void TestHandsetScale::factorFollowsTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<double>("factor");
    QTest::newRow("the layout's own") << QSize(240, 320) << 1.0;
    QTest::newRow("twice as dense") << QSize(480, 640) << 2.0;
    QTest::newRow("tall: the width decides") << QSize(720, 1440) << 3.0;
    QTest::newRow("wide: the height decides") << QSize(1024, 768) << 2.4;
    QTest::newRow("smaller: never shrinks") << QSize(176, 220) << 1.0;
    // A default QSize is -1 x -1, the form in which an unknown screen arrives.
    QTest::newRow("unknown") << QSize() << 1.0;
}

void TestHandsetScale::factorFollowsTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(double, factor);
    QCOMPARE(HandsetScale::factorFor(screen), factor);
}

// An invalid QSize means that no size is known. That covers a size with one number, a device that
// is missing, a file that opens but is no framebuffer, and a list of platforms, of which the one
// in use is not yet settled.
void TestHandsetScale::framebufferSizeFromTheOptions_data()
{
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QSize>("size");
    QTest::newRow("linuxfb with a size")
        << QByteArray("linuxfb:fb=/dev/fb1:size=480x640:mmsize=50x66") << QSize(480, 640);
    QTest::newRow("vnc with a size")
        << QByteArray("vnc:size=720x1440:port=5901") << QSize(720, 1440);
    QTest::newRow("vnc without one: its own desktop size")
        << QByteArray("vnc:port=5901") << QSize();
    QTest::newRow("linuxfb on a device that is not there")
        << QByteArray("linuxfb:fb=/nonexistent/fb9") << QSize();
    QTest::newRow("linuxfb on a file that is no framebuffer")
        << QByteArray("linuxfb:fb=/dev/null") << QSize();
    QTest::newRow("a bad size") << QByteArray("linuxfb:size=480") << QSize();
    QTest::newRow("a desktop platform") << QByteArray("xcb") << QSize();
    QTest::newRow("a list to try in turn") << QByteArray("vnc:size=480x640;xcb") << QSize();
}

void TestHandsetScale::framebufferSizeFromTheOptions()
{
    QFETCH(QByteArray, platform);
    QFETCH(QSize, size);
    QCOMPARE(HandsetScale::framebufferSize(platform), size);
}

void TestHandsetScale::factorIsSetOnlyWhenTheUserChoseNone_data()
{
    // Added after the program and file names that ArgumentVector puts first.
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("platformVariable");
    // A whole NAME=value pair, so a row can set whichever variable it needs; empty sets none.
    QTest::addColumn<QByteArray>("userSetting");
    QTest::addColumn<QByteArray>("factor"); // QT_SCALE_FACTOR once chosen; empty: unset
    QTest::newRow("-platform") << QByteArrayList { "-platform", "vnc:size=480x640" } << QByteArray()
                               << QByteArray() << QByteArray("2");
    QTest::newRow("--platform") << QByteArrayList { "--platform", "vnc:size=720x1440" }
                                << QByteArray() << QByteArray() << QByteArray("3");
    QTest::newRow("QT_QPA_PLATFORM") << QByteArrayList {} << QByteArray("linuxfb:size=480x640")
                                     << QByteArray() << QByteArray("2");
    // The argument's 240 x 320 gives a factor of 1, for which nothing is set. Had the variable's
    // 480 x 640 won, the result would be "2".
    QTest::newRow("-platform wins over QT_QPA_PLATFORM")
        << QByteArrayList { "-platform", "vnc:size=240x320" } << QByteArray("vnc:size=480x640")
        << QByteArray() << QByteArray();
    QTest::newRow("the user's factor")
        << QByteArrayList { "-platform", "vnc:size=480x640" } << QByteArray()
        << QByteArray("QT_SCALE_FACTOR=1.5") << QByteArray("1.5");
    // The user's choice stands in another variable, so QT_SCALE_FACTOR stays unset although the
    // screen would call for 2.
    QTest::newRow("the user's screen factors")
        << QByteArrayList { "-platform", "vnc:size=480x640" } << QByteArray()
        << QByteArray("QT_SCREEN_SCALE_FACTORS=1") << QByteArray();
    QTest::newRow("scaling turned off")
        << QByteArrayList { "-platform", "vnc:size=480x640" } << QByteArray()
        << QByteArray("QT_ENABLE_HIGHDPI_SCALING=0") << QByteArray();
    QTest::newRow("a desktop") << QByteArrayList { "-platform", "xcb" } << QByteArray()
                               << QByteArray() << QByteArray();
}

void TestHandsetScale::factorIsSetOnlyWhenTheUserChoseNone()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArray, platformVariable);
    QFETCH(QByteArray, userSetting);
    QFETCH(QByteArray, factor);
    if (!platformVariable.isEmpty())
        qputenv("QT_QPA_PLATFORM", platformVariable);
    if (!userSetting.isEmpty()) {
        // Splits at the first equals sign: "QT_SCALE_FACTOR=1.5" has it at index 15, giving the
        // name before it and "1.5" after it.
        const qsizetype equals = userSetting.indexOf('=');
        qputenv(userSetting.left(equals).constData(), userSetting.mid(equals + 1));
    }
    ArgumentVector argv(arguments);
    HandsetScale::chooseBeforeStart(argv.count(), argv.data());
    // An unset variable reads as an empty array, which is how the rows write "not set".
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), factor);

    // A program started in prefpad's place sees the user's settings, not prefpad's choice.
    HandsetScale::restoreEnvironment();
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"),
             userSetting.startsWith("QT_SCALE_FACTOR=") ? factor : QByteArray());
}

// Creates a QCoreApplication and no GUI one, so the platforms named in the rows are never loaded.
QTEST_GUILESS_MAIN(TestHandsetScale)
#include "tst_handsetscale.moc"
