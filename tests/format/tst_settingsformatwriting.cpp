#include "formatchecks.h"
#include "settingsformat.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextCodec>

#include <algorithm>
#include <random>

// Writing entries: what a save refuses, what it flags, and the bytes in pieces as the codec
// encodes them.
class TestSettingsFormatWriting : public QObject
{
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
    void refusalForText_data();
    void refusalForText();
    void replacementCharacterFlaggedNotRefused();
    void writtenInPieces();
    void everyCharacterEncodesAsTheCodecDoes();
};

void TestSettingsFormatWriting::refusals_data()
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

void TestSettingsFormatWriting::refusals()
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

void TestSettingsFormatWriting::refusalForText_data()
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

void TestSettingsFormatWriting::refusalForText()
{
    QFETCH(QString, text);
    QFETCH(int, refusal);
    QCOMPARE(int(SettingsFormat::refusalFor(text, gbk())), refusal);
}

void TestSettingsFormatWriting::replacementCharacterFlaggedNotRefused()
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

// A file of several pieces, with a value longer than a piece and an edited row among rows
// still as read: the pieces make the encoded bytes, and the check looks at the edited row.
void TestSettingsFormatWriting::writtenInPieces()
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
    // Every other line is the file's own bytes, in the file's order.
    QByteArray expected = gbk()->fromUnicode(text);
    expected.replace(gbk()->fromUnicode(u"S.\u540D6=\u503C 6\n"),
                     "S.\xC3\xFB"
                     "6=changed\n");
    QCOMPARE(written, expected);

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
void TestSettingsFormatWriting::everyCharacterEncodesAsTheCodecDoes()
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
            expected += QStringLiteral("S.v=") + entries.value(row) + u'\n';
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

QTEST_GUILESS_MAIN(TestSettingsFormatWriting)
#include "tst_settingsformatwriting.moc"
