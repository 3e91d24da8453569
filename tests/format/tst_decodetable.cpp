#include "decodetable.h"
#include "randombytes.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QTextCodec>

namespace {

QTextCodec *gbk()
{
    return QTextCodec::codecForName("gbk");
}

// Where GBK's rules change: lead bytes, trail bytes, their edges.
const quint8 edges[] = { 0x00, 0x0A, 0x0D, 0x30, 0x3F, 0x40, 0x7E, 0x7F, 0x80, 0x81, 0xA0,
                         0xA1, 0xA9, 0xAA, 0xAF, 0xB0, 0xD7, 0xF7, 0xF8, 0xFD, 0xFE, 0xFF };

} // namespace

class TestDecodeTable : public QObject
{
    Q_OBJECT

private slots:
    void decodesAsTheCodec_data();
    void decodesAsTheCodec();
    void randomBytesDecodeAsTheCodec();
    void codecMatchesItsPairTableBothWays();
    void widePairsCleanAsTheCodecSays_data();
    void widePairsCleanAsTheCodecSays();
};

void TestDecodeTable::decodesAsTheCodec_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ASCII") << QByteArray("S.a=b\r\n");
    QTest::newRow("pair") << QByteArray("\xc4\xe3");
    QTest::newRow("0x80 and 0xFF alone") << QByteArray("\x80\xff");
    QTest::newRow("bad trail byte") << QByteArray("\x81\x30");
    QTest::newRow("trail 0x7F") << QByteArray("\x82\x7f");
    QTest::newRow("trail 0xFF") << QByteArray("\x82\xff");
    QTest::newRow("lead before line feed") << QByteArray("\x81\nS");
    QTest::newRow("lead ends the bytes") << QByteArray("a\x81");
    QTest::newRow("lead alone") << QByteArray("\x81");
    QTest::newRow("0xFF ends the bytes") << QByteArray("a\xff");
    QTest::newRow("lead after a bad trail") << QByteArray("\x81\x30\xc4\xe3");
    QTest::newRow("NUL trail") << QByteArray("\x81\0a", 3);
    QTest::newRow("UTF-8 byte order mark") << QByteArray("\xef\xbb\xbfS.a=b");
    QTest::newRow("unassigned pairs") << QByteArray("\xa2\xa0\xa9\xfe\xd7\xfa\xfe\xfe");
}

void TestDecodeTable::decodesAsTheCodec()
{
    QFETCH(QByteArray, bytes);
    const DecodeTable *table = DecodeTable::forCodec(gbk());
    QVERIFY(table);
    qsizetype replacements = -1;
    const QString text = table->decode(bytes, &replacements);
    const QString expected = gbk()->toUnicode(bytes);
    QCOMPARE(text, expected);
    QCOMPARE(replacements, expected.count(QChar::ReplacementCharacter));
    QCOMPARE(table->isClean(bytes), table->replacementsIn(bytes) == 0);
}

void TestDecodeTable::randomBytesDecodeAsTheCodec()
{
    // Every lead with every trail, then random runs of every length up to a few hundred.
    QByteArray all;
    for (int lead = 0x80; lead < 0x100; ++lead) {
        for (int trail = 0; trail < 0x100; ++trail)
            all.append(char(lead)).append(char(trail));
    }
    QList<QByteArray> inputs { all, all.mid(1) };
    QRandomGenerator random(20261218);
    for (int i = 0; i < 3000; ++i)
        inputs.append(
            randomBytes(&random, int(random.bounded(300)), QByteArrayView(edges, sizeof edges), 2));
    // Long ASCII runs, cut by a lead or other high byte at every offset of a word.
    for (int i = 0; i < 1000; ++i) {
        QByteArray bytes(int(random.bounded(40)), 'a');
        for (char &b : bytes) {
            if (random.bounded(12) == 0)
                b = char(0x80 + random.bounded(0x80));
        }
        inputs.append(bytes);
    }

    const DecodeTable *table = DecodeTable::forCodec(gbk());
    QVERIFY(table);
    for (const QByteArray &bytes : inputs) {
        qsizetype replacements = -1;
        const QString text = table->decode(bytes, &replacements);
        const QString expected = gbk()->toUnicode(bytes);
        if (text != expected)
            QFAIL(qPrintable(QStringLiteral("differs from the codec on ") + bytes.toHex(' ')));
        QCOMPARE(replacements, expected.count(QChar::ReplacementCharacter));
        // As a span of a file, whose lead byte at the end is replaced, not dropped.
        if (table->isClean(bytes) != (table->replacementsIn(bytes) == 0))
            QFAIL(qPrintable(QStringLiteral("clean or not, wrongly, for ") + bytes.toHex(' ')));
    }
}

// gbk-pairs.bin: the UTF-16 unit (big-endian) that each byte sequence the codec decodes
// gives, in order: 0x80, the 23,940 pairs (lead 0x81-0xFE; trail 0x40-0x7E, 0x80-0xFE), 0xFF.
// Made once from the codec, it is an oracle the tests above cannot be: a changed codec, or
// a code that decodes but does not encode back, shows here.
void TestDecodeTable::widePairsCleanAsTheCodecSays_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::newRow("GBK") << QByteArray("GBK");
    QTest::newRow("Big5") << QByteArray("Big5");
}

// Whether every pair of wide bytes is a character of its own, asked of the codec itself.
void TestDecodeTable::widePairsCleanAsTheCodecSays()
{
    QFETCH(QByteArray, codec);
    QTextCodec *const named = QTextCodec::codecForName(codec);
    QVERIFY(named);
    const DecodeTable *table = DecodeTable::forCodec(named);
    QVERIFY(table);
    bool allClean = true;
    for (int lead = DecodeTable::wideFirst; lead <= DecodeTable::wideLast && allClean; ++lead) {
        for (int trail = DecodeTable::wideFirst; trail <= DecodeTable::wideLast && allClean;
             ++trail) {
            const QString text
                = named->toUnicode(QByteArray().append(char(lead)).append(char(trail)));
            allClean = text.size() == 1 && text[0] != QChar::ReplacementCharacter;
        }
    }
    QCOMPARE(table->widePairsClean(), allClean);
    // GBK's are, which is what makes the block scan's short cut pay.
    if (codec == "GBK")
        QVERIFY(allClean);
}

void TestDecodeTable::codecMatchesItsPairTableBothWays()
{
    QList<QByteArray> sequences { QByteArray("\x80") };
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail != 0x7F)
                sequences.append(QByteArray().append(char(lead)).append(char(trail)));
        }
    }
    sequences.append(QByteArray("\xff"));
    QFile file(QStringLiteral(GBK_PAIRS));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray units = file.readAll();
    QCOMPARE(units.size(), 2 * sequences.size());
    QStringList differing;
    for (qsizetype i = 0; i < sequences.size(); ++i) {
        const QString expected(QChar(char16_t(uchar(units[2 * i]) << 8 | uchar(units[2 * i + 1]))));
        if (gbk()->toUnicode(sequences[i]) != expected
            || gbk()->fromUnicode(expected) != sequences[i])
            differing.append(QString::fromLatin1(sequences[i].toHex()));
    }
    QVERIFY2(differing.isEmpty(), qPrintable(differing.mid(0, 20).join(u' ')));
}

QTEST_GUILESS_MAIN(TestDecodeTable)
#include "tst_decodetable.moc"
