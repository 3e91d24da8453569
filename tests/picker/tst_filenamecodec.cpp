/*
 * Checks that file names survive the trip from bytes to QString and back without loss, even when
 * the bytes are not valid UTF-8. A byte that cannot be decoded becomes a lone low surrogate,
 * 0xDC00 plus the byte, and encoding turns it back. A table fixes the exact results for edge
 * cases, and two seeded random tests cover bytes and text more widely, with QFile as the reference
 * where both must agree.
 */
#include "filenamecodec.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Copies the UTF-16 units unchanged, lone surrogates included. It stops at the first null unit, so
// the row with a null inside builds its view with an explicit length.
QString units(const char16_t *text)
{
    return QStringView(text).toString();
}

// Looks at the start only: names with a mark further in are still compared with QFile.
bool startsWithBom(const QByteArray &bytes)
{
    return bytes.startsWith("\xef\xbb\xbf");
}

// Random bytes, most of them from around the edges of the UTF-8 rules.
QByteArray randomBytes(QRandomGenerator &random)
{
    // One byte per element, so sizeof also gives the number of entries.
    static const uchar edges[]
        = { 0x00, 'a',  '/',  0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbb, 0xbf, 0xc0, 0xc1,
            0xc2, 0xc3, 0xdf, 0xe0, 0xe6, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xfe, 0xff };
    QByteArray bytes;
    // The upper bound is exclusive, so a sequence has 0 to 12 bytes. Empty input is covered too.
    const int size = random.bounded(13);
    for (int i = 0; i < size; ++i) {
        if (random.bounded(10) < 7)
            bytes += char(edges[random.bounded(int(sizeof edges))]);
        else
            bytes += char(random.bounded(256));
    }
    return bytes;
}

// Random text without lone surrogates: code points from every UTF-8 length.
QString randomText(QRandomGenerator &random)
{
    // The ranges leave out 0xd800 to 0xdfff. The byte order mark has a range of its own, or it
    // would hardly ever be drawn.
    static const char32_t ranges[][2]
        = { { 0x20, 0x7f },     { 0x80, 0x7ff },    { 0x800, 0xd7ff },
            { 0xe000, 0xffff }, { 0xfeff, 0xfeff }, { 0x10000, 0x10ffff } };
    QString text;
    const int size = random.bounded(9);
    for (int i = 0; i < size; ++i) {
        const auto &range = ranges[random.bounded(int(std::size(ranges)))];
        // The + 1 makes the last code point reachable: 0x20 to 0x7f gives 96 offsets, 0 to 95. For
        // the mark it gives bounded(1), which is 0.
        const char32_t codePoint = range[0] + random.bounded(range[1] - range[0] + 1);
        text += QStringView(QChar::fromUcs4(codePoint));
    }
    return text;
}

} // namespace

class TestFileNameCodec : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void randomBytesRoundTrip();
    void randomTextMatchesQt();
};

void TestFileNameCodec::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ascii") << QByteArray("notes.txt") << units(u"notes.txt");
    QTest::newRow("two-byte") << QByteArray("caf\xc3\xa9") << units(u"caf\u00e9");
    QTest::newRow("three-byte") << QByteArray("\xe6\x96\x87\xe4\xbb\xb6") << units(u"\u6587\u4ef6");
    QTest::newRow("four-byte") << QByteArray("\xf0\x9f\x98\x80") << units(u"\U0001f600");
    // The low half of this pair lies in the escape range and is no escape.
    QTest::newRow("pair ending in escape range")
        << QByteArray("\xf0\x9f\x92\x80") << units(u"\xd83d\xdc80");
    QTest::newRow("first four-byte") << QByteArray("\xf0\x90\x80\x80") << units(u"\U00010000");
    QTest::newRow("last code point") << QByteArray("\xf4\x8f\xbf\xbf") << units(u"\U0010ffff");
    QTest::newRow("below surrogates") << QByteArray("\xed\x9f\xbf") << units(u"\ud7ff");
    QTest::newRow("above surrogates") << QByteArray("\xee\x80\x80") << units(u"\ue000");
    QTest::newRow("noncharacter") << QByteArray("\xef\xbf\xbf") << units(u"\uffff");
    // A genuine U+FFFD in a name has to stay distinct from a decoding error, so errors cannot be
    // shown with this character.
    QTest::newRow("replacement character") << QByteArray("\xef\xbf\xbd") << units(u"\ufffd");
    // The mark is kept as U+FEFF, or encoding would lose three bytes. The literal is split because
    // "a" would be read as another digit of the hex escape.
    QTest::newRow("leading mark") << QByteArray("\xef\xbb\xbf"
                                                "a")
                                  << units(u"\ufeffa");
    QTest::newRow("two leading marks")
        << QByteArray("\xef\xbb\xbf\xef\xbb\xbf") << units(u"\ufeff\ufeff");
    QTest::newRow("mark inside") << QByteArray("a\xef\xbb\xbf") << units(u"a\ufeff");
    QTest::newRow("mark after escape") << QByteArray("\xff\xef\xbb\xbf") << units(u"\xdcff\ufeff");
    QTest::newRow("latin-1") << QByteArray("caf\xe9") << units(u"caf\xdce9");
    QTest::newRow("high bytes") << QByteArray("dir\xff\xfe") << units(u"dir\xdcff\xdcfe");
    QTest::newRow("lone continuation") << QByteArray("\x80\xbf") << units(u"\xdc80\xdcbf");
    // 0xc0 0xaf would spell "/" in two bytes. Decoded as such it would come back as the single
    // byte 0x2f, so each byte is escaped by itself.
    QTest::newRow("overlong two") << QByteArray("\xc0\xaf\xc1\xbf")
                                  << units(u"\xdcc0\xdcaf\xdcc1\xdcbf");
    QTest::newRow("overlong three") << QByteArray("\xe0\x80\xaf") << units(u"\xdce0\xdc80\xdcaf");
    QTest::newRow("overlong four")
        << QByteArray("\xf0\x8f\xbf\xbf") << units(u"\xdcf0\xdc8f\xdcbf\xdcbf");
    QTest::newRow("encoded surrogate")
        << QByteArray("\xed\xa0\x80") << units(u"\xdced\xdca0\xdc80");
    // Bytes that spell an escape in UTF-8 stay three bytes.
    QTest::newRow("encoded escape") << QByteArray("\xed\xb2\x80") << units(u"\xdced\xdcb2\xdc80");
    // These bits would give 0x110000, one past the last code point, U+10FFFF.
    QTest::newRow("above last code point")
        << QByteArray("\xf4\x90\x80\x80") << units(u"\xdcf4\xdc90\xdc80\xdc80");
    QTest::newRow("lead F5") << QByteArray("\xf5\x80\x80\x80")
                             << units(u"\xdcf5\xdc80\xdc80\xdc80");
    QTest::newRow("cut at the end") << QByteArray("ab\xe6\x96") << units(u"ab\xdce6\xdc96");
    QTest::newRow("cut before ascii") << QByteArray("\xe6\x96x") << units(u"\xdce6\xdc96x");
    // 0xc3 is no continuation byte, so the three bytes before it are escaped and decoding resumes
    // at 0xc3, which forms a valid pair with 0xa9.
    QTest::newRow("cut before valid")
        << QByteArray("\xf0\x9f\x98\xc3\xa9") << units(u"\xdcf0\xdc9f\xdc98\u00e9");
    QTest::newRow("valid after escape") << QByteArray("\xff\xe6\x96\x87") << units(u"\xdcff\u6587");
    // The explicit size keeps the bytes after the null, which must not end the name.
    QTest::newRow("nul inside") << QByteArray("a\0\xff", 3)
                                << QStringView(u"a\0\xdcff", 3).toString();
}

void TestFileNameCodec::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QCOMPARE(FileNameCodec::decode(bytes), name);
    // Encodes the expected name and not the decoded one, so each direction is checked against the
    // table.
    QCOMPARE(FileNameCodec::encode(name), bytes);
    // Qt's decoder replaces invalid bytes and drops a leading mark, both of which the codec must
    // keep, so those inputs are not compared.
    if (QByteArrayView(bytes).isValidUtf8() && !startsWithBom(bytes))
        QCOMPARE(FileNameCodec::decode(bytes), QFile::decodeName(bytes));
}

void TestFileNameCodec::randomBytesRoundTrip()
{
    // A fixed seed repeats the same sequence on each run, and the hex dump in the message
    // identifies the failing input.
    QRandomGenerator random(20240611);
    for (int i = 0; i < 100000; ++i) {
        const QByteArray bytes = randomBytes(random);
        const QString name = FileNameCodec::decode(bytes);
        QVERIFY2(FileNameCodec::encode(name) == bytes, bytes.toHex(' ').constData());
        if (QByteArrayView(bytes).isValidUtf8() && !startsWithBom(bytes))
            QVERIFY2(name == QFile::decodeName(bytes), bytes.toHex(' ').constData());
    }
}

void TestFileNameCodec::randomTextMatchesQt()
{
    QRandomGenerator random(1207);
    for (int i = 0; i < 20000; ++i) {
        const QString text = randomText(random);
        const QByteArray bytes = FileNameCodec::encode(text);
        // The text has no lone surrogates, so no escapes are involved and the bytes must equal
        // Qt's own.
        QVERIFY2(bytes == QFile::encodeName(text), bytes.toHex(' ').constData());
        // Compared with the original text and not with QFile::decodeName(), because the text may
        // begin with U+FEFF.
        QVERIFY2(FileNameCodec::decode(bytes) == text, bytes.toHex(' ').constData());
    }
}

QTEST_MAIN(TestFileNameCodec)
#include "tst_filenamecodec.moc"
