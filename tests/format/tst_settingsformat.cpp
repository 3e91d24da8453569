#include "settingsformat.h"
#include "textstreamlines.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <QTextCodec>
#include <limits>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QTextCodec *gbk()
{
    return QTextCodec::codecForName("gbk");
}

// One row as "L|name|1" or "S|name|value" (P, F likewise), for compact tables.
QStringList describe(const SettingEntries &entries)
{
    QStringList rows;
    for (int row = 0; row < entries.count(); ++row) {
        if (entries.isBooleanEntry(row)) {
            // A Boolean entry's column 1 is always empty; anything there shows up.
            rows.append(
                QStringLiteral("L|%1|%2%3")
                    .arg(entries.name(row), entries.isOn(row) ? "1" : "0", entries.value(row)));
            continue;
        }
        const char *letter = entries.kind(row) == SettingItem::Text ? "S"
            : entries.kind(row) == SettingItem::Path                ? "P"
                                                                    : "F";
        rows.append(QStringLiteral("%1|%2|%3").arg(letter, entries.name(row), entries.value(row)));
    }
    return rows;
}

// encode(), checked against the way a save in the window takes: the check first, then the
// bytes written in pieces. Any disagreement fails the test that called it.
SettingsFormat::Encoded encodeBothWays(const QString &programName, const SettingEntries &entries)
{
    const SettingsFormat::Encoded encoded = SettingsFormat::encode(programName, entries, gbk());
    const SettingsFormat::Checked checked = SettingsFormat::check(programName, entries, gbk());
    if (checked.refusal != encoded.refusal || checked.refusedRow != encoded.refusedRow)
        QTest::qFail("the check and encode disagree on a refusal", __FILE__, __LINE__);
    if (encoded.refusal != SettingsFormat::Refusal::None)
        return encoded;
    if (checked.replacesInvalidBytes != encoded.replacesInvalidBytes)
        QTest::qFail("the check and encode disagree on replacements", __FILE__, __LINE__);
    QByteArray pieces;
    int pieceCount = 0;
    const bool whole = SettingsFormat::encodeTo(programName, entries, gbk(),
                                                [&](const char *data, qsizetype size) {
                                                    pieces.append(data, size);
                                                    ++pieceCount;
                                                    return true;
                                                });
    if (!whole || pieces != encoded.bytes)
        QTest::qFail("the bytes written in pieces are not the encoded ones", __FILE__, __LINE__);
    // A sink that refuses stops the write, and the write says so.
    int refusedAfter = 0;
    const bool stopped
        = !SettingsFormat::encodeTo(programName, entries, gbk(), [&](const char *, qsizetype) {
              return ++refusedAfter < pieceCount;
          });
    if (!stopped || refusedAfter != pieceCount)
        QTest::qFail("a refusing sink did not stop the write", __FILE__, __LINE__);
    return encoded;
}

QByteArray save(const SettingsFormat::Loaded &loaded)
{
    const SettingsFormat::Encoded encoded = encodeBothWays(loaded.programName, loaded.entries);
    if (encoded.refusal != SettingsFormat::Refusal::None)
        qWarning("save refused at row %d", encoded.refusedRow);
    return encoded.bytes;
}

QByteArray gbkBytes(const char16_t *text)
{
    return gbk()->fromUnicode(QString::fromUtf16(text));
}

// The lines a person reads in a file: ended at every "\n", "\r\n" and lone "\r", after a
// byte-order mark, with NUL bytes unseen.
QStringList personLines(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text = gbk()->toUnicode(bytes).remove(QChar(u'\0'));
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The program name such lines give: the text after the first "=" of the line after the last
// header; null without a header.
QString personName(const QStringList &lines)
{
    QString name;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(u'['))
            continue;
        const QString next = i + 1 < lines.size() ? lines[i + 1] : QString();
        const qsizetype p = next.indexOf(u'=');
        name = p < 0 ? next : next.mid(p + 1);
        if (name.isNull())
            name = QLatin1String("");
    }
    return name;
}

} // namespace

class TestSettingsFormat : public QObject
{
    Q_OBJECT

private slots:
    void noRoomIsReportedNotFatal();
    void codecFacts();
    void workedExample();
    void readAndWrite_data();
    void readAndWrite();
    void chineseRoundTrip_data();
    void chineseRoundTrip();
    void splitLinesMatchesTextStream_data();
    void splitLinesMatchesTextStream();
    void invalidBytes_data();
    void invalidBytes();
    void nulBytes_data();
    void nulBytes();
    void linesShorterThanTheReserve();
    void loadLimit_data();
    void loadLimit();
    void refusals_data();
    void refusals();
    void refusalForText_data();
    void refusalForText();
    void replacementCharacterFlaggedNotRefused();
    void carriageReturnWrittenBack();
    void lostLinesAreWhatTheSaveLoses_data();
    void lostLinesAreWhatTheSaveLoses();
    void editedValueIsSaved();
    void writtenInPieces();
    void everyCharacterEncodesAsTheCodecDoes();
};

// What the reader and writer rely on from Qt's GBK codec.
void TestSettingsFormat::codecFacts()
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

void TestSettingsFormat::workedExample()
{
    const QByteArray file = "[general]\n"
                            "title=Demo\n"
                            "L.sound=1\n"
                            "l.vibrate=yes\n"
                            "S.greeting=Hello=World\n"
                            "; comment\n"
                            "\n"
                            "P.music=/home/user/music/\n"
                            "F.ring=/home/user/ring.mp3\n"
                            "Sound=on\n"
                            "  L.indented=1\n"
                            "S.noequals\n";
    QCOMPARE(SettingsFormat::splitLines(gbk()->toUnicode(file)).size(), 12);

    const SettingsFormat::Loaded loaded = SettingsFormat::parse(file, gbk());
    QCOMPARE(loaded.programName, QStringLiteral("Demo"));
    const QStringList rows { "L|sound|1",
                             "L|vibrate|0",
                             "S|greeting|Hello=World",
                             "P|music|/home/user/music/",
                             "F|ring|/home/user/ring.mp3",
                             "S|und|on",
                             "S|noequals|S.noequals" };
    QCOMPARE(describe(loaded.entries), rows);

    const QByteArray saved = "[setup]\n"
                             "name=Demo\n"
                             "L.sound=1\n"
                             "L.vibrate=0\n"
                             "S.greeting=Hello=World\n"
                             "P.music=/home/user/music/\n"
                             "F.ring=/home/user/ring.mp3\n"
                             "S.und=on\n"
                             "S.noequals=S.noequals\n";
    QCOMPARE(save(loaded), saved);

    const SettingsFormat::Loaded reloaded = SettingsFormat::parse(saved, gbk());
    QCOMPARE(reloaded.programName, QStringLiteral("Demo"));
    QCOMPARE(describe(reloaded.entries), rows);
    QCOMPARE(save(reloaded), saved);
}

void TestSettingsFormat::readAndWrite_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("programName"); // "<null>" for a null name
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QByteArray>("saved"); // what follows "[setup]\n"

    const QString null = QStringLiteral("<null>");
    QTest::newRow("empty file") << QByteArray() << null << QStringList() << QByteArray("name=\n");
    QTest::newRow("only line feeds")
        << QByteArray("\n\n") << null << QStringList() << QByteArray("name=\n");
    QTest::newRow("no header") << QByteArray("S.a=b\n") << null << QStringList { "S|a|b" }
                               << QByteArray("name=\nS.a=b\n");
    QTest::newRow("lower-case letters") << QByteArray("l.mute=1\ns.x=y\np.q=/r\nf.g=/h\n") << null
                                        << QStringList { "L|mute|1", "S|x|y", "P|q|/r", "F|g|/h" }
                                        << QByteArray("name=\nL.mute=1\nS.x=y\nP.q=/r\nF.g=/h\n");
    QTest::newRow("duplicate names")
        << QByteArray("S.a=1\nS.a=2\n") << null << QStringList { "S|a|1", "S|a|2" }
        << QByteArray("name=\nS.a=1\nS.a=2\n");
    QTest::newRow("value holds =")
        << QByteArray("S.url=a=b\n") << null << QStringList { "S|url|a=b" }
        << QByteArray("name=\nS.url=a=b\n");
    QTest::newRow("second character is the first =")
        << QByteArray("S=a=b\n") << null << QStringList { "S|a=b|a=b" }
        << QByteArray("name=\nS.a=b=a=b\n");
    QTest::newRow("second character skipped unexamined")
        << QByteArray("Sound=on\nLxy=1\nF\xc4\xe3.f=x\n") << null
        << QStringList { "S|und|on", "L|y|1", "F|.f|x" }
        << QByteArray("name=\nS.und=on\nL.y=1\nF..f=x\n");
    QTest::newRow("no =") << QByteArray("S.noequals\nL.flag\n") << null
                          << QStringList { "S|noequals|S.noequals", "L|flag|0" }
                          << QByteArray("name=\nS.noequals=S.noequals\nL.flag=0\n");
    QTest::newRow("shorter than three characters")
        << QByteArray("L\nS\nL.\nS.\nP=\n") << null
        << QStringList { "L||0", "S||S", "L||0", "S||S.", "P||" }
        << QByteArray("name=\nL.=0\nS.=S\nL.=0\nS.=S.\nP.=\n");
    QTest::newRow("empty name") << QByteArray("L.=1\nS.=v\n") << null
                                << QStringList { "L||1", "S||v" }
                                << QByteArray("name=\nL.=1\nS.=v\n");
    QTest::newRow("empty value") << QByteArray("S.x=\n") << null << QStringList { "S|x|" }
                                 << QByteArray("name=\nS.x=\n");
    QTest::newRow("blanks kept") << QByteArray("S.a = b \n") << null << QStringList { "S|a | b " }
                                 << QByteArray("name=\nS.a = b \n");
    QTest::newRow("Boolean values")
        << QByteArray("L.a=1\nL.b=1 \nL.c= 1\nL.d=01\nL.e=true\nL.f=0\nL.g=\n") << null
        << QStringList { "L|a|1", "L|b|0", "L|c|0", "L|d|0", "L|e|0", "L|f|0", "L|g|0" }
        << QByteArray("name=\nL.a=1\nL.b=0\nL.c=0\nL.d=0\nL.e=0\nL.f=0\nL.g=0\n");
    QTest::newRow("ignored lines") << QByteArray("; c\n\n  L.indented=1\n\tS.tab=1\nx=1\nname=y\n")
                                   << null << QStringList() << QByteArray("name=\n");
    QTest::newRow("header, then name line")
        << QByteArray("[general]\ntitle=Demo\n") << QStringLiteral("Demo") << QStringList()
        << QByteArray("name=Demo\n");
    QTest::newRow("name line without =") << QByteArray("[h]\ntitle\n") << QStringLiteral("title")
                                         << QStringList() << QByteArray("name=title\n");
    QTest::newRow("name line holds more =")
        << QByteArray("[h]\nname=a=b\n") << QStringLiteral("a=b") << QStringList()
        << QByteArray("name=a=b\n");
    QTest::newRow("name line ends in =")
        << QByteArray("[h]\nname=\n") << QString("") << QStringList() << QByteArray("name=\n");
    QTest::newRow("name line empty") << QByteArray("[h]\n\nS.a=b\n") << QString("")
                                     << QStringList { "S|a|b" } << QByteArray("name=\nS.a=b\n");
    QTest::newRow("header is the last line")
        << QByteArray("S.a=b\n[h]") << QString("") << QStringList { "S|a|b" }
        << QByteArray("name=\nS.a=b\n");
    QTest::newRow("entry line after a header counts twice")
        << QByteArray("[h]\nS.a=b\n") << QStringLiteral("b") << QStringList { "S|a|b", "S|a|b" }
        << QByteArray("name=b\nS.a=b\nS.a=b\n");
    QTest::newRow("Boolean after a header")
        << QByteArray("[h]\nL.x=1\n") << QStringLiteral("1") << QStringList { "L|x|1", "L|x|1" }
        << QByteArray("name=1\nL.x=1\nL.x=1\n");
    QTest::newRow("two headers in a row") << QByteArray("[a\n[b\nname=x\n") << QStringLiteral("x")
                                          << QStringList() << QByteArray("name=x\n");
    QTest::newRow("name from the last header")
        << QByteArray("[a]\nname=first\nS.a=1\n[b]\nname=second\n") << QStringLiteral("second")
        << QStringList { "S|a|1" } << QByteArray("name=second\nS.a=1\n");
    QTest::newRow("header test only at the start")
        << QByteArray(" [h]\nname=x\n") << null << QStringList() << QByteArray("name=\n");
    QTest::newRow("CRLF line ends")
        << QByteArray("[h]\r\nname=n\r\nS.a=b\r\nL.x=1\r\n") << QStringLiteral("n")
        << QStringList { "S|a|b", "L|x|1" } << QByteArray("name=n\nS.a=b\nL.x=1\n");
    QTest::newRow("lone CR stays")
        << QByteArray("S.a=b\rc\nS.d\re=f\n") << null << QStringList { "S|a|b\rc", "S|d\re|f" }
        << QByteArray("name=\nS.a=b\rc\nS.d\re=f\n");
    QTest::newRow("CR at the very end dropped")
        << QByteArray("S.a=b\r") << null << QStringList { "S|a|b" } << QByteArray("name=\nS.a=b\n");
    QTest::newRow("last line without line feed")
        << QByteArray("S.a=1\nS.b=2") << null << QStringList { "S|a|1", "S|b|2" }
        << QByteArray("name=\nS.a=1\nS.b=2\n");
    QTest::newRow("value ends in CR")
        << QByteArray("S.a=b\r\r\nS.c=\r\r\n") << null << QStringList { "S|a|b\r", "S|c|\r" }
        << QByteArray("name=\nS.a=b\r\r\nS.c=\r\r\n");
    QTest::newRow("name line ends in CR")
        << QByteArray("[h]\nname=x\r\r\n") << QStringLiteral("x\r") << QStringList()
        << QByteArray("name=x\r\r\n");
    QTest::newRow("NUL inside a value")
        << QByteArray("S.a=b\0c\n", 8) << null << QStringList { QString::fromLatin1("S|a|b\0c", 7) }
        << QByteArray("name=\nS.a=b\0c\n", 14);
}

void TestSettingsFormat::readAndWrite()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, programName);
    QFETCH(QStringList, rows);
    QFETCH(QByteArray, saved);

    const SettingsFormat::Loaded loaded = SettingsFormat::parse(file, gbk());
    if (programName == QLatin1String("<null>")) {
        QVERIFY(loaded.programName.isNull());
    } else {
        QVERIFY(!loaded.programName.isNull());
        QCOMPARE(loaded.programName, programName);
    }
    QCOMPARE(describe(loaded.entries), rows);
    QCOMPARE(loaded.invalidBytes, 0);
    QCOMPARE(save(loaded), QByteArray("[setup]\n") + saved);
}

void TestSettingsFormat::chineseRoundTrip_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("names and values")
        << gbkBytes(u"[setup]\nname=设置\nS.名字=你好，世界\n"
                    u"L.声音=1\nL.震动=0\nP.音乐=/home/用户/音乐/\n"
                    u"F.铃声=/home/用户/铃声.mp3\n")
        << QStringList { QString::fromUtf16(u"S|名字|你好，世界"), QString::fromUtf16(u"L|声音|1"),
                         QString::fromUtf16(u"L|震动|0"),
                         QString::fromUtf16(u"P|音乐|/home/用户/音乐/"),
                         QString::fromUtf16(u"F|铃声|/home/用户/铃声.mp3") };
    // 0x80 and 0xFF are single bytes that GBK decodes to U+20AC and U+F8F5 and back.
    QTest::newRow("single-byte 0x80 and 0xFF")
        << QByteArray("[setup]\nname=\x80\nS.\xff=\x80\xff\n")
        << QStringList { QString::fromUtf16(u"S|\uF8F5|\u20AC\uF8F5") };
    QTest::newRow("trail byte that looks like =")
        << QByteArray("[setup]\nname=\n"
                      "S.\x81\x3dv\n") // 0x81 0x3D is no GBK pair: 0x3D ("=") ends the name
        << QStringList { QString::fromUtf16(u"S|\uFFFD|v") };
}

void TestSettingsFormat::chineseRoundTrip()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, rows);

    const SettingsFormat::Loaded loaded = SettingsFormat::parse(file, gbk());
    QCOMPARE(describe(loaded.entries), rows);
    if (loaded.invalidBytes == 0)
        QCOMPARE(save(loaded), file);
    else
        QCOMPARE(loaded.invalidBytes, 1);
}

void TestSettingsFormat::splitLinesMatchesTextStream_data()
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

void TestSettingsFormat::splitLinesMatchesTextStream()
{
    QFETCH(QString, text);
    QCOMPARE(SettingsFormat::splitLines(text), textStreamLines(text));
}

void TestSettingsFormat::invalidBytes_data()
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

void TestSettingsFormat::invalidBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(int, invalidBytes);
    const SettingsFormat::Loaded loaded = SettingsFormat::parse(file, gbk());
    QCOMPARE(loaded.invalidBytes, invalidBytes);
    QVERIFY(!loaded.tooLarge);
}

void TestSettingsFormat::nulBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("nulBytes");

    QTest::newRow("none") << QByteArray("S.a=b\n") << 0;
    QTest::newRow("first and last") << QByteArray("\0S.a=b\n\0", 8) << 2;
    QTest::newRow("in a value") << QByteArray("S.a=b\0c\n", 8) << 1;
    QTest::newRow("nothing else") << QByteArray(1000, '\0') << 1000;
}

void TestSettingsFormat::nulBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(int, nulBytes);
    QCOMPARE(SettingsFormat::parse(file, gbk()).nulBytes, nulBytes);
}

void TestSettingsFormat::linesShorterThanTheReserve()
{
    // Two bytes a line: more rows than the load makes room for at first.
    const SettingsFormat::Loaded loaded
        = SettingsFormat::parse(QByteArray("L\n").repeated(5000), gbk());
    QCOMPARE(loaded.entries.count(), 5000);
    QVERIFY(loaded.entries.isBooleanEntry(4999));
}

void TestSettingsFormat::loadLimit_data()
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
        << 4 << 520 * mib << mib << false << 16 * gib;
    QTest::newRow("machine of 3 bytes") << 8 << qint64(1) << qint64(0) << false << qint64(3);
    // The codec takes int lengths, on every target.
    QTest::newRow("64-bit, largest the codec takes")
        << 8 << intMax << qint64(0) << true << qint64(0);
    QTest::newRow("64-bit, a line per two bytes") << 8 << intMax << intMax / 2 << true << qint64(0);
    QTest::newRow("64-bit, one byte more") << 8 << intMax + 1 << qint64(0) << false << qint64(0);
    QTest::newRow("32-bit, one byte more") << 4 << intMax + 1 << qint64(0) << false << qint64(0);
    // A 32-bit process holds the pool and the encoder's output at two bytes a
    // character, and the rows, in 2 GiB.
    QTest::newRow("32-bit, 500 MiB of long lines") << 4 << 500 * mib << mib << true << qint64(0);
    QTest::newRow("32-bit, 520 MiB of long lines") << 4 << 520 * mib << mib << false << qint64(0);
    QTest::newRow("32-bit, 90 MiB of two-byte lines")
        << 4 << 90 * mib << 45 * mib << true << qint64(0);
    QTest::newRow("32-bit, 110 MiB of two-byte lines")
        << 4 << 110 * mib << 55 * mib << false << qint64(0);
    QTest::newRow("32-bit, largest the codec takes")
        << 4 << intMax << qint64(0) << false << qint64(0);
    QTest::newRow("empty") << 4 << qint64(0) << qint64(0) << true << qint64(0);
    QTest::newRow("negative size") << 8 << qint64(-1) << qint64(0) << false << qint64(0);
    QTest::newRow("more line feeds than bytes")
        << 4 << qint64(10) << qint64(11) << false << qint64(0);
}

void TestSettingsFormat::loadLimit()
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

void TestSettingsFormat::refusals_data()
{
    QTest::addColumn<QString>("programName");
    QTest::addColumn<QStringList>("rows"); // "S|name|value" as in describe()
    QTest::addColumn<int>("refusal");
    QTest::addColumn<int>("refusedRow");

    const int lineFeed = int(SettingsFormat::Refusal::LineFeed);
    const int unencodable = int(SettingsFormat::Refusal::Unencodable);
    const QStringList plain { "S|a|b", "L|c|1" };

    QTest::newRow("line feed in the program name") << "a\nb" << plain << lineFeed << -1;
    QTest::newRow("line feed in a name")
        << "p" << QStringList { "S|a|b", "S|x\ny|v" } << lineFeed << 1;
    QTest::newRow("line feed in a Boolean name")
        << "p" << QStringList { "S|a|b", "L|c|1", "L|x\n|0" } << lineFeed << 2;
    QTest::newRow("line feed in a value") << "p" << QStringList { "P|a|/x\n/y" } << lineFeed << 0;
    QTest::newRow("emoji in a value")
        << "p" << QStringList { "S|a|b", "S|c|d", QString::fromUtf16(u"F|e|/😀") } << unencodable
        << 2;
    QTest::newRow("unencodable in the program name")
        << QString(QChar(0x0080)) << plain << unencodable << -1;
    QTest::newRow("lone surrogate in a name")
        << "p" << QStringList { "S|a|b", QStringLiteral("S|") + QChar(0xD800) + "|v" }
        << unencodable << 1;
    QTest::newRow("first offending row wins")
        << "p" << QStringList { "S|a|b", QString::fromUtf16(u"S|😀|v"), "S|x\n|v" } << unencodable
        << 1;
}

void TestSettingsFormat::refusals()
{
    QFETCH(QString, programName);
    QFETCH(QStringList, rows);
    QFETCH(int, refusal);
    QFETCH(int, refusedRow);

    SettingEntries entries;
    for (const QString &row : rows) {
        const QStringList parts = row.split(u'|');
        if (parts[0] == QLatin1String("L"))
            entries.appendBoolean(parts[1], parts[2] == QLatin1String("1"));
        else
            entries.appendSetting(parts[0] == QLatin1String("S")       ? SettingItem::Text
                                      : parts[0] == QLatin1String("P") ? SettingItem::Path
                                                                       : SettingItem::File,
                                  parts[1], parts[2]);
    }
    const SettingsFormat::Encoded encoded = encodeBothWays(programName, entries);
    QCOMPARE(int(encoded.refusal), refusal);
    QCOMPARE(encoded.refusedRow, refusedRow);
    QVERIFY(encoded.bytes.isEmpty());
}

void TestSettingsFormat::refusalForText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("refusal");
    const int none = int(SettingsFormat::Refusal::None);
    const int lineFeed = int(SettingsFormat::Refusal::LineFeed);
    const int unencodable = int(SettingsFormat::Refusal::Unencodable);
    QTest::newRow("ASCII") << QStringLiteral("/home/user/") << none;
    QTest::newRow("Chinese") << QStringLiteral("/音乐/") << none;
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << none;
    QTest::newRow("carriage return at the end") << QStringLiteral("ab\r") << none;
    QTest::newRow("replacement character") << QString(QChar(0xFFFD)) << none;
    QTest::newRow("line feed") << QStringLiteral("a\nb") << lineFeed;
    QTest::newRow("emoji") << QString::fromUtf16(u"\U0001F600") << unencodable;
    // Qt's encoder drops a lone surrogate without counting it.
    QTest::newRow("lone surrogate") << (QStringLiteral("caf") + QChar(0xDCE9)) << unencodable;
}

void TestSettingsFormat::refusalForText()
{
    QFETCH(QString, text);
    QFETCH(int, refusal);
    QCOMPARE(int(SettingsFormat::refusalFor(text, gbk())), refusal);
}

void TestSettingsFormat::replacementCharacterFlaggedNotRefused()
{
    const SettingsFormat::Loaded loaded = SettingsFormat::parse("S.a=x\x81\x30y\n", gbk());
    QCOMPARE(loaded.entries.value(0), QString::fromUtf16(u"x\uFFFD0y"));
    const SettingsFormat::Encoded encoded = encodeBothWays(loaded.programName, loaded.entries);
    QCOMPARE(encoded.refusal, SettingsFormat::Refusal::None);
    QVERIFY(encoded.replacesInvalidBytes);
    QCOMPARE(encoded.bytes, QByteArray("[setup]\nname=\nS.a=x?0y\n"));

    const SettingsFormat::Encoded clean = encodeBothWays(QString(), SettingEntries());
    QVERIFY(!clean.replacesInvalidBytes);
    QCOMPARE(clean.bytes, QByteArray("[setup]\nname=\n"));
}

void TestSettingsFormat::carriageReturnWrittenBack()
{
    SettingEntries entries;
    entries.appendSetting(SettingItem::Text, u"a\rb", u"c\rd");
    entries.appendBoolean(u"e\r", true);
    const SettingsFormat::Encoded encoded = encodeBothWays("n\rm", entries);
    QCOMPARE(encoded.refusal, SettingsFormat::Refusal::None);
    QCOMPARE(encoded.bytes, QByteArray("[setup]\nname=n\rm\nS.a\rb=c\rd\nL.e\r=1\n"));

    // A value that ends in "\r" ("S.a=b\r\r\n" reads as "b\r") is written with a line end
    // of "\r\n", so that it reads back whole: as read or typed, and in the program name.
    const QByteArray file = "[h]\nname=n\r\r\nS.x=1\nS.a=b\r\r\nS.c=d\r\r\r\n";
    SettingsFormat::Loaded loaded = SettingsFormat::parse(file, gbk());
    QCOMPARE(loaded.programName, QStringLiteral("n\r"));
    QCOMPARE(loaded.entries.value(1), QStringView(u"b\r"));
    QCOMPARE(loaded.entries.value(2), QStringView(u"d\r\r"));
    const QByteArray saved = "[setup]\nname=n\r\r\nS.x=1\nS.a=b\r\r\nS.c=d\r\r\r\n";
    QCOMPARE(save(loaded), saved);
    QCOMPARE(save(SettingsFormat::parse(saved, gbk())), saved);
    loaded.entries.setValue(0, u"typed\r");
    QCOMPARE(save(loaded), QByteArray(saved).replace("S.x=1\n", "S.x=typed\r\r\n"));
    QCOMPARE(SettingsFormat::refusalForPicked(u"/a\r", gbk()), SettingsFormat::Refusal::None);
    QCOMPARE(SettingsFormat::refusalForPicked(u"/a\uFFFD", gbk()),
             SettingsFormat::Refusal::Unencodable);
}

void TestSettingsFormat::lostLinesAreWhatTheSaveLoses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("lostLines");
    QTest::addColumn<bool>("nameLineLost");

    QTest::newRow("classic Mac file")
        << QByteArray("[setup]\rname=Mac\rS.a=1\rL.b=1\r") << 2 << true;
    // One line to the load, written back whole: a person reads every line again.
    QTest::newRow("classic Mac file without a header")
        << QByteArray("S.a=1\rS.b=2\rl.c=1\r") << 0 << false;
    QTest::newRow("classic Mac file, a Boolean first")
        << QByteArray("L.a=1\rS.b=2\r") << 2 << false;
    QTest::newRow("byte-order mark before the header")
        << QByteArray("\xEF\xBB\xBF[setup]\nname=Bom\nS.a=1\n") << 0 << true;
    QTest::newRow("byte-order mark before an entry")
        << QByteArray("\xEF\xBB\xBFS.a=1\nS.b=2\n") << 1 << false;
    QTest::newRow("NUL inside a value") << QByteArray("S.a=b\0c\n", 8) << 0 << false;
    QTest::newRow("lone CR inside a value") << QByteArray("S.a=b\rS.c=d\n") << 0 << false;
    QTest::newRow("CR before the line end")
        << QByteArray("[h]\nname=n\r\r\nS.a=b\r\r\n") << 0 << false;
    QTest::newRow("UTF-16LE without a byte-order mark")
        << QByteArray("[\0s\0e\0t\0u\0p\0]\0\n\0S\0.\0a\0=\0\x31\0\n\0", 28) << 1 << false;
    QTest::newRow("lone CR as the skipped character") << QByteArray("S\rS.c=d\n") << 2 << false;
    QTest::newRow("entry behind a comment") << QByteArray("; note\rS.a=1\nS.b=2\n") << 1 << false;
    QTest::newRow("entry inside the name line") << QByteArray("[h]\nname=x\rS.a=b\n") << 0 << false;
    QTest::newRow("lower-case entry kept inside a value")
        << QByteArray("S.a=b\rs.c=d\n") << 0 << false;
    QTest::newRow("plain file") << QByteArray("[setup]\nname=x\n; c\nS.a=1\n") << 0 << false;
}

// Loaded, saved unchanged, and the lines a person reads compared: each line that gives an
// entry is found again as it was or as a save writes such a line, or it is lost.
void TestSettingsFormat::lostLinesAreWhatTheSaveLoses()
{
    QFETCH(QByteArray, file);
    QFETCH(int, lostLines);
    QFETCH(bool, nameLineLost);

    const SettingsFormat::Loaded loaded = SettingsFormat::parse(file, gbk());
    const QByteArray saved = save(loaded);
    QVERIFY(!saved.isEmpty());
    const QStringList before = personLines(file);
    QStringList after = personLines(saved);
    qsizetype lost = 0;
    for (const QString &line : before) {
        if (line.isEmpty() || !QStringLiteral("LlSsPpFf").contains(line[0]))
            continue;
        const QStringList alone = personLines(save(SettingsFormat::parse(line.toLatin1(), gbk())));
        qsizetype found = after.indexOf(line);
        if (found < 0)
            found = after.indexOf(alone.value(2));
        if (found < 0)
            ++lost;
        else
            after.removeAt(found);
    }
    const QString name = personName(before);
    QCOMPARE(lost, qsizetype(lostLines));
    QCOMPARE(!name.isNull() && name != personName(personLines(saved)), nameLineLost);
    QCOMPARE(loaded.lostLines, qsizetype(lostLines));
    QCOMPARE(loaded.nameLineLost, nameLineLost);
}

void TestSettingsFormat::editedValueIsSaved()
{
    SettingsFormat::Loaded loaded
        = SettingsFormat::parse(gbkBytes(u"[setup]\nname=x\nS.a=1\nP.b=/old/\nL.c=0\n"), gbk());
    loaded.entries.setValue(1, QString::fromUtf16(u"/新/"));
    loaded.entries.setOn(2, true);
    QCOMPARE(save(loaded), gbkBytes(u"[setup]\nname=x\nS.a=1\nP.b=/新/\nL.c=1\n"));
}

// A file of several pieces, with a value longer than a piece and an edited row among rows
// still as read: the pieces make the encoded bytes, and the check looks at the edited row.
void TestSettingsFormat::writtenInPieces()
{
    QString text
        = QStringLiteral("[setup]\nname=x\nS.long=") + QString(3000000, QChar(0x4E2D)) + u'\n';
    for (int row = 0; row < 50000; ++row)
        text += QStringLiteral("S.\u540D%1=\u503C %1\n").arg(row);
    SettingsFormat::Loaded loaded = SettingsFormat::parse(gbk()->fromUnicode(text), gbk());
    QCOMPARE(loaded.entries.count(), 50001);
    QVERIFY(loaded.entries.isAsRead(7));
    loaded.entries.setValue(7, u"changed");
    QVERIFY(!loaded.entries.isAsRead(7));

    int pieces = 0;
    qsizetype largest = 0;
    QByteArray written;
    QVERIFY(SettingsFormat::encodeTo(loaded.programName, loaded.entries, gbk(),
                                     [&](const char *data, qsizetype size) {
                                         ++pieces;
                                         largest = qMax(largest, size);
                                         written.append(data, size);
                                         return true;
                                     }));
    QVERIFY(pieces > 4);
    QVERIFY(largest < 2 * 1024 * 1024); // never the whole long value at once
    QCOMPARE(written, encodeBothWays(loaded.programName, loaded.entries).bytes);
    QVERIFY(written.contains("S.\xC3\xFB"
                             "6=changed\n"));

    // An edited row is checked in full; the read ones around it are not refused.
    loaded.entries.setValue(9, QString::fromUtf16(u"\U0001F600"));
    const SettingsFormat::Checked refused
        = SettingsFormat::check(loaded.programName, loaded.entries, gbk());
    QCOMPARE(refused.refusal, SettingsFormat::Refusal::Unencodable);
    QCOMPARE(refused.refusedRow, 9);
    QVERIFY(!SettingsFormat::encodeTo(loaded.programName, loaded.entries, gbk(),
                                      [](const char *, qsizetype) { return true; }));
}

// The writer's bytes are the codec's own for every character, in any order,
// and every character the codec cannot encode (or silently skips) is refused.
void TestSettingsFormat::everyCharacterEncodesAsTheCodecDoes()
{
    QString encodable;
    QList<QChar> unencodable;
    for (char32_t u = 0; u < 0x10000; ++u) {
        if (QChar::isSurrogate(u) || u == u'\n' || u == 0xFFFD)
            continue;
        const QChar c { char16_t(u) };
        if (gbk()->canEncode(c))
            encodable.append(c);
        else
            unencodable.append(c);
    }
    QVERIFY(encodable.size() > 20000);
    QVERIFY(!unencodable.isEmpty());

    QRandomGenerator random(1218);
    for (int round = 0; round < 4; ++round) {
        std::shuffle(encodable.begin(), encodable.end(), std::mt19937(random.generate()));
        SettingEntries entries;
        for (qsizetype at = 0; at < encodable.size(); at += 40000)
            entries.appendSetting(SettingItem::Text, u"v", QStringView(encodable).mid(at, 40000));
        const SettingsFormat::Encoded encoded = encodeBothWays(QString(), entries);
        QCOMPARE(encoded.refusal, SettingsFormat::Refusal::None);
        QString expected = QStringLiteral("[setup]\nname=\n");
        for (int row = 0; row < entries.count(); ++row)
            expected += QStringLiteral("S.v=") + entries.value(row).toString() + u'\n';
        QCOMPARE(encoded.bytes, gbk()->fromUnicode(expected));
    }

    for (const QChar c : unencodable) {
        SettingEntries entries;
        entries.appendSetting(SettingItem::Text, u"fine", u"abc");
        entries.appendSetting(SettingItem::Text, u"bad", QString(QStringLiteral("x")) + c);
        const SettingsFormat::Encoded encoded = encodeBothWays(QString(), entries);
        QCOMPARE(encoded.refusal, SettingsFormat::Refusal::Unencodable);
        QCOMPARE(encoded.refusedRow, 1);
    }
}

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

void TestSettingsFormat::noRoomIsReportedNotFatal()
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
    // 48 MiB of lines decode to 96 MiB of text, and encode to as much again.
    QByteArray bytes;
    bytes.reserve(48 << 20);
    while (bytes.size() < (48 << 20))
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

QTEST_GUILESS_MAIN(TestSettingsFormat)
#include "tst_settingsformat.moc"
