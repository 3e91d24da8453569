/*
 * Runs ScreenHandOver through prepareBeforeStart() and then leave() for each row of arguments and
 * caller environment, reading QT_QPA_PLATFORM after both calls. The first call must leave the
 * caller's value as it was. After the second, a platform named in the arguments shows up only
 * where the caller had set none.
 */
#include "screenhandover.h"

#include "argumentvector.h"

#include <QTest>

#include <initializer_list>

// The environment a program started in prefpad's place gets, chosen before the toolkit
// starts: no application object.
class TestScreenHandOver : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void environmentForTheFollowOn_data();
    void environmentForTheFollowOn();
};

namespace {
const char platformVariable[] = "QT_QPA_PLATFORM";

// A variable's value, null when it is unset.
QByteArray variable(const char *name)
{
    return qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray();
}
} // namespace

void TestScreenHandOver::init()
{
    // The environment belongs to the whole process, so a value set in one row would otherwise pass
    // for the caller's in the next.
    for (const char *name : { platformVariable, "QT_SCALE_FACTOR" })
        qunsetenv(name);
}

void TestScreenHandOver::environmentForTheFollowOn_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("callerPlatform"); // null: unset
    QTest::addColumn<QByteArray>("followOnPlatform");
    // Default-constructed, hence null, which the test turns into qunsetenv() rather than an empty
    // value.
    const QByteArray unset;
    QTest::newRow("-platform") << QByteArrayList { "-platform", "linuxfb" } << unset
                               << QByteArray("linuxfb");
    QTest::newRow("--platform with options")
        << QByteArrayList { "--platform", "linuxfb:fb=/dev/fb1:size=480x640" } << unset
        << QByteArray("linuxfb:fb=/dev/fb1:size=480x640");
    QTest::newRow("the last -platform")
        << QByteArrayList { "-platform", "vnc", "-platform", "linuxfb" } << unset
        << QByteArray("linuxfb");
    QTest::newRow("QT_QPA_PLATFORM alone")
        << QByteArrayList {} << QByteArray("linuxfb") << QByteArray("linuxfb");
    QTest::newRow("the caller's QT_QPA_PLATFORM stays")
        << QByteArrayList { "-platform", "linuxfb" } << QByteArray("xcb") << QByteArray("xcb");
    // With a count of 1 there is no value to take, so the variable is expected to stay unset.
    QTest::newRow("-platform without its value")
        << QByteArrayList { "-platform" } << unset << unset;
    QTest::newRow("nothing named") << QByteArrayList {} << unset << unset;
}

void TestScreenHandOver::environmentForTheFollowOn()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArray, callerPlatform);
    QFETCH(QByteArray, followOnPlatform);
    if (callerPlatform.isNull())
        qunsetenv(platformVariable);
    else
        qputenv(platformVariable, callerPlatform);
    ArgumentVector argv(arguments);
    ScreenHandOver::prepareBeforeStart(argv.count(), argv.data());
    QCOMPARE(variable(platformVariable), callerPlatform);
    ScreenHandOver::leave();
    QCOMPARE(variable(platformVariable), followOnPlatform);
}

// Creates a QCoreApplication, which loads no platform plugin, so names like linuxfb are handled
// purely as text.
QTEST_GUILESS_MAIN(TestScreenHandOver)
#include "tst_screenhandover.moc"
