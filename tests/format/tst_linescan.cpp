#include "blocklinescan.h"
#include "blockmasks.h"
#include "decodetable.h"
#include "randombytes.h"
#include "wordlinescan.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextCodec>

namespace {

// Copies: the process keeps a table for one codec at a time.
const DecodeTable &gbkTable()
{
    static const DecodeTable table = *DecodeTable::forCodec(QTextCodec::codecForName("gbk"));
    return table;
}

// A codec whose pairs of wide bytes are not all characters: the block scan then
// looks at every line with a byte past ASCII.
const DecodeTable &big5Table()
{
    static const DecodeTable table = *DecodeTable::forCodec(QTextCodec::codecForName("Big5"));
    return table;
}

struct ScannedLine
{
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1;
    bool clean = true;
};

struct Scanned
{
    QList<ScannedLine> lines;
    qsizetype replacements = 0;
    qsizetype nulBytes = 0;
    qsizetype loneCarriageReturns = 0;
};

// What the scan must give, found the plain way: one search after another over the bytes.
Scanned expectedOf(const QByteArray &bytes, const DecodeTable &table)
{
    Scanned expected;
    for (qsizetype pos = 0; pos < bytes.size();) {
        const qsizetype feed = bytes.indexOf('\n', pos);
        const qsizetype end = feed < 0 ? bytes.size() : feed;
        qsizetype cut = end;
        if (cut > pos && bytes[cut - 1] == '\r')
            --cut;
        ScannedLine line;
        line.start = pos;
        line.length = cut - pos;
        const qsizetype equals = bytes.indexOf('=', pos);
        line.equals = equals >= 0 && equals < cut ? equals - pos : -1;
        line.clean = table.replacementsIn(QByteArrayView(bytes).sliced(pos, end - pos)) == 0;
        expected.lines.append(line);
        pos = feed < 0 ? bytes.size() : feed + 1;
    }
    expected.replacements = table.replacementsIn(bytes);
    expected.nulBytes = bytes.count('\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        expected.loneCarriageReturns
            += bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n');
    }
    return expected;
}

template<typename Scan> Scanned resultOf(const Scan &scan, const QList<ScannedLine> &lines)
{
    Scanned result;
    result.lines = lines;
    result.replacements = scan.replacements();
    result.nulBytes = scan.nulBytes();
    result.loneCarriageReturns = scan.loneCarriageReturns();
    return result;
}

template<typename Scan> Scanned scanned(const QByteArray &bytes, const DecodeTable &table)
{
    Scan scan(bytes, table);
    QList<ScannedLine> lines;
    typename Scan::Line line;
    while (scan.next(&line))
        lines.append({ line.start, line.length, line.equals, line.clean });
    return resultOf(scan, lines);
}

// The same lines as a load takes them, each in turn.
template<typename Scan> Scanned scannedEach(const QByteArray &bytes, const DecodeTable &table)
{
    Scan scan(bytes, table);
    QList<ScannedLine> lines;
    scan.forEachLine([&](const typename Scan::Line &line) {
        lines.append({ line.start, line.length, line.equals, line.clean });
    });
    return resultOf(scan, lines);
}

// Every scan this processor has: the word scan always, so that a run on x86-64 or arm64
// also checks what an armhf handset runs.
struct Path
{
    const char *name;
    Scanned (*scan)(const QByteArray &, const DecodeTable &);
};
const Path paths[] = {
    { "words", scanned<WordLineScan> },
    { "words, each", scannedEach<WordLineScan> },
#if defined(PREFPAD_BLOCK_MASKS)
    { "blocks", scanned<BlockLineScan> },
    { "blocks, each", scannedEach<BlockLineScan> },
#endif
};

// The block scan's blocks, whose edges the cases below cross; 64 bytes on every processor.
constexpr int blockSize = 64;

// The bytes the scan looks for, and where GBK's rules change.
const char special[] = { '\n',   '\r',   '=',    '\0',   ' ',    'S',    '.',    '\x81', '\xc4',
                         '\xe3', '\x80', '\xff', '\x30', '\x40', '\x7f', '\xa0', '\xa1', '\xfe' };

} // namespace

// The file's bytes cut into lines in one pass, checked against searches one after another.
class TestLineScan : public QObject
{
    Q_OBJECT

private slots:
    void blockMasksAreTheBytes();
    void scansAsSearchesDo_data();
    void scansAsSearchesDo();
    void randomBytesScanAsSearchesDo();

private:
    static void compareScan(const QByteArray &bytes);
};

void TestLineScan::compareScan(const QByteArray &bytes)
{
    QVERIFY(gbkTable().widePairsClean());
    QVERIFY(big5Table().cutsAtLowBytes() && !big5Table().widePairsClean());
    for (const DecodeTable *table : { &gbkTable(), &big5Table() }) {
        const Scanned expected = expectedOf(bytes, *table);
        for (const Path &path : paths) {
            const Scanned got = path.scan(bytes, *table);
            const auto where = [&] { return qPrintable(path.name + (": " + bytes.toHex(' '))); };
            QVERIFY2(got.lines.size() == expected.lines.size(), where());
            for (qsizetype i = 0; i < got.lines.size(); ++i) {
                QVERIFY2(got.lines[i].start == expected.lines[i].start, where());
                QVERIFY2(got.lines[i].length == expected.lines[i].length, where());
                QVERIFY2(got.lines[i].equals == expected.lines[i].equals, where());
                QVERIFY2(got.lines[i].clean == expected.lines[i].clean, where());
            }
            QVERIFY2(got.replacements == expected.replacements, where());
            QVERIFY2(got.nulBytes == expected.nulBytes, where());
            QVERIFY2(got.loneCarriageReturns == expected.loneCarriageReturns, where());
        }
    }
}

void TestLineScan::blockMasksAreTheBytes()
{
#if !defined(PREFPAD_BLOCK_MASKS)
    QSKIP("this processor's scan reads words, not blocks");
#else
    static_assert(BlockMasks::size == blockSize);
    QRandomGenerator random(20261220);
    for (int i = 0; i < 2000; ++i) {
        // Every byte value, and runs of those looked for, at every place in the block.
        QByteArray block = i < 4
            ? QByteArray(blockSize, char(i * 64))
            : randomBytes(&random, blockSize, QByteArrayView(special, sizeof special), 3);
        if (i < 4) {
            for (int k = 0; k < blockSize; ++k)
                block[k] = char(block[k] + k);
        }
        BlockMasks expected;
        for (int k = 0; k < blockSize; ++k) {
            const auto c = quint8(block[k]);
            const quint64 bit = quint64(1) << k;
            expected.feeds |= c == '\n' ? bit : 0;
            expected.equals |= c == '=' ? bit : 0;
            expected.high |= c >= 0x80 ? bit : 0;
            expected.wide |= c >= DecodeTable::wideFirst && c <= DecodeTable::wideLast ? bit : 0;
            expected.rare |= c == 0 || c == '\r' ? bit : 0;
        }
        BlockMasks got;
        BlockMasks::classify(block.constData(), &got);
        const QByteArray where = block.toHex(' ');
        QVERIFY2(got.feeds == expected.feeds, where.constData());
        QVERIFY2(got.equals == expected.equals, where.constData());
        QVERIFY2(got.high == expected.high, where.constData());
        QVERIFY2(got.wide == expected.wide, where.constData());
        QVERIFY2(got.rare == expected.rare, where.constData());
    }
#endif
}

void TestLineScan::scansAsSearchesDo_data()
{
    const QByteArray x64(64, 'x');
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
    QTest::newRow("pairs of wide bytes")
        << QByteArray("S.\xa1\xa1\xfe\xfe\xb0\xa1=\xa1\xfe\xd6\xb5 x \xf7\xfe\n");
    QTest::newRow("odd run of wide bytes") << QByteArray("S.\xc4\xe3\xba=x\nS.\xc4\xe3\xbax=y\n");
    QTest::newRow("wide lead, other trail") << QByteArray("S.\xc4\x80=\xc4\xa0\xc4\xff\xc4\x40\n");
    QTest::newRow("other lead, wide trail") << QByteArray("S.\x81\xc4=\xa0\xa1\xc4\n");
    QTest::newRow("long run of wide pairs") << "S.=" + QByteArray("\xc4\xe3").repeated(40) + "\nS."
            + QByteArray("\xc4\xe3").repeated(40) + "\xc4\n";
    QTest::newRow("controls below CR") << QByteArray("S.a\tb=\x0b\x0c\x01\n");
    // Where blocks of 64 bytes meet: the cases below start at every place in a block.
    QTest::newRow("line of 64 bytes") << x64 + "\nS.a=b\n";
    QTest::newRow("line of 65 bytes") << x64 + "=\nS.a=b\n";
    QTest::newRow("line over three blocks")
        << x64 + x64 + "S.a=\xc4\xe3\n" + x64 + x64 + x64 + "=\x81";
    QTest::newRow("equals and a high byte a block past the start")
        << "S." + x64 + x64 + "=\xc4\xe3\n";
    QTest::newRow("CR a block before its LF") << x64.first(63) + "\r\n" + x64 + "\r\n";
    QTest::newRow("CR and LF apart") << x64.first(63) + "\r" + x64 + "\n\n\r";
    QTest::newRow("lead a block before its trail") << x64.first(63) + "\xc4\xe3=\n";
    QTest::newRow("NUL in the last block") << x64 + x64 + QByteArray("a=\0b", 4);
    QTest::newRow("line feeds only") << QByteArray(130, '\n');
}

void TestLineScan::scansAsSearchesDo()
{
    QFETCH(QByteArray, bytes);
    compareScan(bytes);
    // The same bytes after lines of every length up to two blocks: words read past a short
    // line stay inside the bytes, and each byte falls on every place in a block.
    for (int before = 0; before < 2 * blockSize && !QTest::currentTestFailed(); ++before)
        compareScan(QByteArray(before, 'x') + '\n' + bytes);
}

void TestLineScan::randomBytesScanAsSearchesDo()
{
    QRandomGenerator random(20261219);
    for (int i = 0; i < 20000; ++i) {
        // Mostly shorter than a block, some over several.
        compareScan(randomBytes(&random, int(random.bounded(i % 4 ? 120 : 300)),
                                QByteArrayView(special, sizeof special), 3));
        if (QTest::currentTestFailed())
            return;
    }
}

QTEST_GUILESS_MAIN(TestLineScan)
#include "tst_linescan.moc"
