#include "formatchecks.h"
#include "settingsformat.h"
#include "textstreamlines.h"

#include <QTest>
#include <QTextCodec>

#include <cstdio>
#include <functional>
#include <limits>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Runs check in a child whose address space may grow by at most extra bytes past what it
// has now; its exit status, or -1 when it did not exit by itself.
int inChildWithRoomFor(qint64 extra, const std::function<bool()> &check)
{
    const pid_t child = ::fork();
    if (child == 0) {
        long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(extra);
        const rlimit room { limit, limit };
        ::setrlimit(RLIMIT_AS, &room);
        ::_exit(pages > 0 && check() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
} // namespace

// Reading a settings file: the codec's facts, the lines, invalid and NUL bytes, the limits of
// what is loaded.
class TestSettingsFormatReading : public QObject
{
    Q_OBJECT

private slots:
    void noRoomIsReportedNotFatal();
    void codecFacts();
    void splitLinesMatchesTextStream_data();
    void splitLinesMatchesTextStream();
    void invalidBytes_data();
    void invalidBytes();
    void nulBytes_data();
    void nulBytes();
    void linesShorterThanTheReserve();
    void loadLimit_data();
    void loadLimit();
};

// What the reader and writer rely on from Qt's GBK codec.
void TestSettingsFormatReading::codecFacts()
{
    QTextCodec::ConverterState decodeState;
    const QString decoded = gbk()->toUnicode("\x81\x30", 2, &decodeState);
    QCOMPARE(decoded, QString::fromUtf16(u"\uFFFD0"));
    QCOMPARE(decodeState.invalidChars, 0); // undecodable bytes are only visible as U+FFFD
    QCOMPARE(gbk()->toUnicode("a\x81"), QStringLiteral("a")); // a cut-off lead byte vanishes

    const auto invalidChars = [](const QString &text, QByteArray *bytes) {
        QTextCodec::ConverterState state;
        *bytes = gbk()->fromUnicode(text.constData(), int(text.size()), &state);
        return state.invalidChars;
    };
    QByteArray bytes;
    QCOMPARE(invalidChars(QString::fromUtf16(u"\U0001F600"), &bytes), 1);
    QCOMPARE(bytes, QByteArray("?"));
    QCOMPARE(invalidChars(QString(QChar(0xFFFD)), &bytes), 1);
    QCOMPARE(bytes, QByteArray("?"));
    QCOMPARE(invalidChars(QString(QChar(0xD800)), &bytes), 0); // dropped, not counted
    QCOMPARE(bytes, QByteArray());
    QCOMPARE(invalidChars(QString::fromUtf16(u"\u20AC\uF8F5"), &bytes), 0);
    QCOMPARE(bytes, QByteArray("\x80\xff"));
}

void TestSettingsFormatReading::splitLinesMatchesTextStream_data()
{
    QTest::addColumn<QString>("text");

    const char *const cases[] = {
        "",     "\n",       "\n\n",    "a",        "a\n",    "a\nb",     "a\nb\n", "\r",
        "\r\n", "a\r",      "a\r\n",   "a\r\r",    "\r\r\n", "\r\r",     "\n\r",   "\n\r\n",
        "a\rb", "a\rb\r\n", "a\r\n\r", "a\n\r\nb", "\r\r\r", "\r\n\r\n", " \r \n", "a\r\r\r\n"
    };
    for (const char *c : cases)
        QTest::newRow(QByteArray(c).toPercentEncoding().constData()) << QString::fromLatin1(c);
    QTest::newRow("NUL") << QString::fromLatin1("a\0b\n\0", 5);
    QTest::newRow("long line") << QString(100000, u'x') + QLatin1String("\r\n")
            + QString(70000, u'y') + u'\r';
}

void TestSettingsFormatReading::splitLinesMatchesTextStream()
{
    QFETCH(QString, text);
    QCOMPARE(SettingsFormat::splitLines(text), textStreamLines(text));
}

void TestSettingsFormatReading::invalidBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("invalidBytes");

    QTest::newRow("valid") << gbkBytes(u"S.名字=你好\n") << 0;
    QTest::newRow("0x80 and 0xFF are valid") << QByteArray("S.a=\x80\xff\n") << 0;
    QTest::newRow("bad trail byte") << QByteArray("S.a=\x81\x30\n") << 1;
    QTest::newRow("lead byte before line feed") << QByteArray("S.a=\x81\nS.b=c\n") << 1;
    QTest::newRow("two bad pairs") << QByteArray("S.a=\x81\x30\x82\x7f\n") << 2;
    QTest::newRow("lead byte ends the file") << QByteArray("S.a=b\x81") << 1;
    QTest::newRow("lead byte ends a file without low bytes") << QByteArray("\xc4\xe3\x81") << 1;
    QTest::newRow("pair ends the file") << QByteArray("S.a=\xc4\xe3") << 0;
    QTest::newRow("bad byte in a comment") << QByteArray("; \x81\x30\n") << 1;
    QTest::newRow("bad pairs first and last") << QByteArray("\x81\x30S.a=b\n\x82\x7f") << 2;
    QTest::newRow("nothing but bad pairs") << QByteArray("\x81\x30").repeated(1000) << 1000;
}

void TestSettingsFormatReading::invalidBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(int, invalidBytes);
    const SettingsFormat::Loaded loaded = SettingsFormat::parse(file, gbk());
    QCOMPARE(loaded.invalidBytes, invalidBytes);
    QVERIFY(!loaded.tooLarge);
}

void TestSettingsFormatReading::nulBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("nulBytes");

    QTest::newRow("none") << QByteArray("S.a=b\n") << 0;
    QTest::newRow("first and last") << QByteArray("\0S.a=b\n\0", 8) << 2;
    QTest::newRow("in a value") << QByteArray("S.a=b\0c\n", 8) << 1;
    QTest::newRow("nothing else") << QByteArray(1000, '\0') << 1000;
}

void TestSettingsFormatReading::nulBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(int, nulBytes);
    QCOMPARE(SettingsFormat::parse(file, gbk()).nulBytes, nulBytes);
}

void TestSettingsFormatReading::linesShorterThanTheReserve()
{
    // Two bytes a line: more rows than the load makes room for at first.
    const SettingsFormat::Loaded loaded
        = SettingsFormat::parse(QByteArray("L\n").repeated(5000), gbk());
    QCOMPARE(loaded.entries.count(), 5000);
    QVERIFY(loaded.entries.isBooleanEntry(4999));
}

void TestSettingsFormatReading::loadLimit_data()
{
    QTest::addColumn<int>("pointerBytes");
    QTest::addColumn<qint64>("fileBytes");
    QTest::addColumn<qint64>("lineFeeds");
    QTest::addColumn<bool>("loadable");
    QTest::addColumn<qint64>("memoryBytes"); // the machine's; 0 where it is not known

    const qint64 intMax = std::numeric_limits<int>::max();
    const qint64 mib = qint64(1) << 20;
    const qint64 gib = qint64(1) << 30;
    // A quarter of the machine's memory, whatever the pointers.
    QTest::newRow("64-bit, 4 GiB machine, a quarter of it")
        << 8 << gib << qint64(0) << true << 4 * gib;
    QTest::newRow("64-bit, 4 GiB machine, one byte more")
        << 8 << gib + 1 << qint64(0) << false << 4 * gib;
    QTest::newRow("32-bit, 512 MiB handset, a quarter of it")
        << 4 << 128 * mib << mib << true << 512 * mib;
    QTest::newRow("32-bit, 512 MiB handset, one byte more")
        << 4 << 128 * mib + 1 << mib << false << 512 * mib;
    QTest::newRow("64-bit, 24 GiB machine, the codec's limit first")
        << 8 << intMax + 1 << qint64(0) << false << 24 * gib;
    QTest::newRow("32-bit, 16 GiB machine, the address space first")
        << 4 << 700 * mib << mib << false << 16 * gib;
    QTest::newRow("machine of 3 bytes") << 8 << qint64(1) << qint64(0) << false << qint64(3);
    // The codec takes int lengths, on every target.
    QTest::newRow("64-bit, largest the codec takes")
        << 8 << intMax << qint64(0) << true << qint64(0);
    QTest::newRow("64-bit, a line per two bytes") << 8 << intMax << intMax / 2 << true << qint64(0);
    QTest::newRow("64-bit, one byte more") << 8 << intMax + 1 << qint64(0) << false << qint64(0);
    QTest::newRow("32-bit, one byte more") << 4 << intMax + 1 << qint64(0) << false << qint64(0);
    // A 32-bit process holds the file's bytes, which the rows' text is, and the rows at
    // 12 bytes each in 2 GiB; a load that counts the lines a person reads otherwise decodes
    // the text whole beside them, at two bytes a byte. A save adds only pieces on their way.
    QTest::newRow("32-bit, 670 MiB of long lines") << 4 << 670 * mib << mib << true << qint64(0);
    QTest::newRow("32-bit, 680 MiB of long lines") << 4 << 680 * mib << mib << false << qint64(0);
    QTest::newRow("32-bit, 220 MiB of two-byte lines")
        << 4 << 220 * mib << 110 * mib << true << qint64(0);
    QTest::newRow("32-bit, 230 MiB of two-byte lines")
        << 4 << 230 * mib << 115 * mib << false << qint64(0);
    // Past what a UTF-16 text of the whole file and rows of 20 bytes left room for.
    QTest::newRow("32-bit, 520 MiB of long lines, once refused")
        << 4 << 520 * mib << mib << true << qint64(0);
    QTest::newRow("32-bit, 110 MiB of two-byte lines, once refused")
        << 4 << 110 * mib << 55 * mib << true << qint64(0);
    QTest::newRow("32-bit, largest the codec takes")
        << 4 << intMax << qint64(0) << false << qint64(0);
    QTest::newRow("empty") << 4 << qint64(0) << qint64(0) << true << qint64(0);
    QTest::newRow("negative size") << 8 << qint64(-1) << qint64(0) << false << qint64(0);
    QTest::newRow("more line feeds than bytes")
        << 4 << qint64(10) << qint64(11) << false << qint64(0);
}

void TestSettingsFormatReading::loadLimit()
{
    QFETCH(int, pointerBytes);
    QFETCH(qint64, fileBytes);
    QFETCH(qint64, lineFeeds);
    QFETCH(bool, loadable);
    QFETCH(qint64, memoryBytes);
    QCOMPARE(SettingsFormat::loadable(fileBytes, lineFeeds, memoryBytes, pointerBytes), loadable);
    // The reader's cut-off is the edge of the same rule: a file at it may load, one
    // byte more never does.
    const qint64 largest = SettingsFormat::largestLoadable(memoryBytes, pointerBytes);
    QVERIFY(SettingsFormat::loadable(largest, 0, memoryBytes, pointerBytes));
    QVERIFY(!SettingsFormat::loadable(largest + 1, 0, memoryBytes, pointerBytes));
    if (loadable)
        QVERIFY(fileBytes <= largest);
}

void TestSettingsFormatReading::noRoomIsReportedNotFatal()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer needs more address space than a limit leaves");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("AddressSanitizer needs more address space than a limit leaves");
#endif
#endif
#if defined(__arm__) || defined(__aarch64__)
    QSKIP("a limit on the address space also binds the emulator that runs this test");
#endif
    // 96 MiB of lines take rows of 64 MiB and more, and encode to as much again as the lines.
    // Less would not do: a malloc that finds no new room retries in another thread's arena,
    // whose heap of up to 64 MiB lies in address space already taken.
    QByteArray bytes;
    bytes.reserve(96 << 20);
    while (bytes.size() < (96 << 20))
        bytes += "S.name=some value\n";
    // No room to decode: the file counts as too large, and the process goes on.
    QCOMPARE(
        inChildWithRoomFor(16 << 20, [&] { return SettingsFormat::parse(bytes, gbk()).tooLarge; }),
        0);
    // No room to encode: nothing is made, and the caller hears why.
    const SettingsFormat::Loaded loaded = SettingsFormat::parse(bytes, gbk());
    QVERIFY(!loaded.tooLarge);
    QCOMPARE(inChildWithRoomFor(16 << 20,
                                [&] {
                                    return SettingsFormat::encode(QStringLiteral("n"),
                                                                  loaded.entries, gbk())
                                        .outOfMemory;
                                }),
             0);
}

QTEST_GUILESS_MAIN(TestSettingsFormatReading)
#include "tst_settingsformatreading.moc"
