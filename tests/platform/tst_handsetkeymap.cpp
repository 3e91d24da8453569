/*
 * Checks the keymap file that the build makes for prefpad, and the code that points Qt's evdev
 * keyboard at it. One group of tests parses the file with readKeymap() and looks entries up with
 * find(); another works on specification strings and on the process environment; the last asks
 * HandsetKeys what a key means when the window system gives no symbol. The environment is shared
 * state, so init() and cleanup() empty the variables around each data row.
 */
#include "handsetkeymap.h"

#include "argumentvector.h"
#include "handsetkeys.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <linux/input-event-codes.h>

// prefpad's keymap as Qt's evdev keyboard reads it, judged against the kernel's own codes
// and Qt's own keys as the compiler knows them, not as the generator read them.
class TestHandsetKeymap : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void keymapGivesEveryKeypadKey_data();
    void keymapGivesEveryKeypadKey();
    void keymapKeepsThePcKeyboard();
    void namedKeymapIsFound_data();
    void namedKeymapIsFound();
    void ownKeymapIsNamedUnlessTheUserNamedOne_data();
    void ownKeymapIsNamedUnlessTheUserNamedOne();
    void keysWithoutASymbolGetTheirCodesMeaning_data();
    void keysWithoutASymbolGetTheirCodesMeaning();

private:
    // One record of the file. The fields stand in the order and with the widths in which
    // readKeymap() reads them, 12 bytes in all, so a changed type or order must follow the format.
    struct Mapping
    {
        // The kernel's key code, without the 8 that xkbcommon adds.
        quint16 code = 0;
        // The character the key types, or 0xffff when it types none.
        quint16 unicode = 0;
        // The Qt key, with Qt's modifier bits joined in for some entries, such as Control+C or a
        // keypad digit.
        quint32 qtcode = 0;
        // The modifiers that must be held for this entry: 0 for the plain key, 0x01 for Shift,
        // 0x04 for Control.
        quint8 modifiers = 0;
        // The tests use two bits: 0x02 on letters that follow Caps Lock, 0x04 on keys that are
        // modifiers.
        quint8 flags = 0;
        // For a modifier key, the bit it contributes to modifiers; left Shift has 0x01 here.
        quint16 special = 0;
    };
    static QList<Mapping> readKeymap(const QString &path);
    // The pointer goes into the given list and is valid as long as that list is alive and
    // unchanged.
    static const Mapping *find(const QList<Mapping> &keymap, int code, int modifiers);
};

// QTest calls this before each data row, so neither the developer's own settings nor an earlier
// row can decide a result.
void TestHandsetKeymap::init()
{
    for (const char *name : { "QT_QPA_PLATFORM", "QT_QPA_EVDEV_KEYBOARD_PARAMETERS" })
        qunsetenv(name);
}

// Restoring comes first, because it can put a user's value back into the environment; init() then
// clears that too. It also covers a test that stopped before its own restore.
void TestHandsetKeymap::cleanup()
{
    HandsetKeymap::restoreEnvironment();
    init();
}

// Returns an empty list for a file that cannot be opened, has another magic number or version,
// ends early or has bytes left over. Callers therefore check for an empty list before trusting a
// lookup.
QList<TestHandsetKeymap::Mapping> TestHandsetKeymap::readKeymap(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QDataStream in(&file);
    // The header is four 32-bit numbers, big-endian as QDataStream reads by default. With 100
    // mappings and 2 compositions the file has 16 + 1200 + 12 = 1228 bytes.
    quint32 magic = 0, version = 0, mappings = 0, compositions = 0;
    in >> magic >> version >> mappings >> compositions;
    if (magic != 0x514D4150 || version != 1)
        return {};
    QList<Mapping> keymap;
    // A file that ends too soon does not stop the loop; it leaves the stream in a failed state,
    // which is tested once after the last record.
    for (quint32 at = 0; at < mappings; ++at) {
        Mapping m;
        in >> m.code >> m.unicode >> m.qtcode >> m.modifiers >> m.flags >> m.special;
        keymap.append(m);
    }
    // Each composition is three 16-bit characters, and nothing follows them.
    if (in.status() != QDataStream::Ok || file.size() - file.pos() != qint64(compositions) * 6)
        return {};
    return keymap;
}

// Both values must match exactly. There is no falling back to the plain entry, so a missing Shift
// entry gives nullptr and not the unshifted key.
const TestHandsetKeymap::Mapping *TestHandsetKeymap::find(const QList<Mapping> &keymap, int code,
                                                          int modifiers)
{
    for (const Mapping &m : keymap) {
        if (m.code == code && m.modifiers == modifiers)
            return &m;
    }
    return nullptr;
}

// A null text stands for a key that types nothing. Two codes lead to Select and two to Menu, since
// keypads differ in which one they send.
void TestHandsetKeymap::keymapGivesEveryKeypadKey_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("OK") << KEY_OK << int(Qt::Key_Select) << QString();
    QTest::newRow("Select") << KEY_SELECT << int(Qt::Key_Select) << QString();
    QTest::newRow("Menu") << KEY_MENU << int(Qt::Key_Menu) << QString();
    QTest::newRow("Context menu") << KEY_CONTEXT_MENU << int(Qt::Key_Menu) << QString();
    QTest::newRow("Back") << KEY_BACK << int(Qt::Key_Back) << QString();
    QTest::newRow("Send") << KEY_SEND << int(Qt::Key_Send) << QString();
    QTest::newRow("Phone") << KEY_PHONE << int(Qt::Key_Phone) << QString();
    QTest::newRow("Home page") << KEY_HOMEPAGE << int(Qt::Key_HomePage) << QString();
    QTest::newRow("Exit") << KEY_EXIT << int(Qt::Key_Exit) << QString();
    QTest::newRow("Cancel") << KEY_CANCEL << int(Qt::Key_Cancel) << QString();
    QTest::newRow("Clear") << KEY_CLEAR << int(Qt::Key_Clear) << QString();
    // Relies on the kernel's numeric codes and Qt's digit keys both running in sequence: digit 7
    // gives KEY_NUMERIC_0 + 7, Key_7 and "7".
    for (int digit = 0; digit < 10; ++digit)
        QTest::newRow(qPrintable(QStringLiteral("numeric %1").arg(digit)))
            << KEY_NUMERIC_0 + digit << int(Qt::Key_0) + digit << QString::number(digit);
    QTest::newRow("star") << KEY_NUMERIC_STAR << int(Qt::Key_Asterisk) << QStringLiteral("*");
    QTest::newRow("pound") << KEY_NUMERIC_POUND << int(Qt::Key_NumberSign) << QStringLiteral("#");
}

// Compares the plain entry in the file with the expected key and text, then asks HandsetKeys for
// the same code with no key symbol. The code is raised by 8 to the form xkbcommon uses. The two
// agree except for Select, which the key handling turns into Return.
void TestHandsetKeymap::keymapGivesEveryKeypadKey()
{
    QFETCH(int, code);
    QFETCH(int, key);
    QFETCH(QString, text);
    const QList<Mapping> keymap = readKeymap(QStringLiteral(PREFPAD_KEYMAP));
    QVERIFY(!keymap.isEmpty());
    const Mapping *plain = find(keymap, code, 0);
    QVERIFY(plain);
    QCOMPARE(int(plain->qtcode), key);
    QCOMPARE(plain->unicode, text.isEmpty() ? quint16(0xffff) : text.at(0).unicode());
    // The key handling's table says the same of the code.
    QCOMPARE(HandsetKeys::meaning(0, quint32(code) + 8),
             key == Qt::Key_Select ? int(Qt::Key_Return) : key);
}

// The handset's keys must come in addition to an ordinary keyboard, so samples of plain, shifted,
// control and keypad entries are looked up. Control+C keeps the text 'c' while its Qt key carries
// the Control bit.
void TestHandsetKeymap::keymapKeepsThePcKeyboard()
{
    const QList<Mapping> keymap = readKeymap(QStringLiteral(PREFPAD_KEYMAP));
    const int shift = 0x01, control = 0x04;
    const struct
    {
        int code;
        int modifiers;
        int key;
        char16_t text;
    } keys[] = {
        { KEY_ESC, 0, Qt::Key_Escape, 0xffff },
        { KEY_ENTER, 0, Qt::Key_Return, 0xffff },
        { KEY_F1, 0, Qt::Key_F1, 0xffff },
        { KEY_F3, 0, Qt::Key_F3, 0xffff },
        { KEY_UP, 0, Qt::Key_Up, 0xffff },
        { KEY_PAGEDOWN, 0, Qt::Key_PageDown, 0xffff },
        { KEY_A, 0, Qt::Key_A, u'a' },
        { KEY_A, shift, Qt::Key_A, u'A' },
        { KEY_C, control, int(Qt::Key_C) | int(Qt::ControlModifier), u'c' },
        { KEY_1, shift, Qt::Key_Exclam, u'!' },
        { KEY_SPACE, 0, Qt::Key_Space, u' ' },
        { KEY_KP5, 0, int(Qt::Key_5) | int(Qt::KeypadModifier), u'5' },
        { KEY_BACKSPACE, 0, Qt::Key_Backspace, 0xffff },
    };
    for (const auto &key : keys) {
        const Mapping *found = find(keymap, key.code, key.modifiers);
        // The table is walked in one test, not in data rows, so the message gives the code that
        // was not found.
        QVERIFY2(found, qPrintable(QString::number(key.code)));
        QCOMPARE(found->qtcode, quint32(key.key));
        QCOMPARE(found->unicode, quint16(key.text));
    }
    // Shift is a modifier key, and letters follow Caps Lock.
    const Mapping *leftShift = find(keymap, KEY_LEFTSHIFT, 0);
    // The pointer is tested first, as a missing entry would be nullptr.
    QVERIFY(leftShift && (leftShift->flags & 0x04) && leftShift->special == shift);
    QVERIFY(find(keymap, KEY_Q, 0)->flags & 0x02);
}

// The new keymap goes to the end and an old one is taken out of the middle, with the other options
// left in order. An empty specification gets no leading colon.
void TestHandsetKeymap::namedKeymapIsFound_data()
{
    QTest::addColumn<QByteArray>("specification");
    QTest::addColumn<QByteArray>("named");
    QTest::addColumn<QByteArray>("replaced");
    QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray("keymap=/k");
    QTest::newRow("a device") << QByteArray("/dev/input/event0") << QByteArray()
                              << QByteArray("/dev/input/event0:keymap=/k");
    QTest::newRow("a keymap among options")
        << QByteArray("/dev/input/event1:keymap=/etc/my.qmap:grab=1") << QByteArray("/etc/my.qmap")
        << QByteArray("/dev/input/event1:grab=1:keymap=/k");
}

void TestHandsetKeymap::namedKeymapIsFound()
{
    QFETCH(QByteArray, specification);
    QFETCH(QByteArray, named);
    QFETCH(QByteArray, replaced);
    QCOMPARE(HandsetKeymap::namedIn(specification), named);
    QCOMPARE(HandsetKeymap::withKeymap(specification, "/k"), replaced);
}

// Without parameters from the user, grab=1 is added along with the keymap; with a device named,
// the keymap alone is. A keymap that exists is left as it is, one that does not exist gives way to
// prefpad's own.
void TestHandsetKeymap::ownKeymapIsNamedUnlessTheUserNamedOne_data()
{
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("parameters"); // %1 a keymap that is there, %2 one that is not
    QTest::addColumn<QByteArray>("chosen"); // what Qt reads; %0 prefpad's own keymap
    // Nothing set: the keys are prefpad's alone, too.
    QTest::newRow("linuxfb, nothing named")
        << QByteArray("linuxfb") << QByteArray() << QByteArray("grab=1:keymap=%0");
    QTest::newRow("eglfs, a device named") << QByteArray("eglfs") << QByteArray("/dev/input/event2")
                                           << QByteArray("/dev/input/event2:keymap=%0");
    QTest::newRow("the user's keymap")
        << QByteArray("linuxfb:fb=/dev/fb1") << QByteArray("keymap=%1:grab=1")
        << QByteArray("keymap=%1:grab=1");
    QTest::newRow("a keymap that is not there")
        << QByteArray("linuxfb") << QByteArray("grab=1:keymap=%2")
        << QByteArray("grab=1:keymap=%0");
    QTest::newRow("a desktop") << QByteArray("xcb") << QByteArray() << QByteArray();
}

void TestHandsetKeymap::ownKeymapIsNamedUnlessTheUserNamedOne()
{
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, parameters);
    QFETCH(QByteArray, chosen);
    // Beside the test, as the build puts it beside prefpad.
    const QByteArray own = HandsetKeymap::ownKeymap();
    QVERIFY(own.endsWith("/prefpad.qmap"));
    // Gives the placeholders something real to stand for: one file that exists, as a copy of the
    // keymap, and one path where nothing is.
    QTemporaryDir dir;
    const QByteArray there = QFile::encodeName(dir.filePath(QStringLiteral("user.qmap")));
    QVERIFY(QFile::copy(QString::fromLocal8Bit(own), QString::fromLocal8Bit(there)));
    const QByteArray notThere = QFile::encodeName(dir.filePath(QStringLiteral("none.qmap")));
    // Takes its text by value, because replace() changes the array in place and the fetched row is
    // filled in more than once.
    auto fill = [&](QByteArray text) {
        return text.replace("%0", own).replace("%1", there).replace("%2", notThere);
    };
    // An empty row leaves the variable unset, as init() left it, which is not the same as setting
    // it to nothing.
    if (!parameters.isEmpty())
        qputenv("QT_QPA_EVDEV_KEYBOARD_PARAMETERS", fill(parameters));
    // The vector reads prefpad, my.cfg, -platform and the platform, so four arguments.
    ArgumentVector argv({ "-platform", platform });
    HandsetKeymap::chooseBeforeStart(argv.count(), argv.data());
    QCOMPARE(qgetenv("QT_QPA_EVDEV_KEYBOARD_PARAMETERS"), fill(chosen));
    // A program started in prefpad's place sees what the user set.
    HandsetKeymap::restoreEnvironment();
    QCOMPARE(qgetenv("QT_QPA_EVDEV_KEYBOARD_PARAMETERS"), fill(parameters));
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so whether
    // it is set is asked separately.
    QCOMPARE(qEnvironmentVariableIsSet("QT_QPA_EVDEV_KEYBOARD_PARAMETERS"), !parameters.isEmpty());
}

// For example KEY_OK is 352 and arrives as 360. A key that already has a meaning wins over the
// scan code, so Menu with OK's code stays Menu, while 0 and Key_unknown leave the choice to the
// code. A code without an entry gives 0.
void TestHandsetKeymap::keysWithoutASymbolGetTheirCodesMeaning_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<int>("meaning");
    // xkbcommon's codes are the kernel's plus 8.
    QTest::newRow("OK, no symbol") << 0 << KEY_OK + 8 << int(Qt::Key_Return);
    QTest::newRow("Select, unknown")
        << int(Qt::Key_unknown) << KEY_SELECT + 8 << int(Qt::Key_Return);
    QTest::newRow("numeric 7") << 0 << KEY_NUMERIC_7 + 8 << int(Qt::Key_7);
    QTest::newRow("a code prefpad does not know") << 0 << KEY_KBDILLUMUP + 8 << 0;
    QTest::newRow("Select with its key") << int(Qt::Key_Select) << 0 << int(Qt::Key_Return);
    QTest::newRow("a key keeps its meaning")
        << int(Qt::Key_Menu) << KEY_OK + 8 << int(Qt::Key_Menu);
    QTest::newRow("no scan code") << 0 << 0 << 0;
}

void TestHandsetKeymap::keysWithoutASymbolGetTheirCodesMeaning()
{
    QFETCH(int, key);
    QFETCH(int, scanCode);
    QFETCH(int, meaning);
    QCOMPARE(HandsetKeys::meaning(key, quint32(scanCode)), meaning);
}

// Makes no application object, which suits code that has to run before one exists.
QTEST_APPLESS_MAIN(TestHandsetKeymap)
#include "tst_handsetkeymap.moc"
