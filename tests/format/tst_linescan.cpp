#include "decodetable.h"
#include "linescan.h"
#include "randombytes.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextCodec>

namespace {

const DecodeTable &gbkTable()
{
    return *DecodeTable::forCodec(QTextCodec::codecForName("gbk"));
}

// What the scan must give, found the plain way: one search after another over the bytes.
struct Expected
{
    QList<LineScan::Line> lines;
    qsizetype replacements = 0;
    qsizetype nulBytes = 0;
    qsizetype loneCarriageReturns = 0;
};

Expected expectedOf(const QByteArray &bytes)
{
    Expected expected;
    for (qsizetype pos = 0; pos < bytes.size();) {
        const qsizetype feed = bytes.indexOf('\n', pos);
        const qsizetype end = feed < 0 ? bytes.size() : feed;
        qsizetype cut = end;
        if (cut > pos && bytes[cut - 1] == '\r')
            --cut;
        LineScan::Line line;
        line.start = pos;
        line.length = cut - pos;
        const qsizetype equals = bytes.indexOf('=', pos);
        line.equals = equals >= 0 && equals < cut ? equals - pos : -1;
        line.clean = gbkTable().replacementsIn(QByteArrayView(bytes).sliced(pos, end - pos)) == 0;
        expected.lines.append(line);
        pos = feed < 0 ? bytes.size() : feed + 1;
    }
    expected.replacements = gbkTable().replacementsIn(bytes);
    expected.nulBytes = bytes.count('\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        expected.loneCarriageReturns
            += bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n');
    }
    return expected;
}

// The bytes the scan looks for, and where GBK's rules change.
const char special[] = { '\n',   '\r',   '=',    '\0',   ' ',    'S',    '.',   '\x81',
                         '\xc4', '\xe3', '\x80', '\xff', '\x30', '\x40', '\x7f' };

} // namespace

// The file's bytes cut into lines in one pass, checked against searches one after another.
class TestLineScan : public QObject
{
    Q_OBJECT

private slots:
    void scansAsSearchesDo_data();
    void scansAsSearchesDo();
    void randomBytesScanAsSearchesDo();

private:
    static void compareScan(const QByteArray &bytes);
};

void TestLineScan::compareScan(const QByteArray &bytes)
{
    const Expected expected = expectedOf(bytes);
    LineScan scan(bytes, gbkTable());
    LineScan::Line line;
    QList<LineScan::Line> lines;
    while (scan.next(&line))
        lines.append(line);
    const auto where = [&] { return qPrintable(bytes.toHex(' ')); };
    QVERIFY2(lines.size() == expected.lines.size(), where());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QVERIFY2(lines[i].start == expected.lines[i].start, where());
        QVERIFY2(lines[i].length == expected.lines[i].length, where());
        QVERIFY2(lines[i].equals == expected.lines[i].equals, where());
        QVERIFY2(lines[i].clean == expected.lines[i].clean, where());
    }
    QVERIFY2(scan.replacements() == expected.replacements, where());
    QVERIFY2(scan.nulBytes() == expected.nulBytes, where());
    QVERIFY2(scan.loneCarriageReturns() == expected.loneCarriageReturns, where());
}

void TestLineScan::scansAsSearchesDo_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one line feed") << QByteArray("\n");
    QTest::newRow("entries") << QByteArray("[setup]\nname=x\nS.a=b\nL.c=1\n");
    QTest::newRow("no final line feed") << QByteArray("S.a=b\nS.long name=long value");
    QTest::newRow("CR LF") << QByteArray("S.a=b\r\nS.c=d\r\n");
    QTest::newRow("CR ends the bytes") << QByteArray("S.a=b\r");
    QTest::newRow("CR CR LF") << QByteArray("S.a=b\r\r\n");
    QTest::newRow("lone CR inside") << QByteArray("S.a\r=b\nS.c=d\n");
    QTest::newRow("NUL bytes") << QByteArray("S.a=\0b\n\0\0\n", 11);
    QTest::newRow("equals only after the line") << QByteArray("S.abcdefghijkl\nx=y\n");
    QTest::newRow("equals in every word") << QByteArray("S.a=b=c=d=e=f=g=h=i=j=k=l=m\n");
    QTest::newRow("Chinese") << QByteArray("S.\xc4\xe3\xba\xc3=\xd6\xb5 value 12\n");
    QTest::newRow("bad trail byte") << QByteArray("S.a=\x81\x30 and more ASCII\n");
    QTest::newRow("lead before CR LF") << QByteArray("S.a=\x81\r\nS.b=c\n");
    QTest::newRow("lead before LF") << QByteArray("S.a=\x81\nS.b=c\n");
    QTest::newRow("lead ends the bytes") << QByteArray("S.a=b\x81");
    QTest::newRow("0x80 and 0xFF") << QByteArray("S.\x80=\xff\n");
    QTest::newRow("unassigned pairs") << QByteArray("S.\xa2\xa0=\xa9\xfe\xd7\xfa\xfe\xfe\n");
    QTest::newRow("high byte past a long ASCII run")
        << QByteArray("S.abcdefghijklmnopqrstuvwxyz=abcdefghijklmnop\xc4\xe3\n");
    QTest::newRow("controls below CR") << QByteArray("S.a\tb=\x0b\x0c\x01\n");
}

void TestLineScan::scansAsSearchesDo()
{
    QFETCH(QByteArray, bytes);
    compareScan(bytes);
    if (QTest::currentTestFailed())
        return;
    // The same bytes at the end of a larger buffer, and alone: words read past a short line
    // stay inside the bytes either way.
    compareScan(QByteArray(37, 'x') + '\n' + bytes);
}

void TestLineScan::randomBytesScanAsSearchesDo()
{
    QRandomGenerator random(20261219);
    for (int i = 0; i < 20000; ++i) {
        compareScan(randomBytes(&random, int(random.bounded(120)),
                                QByteArrayView(special, sizeof special), 3));
        if (QTest::currentTestFailed())
            return;
    }
}

QTEST_GUILESS_MAIN(TestLineScan)
#include "tst_linescan.moc"
