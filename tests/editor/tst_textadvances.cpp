#include "decodetable.h"
#include "settinglistview.h"
#include "textadvances.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRandomGenerator>
#include <QTest>
#include <QTextCodec>

#include <cmath>

// Widths summed from a file's bytes against the same texts as the codec decodes them: every
// way through the bytes (ASCII a word at a time, pairs kept under their bytes, slices decoded
// and measured) gives what the decoded text gives, the first time a unit is met and after.
class TestTextAdvances : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void bytesSumAsTheirText_data();
    void bytesSumAsTheirText();
    void manyMixedNamesSumAsTheirText();
    void aNewFontMeasuresAnew();
    void everySimpleUnitSumsInText_data();
    void everySimpleUnitSumsInText();
    void unitsLeftToTheWholeText_data();
    void unitsLeftToTheWholeText();

private:
    // What the text path gives for the bytes, decoded by the codec itself as they are
    // decoded in a file, where a name is followed by "=".
    qint64 widthOfText(TextAdvances &advances, const QByteArray &bytes, int limit) const;

    QTextCodec *gbk = nullptr;
    const DecodeTable *table = nullptr;
    QFont font;
    // The list's own font, at the handset's size: the one whose fallbacks decide.
    QFont listFont;
};

void TestTextAdvances::initTestCase()
{
    gbk = QTextCodec::codecForName("gbk");
    QVERIFY(gbk);
    table = DecodeTable::forCodec(gbk);
    QVERIFY(table && table->cutsAtLowBytes());
    font = QFont(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::PreferNoShaping);
    font.setKerning(false);
    listFont = SettingListView().font();
    QCOMPARE(listFont.styleStrategy() & QFont::PreferNoShaping, QFont::PreferNoShaping);
}

qint64 TestTextAdvances::widthOfText(TextAdvances &advances, const QByteArray &bytes,
                                     int limit) const
{
    QString text = gbk->toUnicode(bytes + '=');
    text.chop(1);
    return advances.width(text, limit, QFontMetricsF(font));
}

void TestTextAdvances::bytesSumAsTheirText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limit");
    const auto inGbk = [this](const QString &text) { return gbk->fromUnicode(text); };
    const int noLimit = 32767;
    QTest::newRow("empty") << QByteArray() << noLimit;
    QTest::newRow("ASCII shorter than a word") << QByteArray("entry_1") << noLimit;
    QTest::newRow("ASCII of whole words and a rest")
        << QByteArray("entry_1234567890_abcdefghij") << noLimit;
    QTest::newRow("an odd ASCII rest") << QByteArray("abcdefghi") << noLimit;
    QTest::newRow("Chinese alone") << inGbk(QStringLiteral("设置项目音量铃声壁纸")) << noLimit;
    QTest::newRow("ASCII and pairs mixed")
        << inGbk(QStringLiteral("ab设置cd音量efghijklmn_1设")) << noLimit;
    QTest::newRow("a word of ASCII after pairs")
        << inGbk(QStringLiteral("设置entry_12345678")) << noLimit;
    QTest::newRow("a lone lead byte at the end") << QByteArray("abc\x81") << noLimit;
    QTest::newRow("a lone lead byte alone") << QByteArray("\x81") << noLimit;
    QTest::newRow("a lead byte with no trail after it") << QByteArray("ab\x81\x7f"
                                                                      "cd")
                                                        << noLimit;
    QTest::newRow("bytes that lead nothing") << QByteArray("x\x80y\xffz") << noLimit;
    QTest::newRow("a control") << QByteArray("a\tb") << noLimit;
    QTest::newRow("units measured as a whole") << inGbk(QStringLiteral("设置…①②")) << noLimit;
    QTest::newRow("ASCII past a block") << QByteArray(300, 'i') + "W" << noLimit;
    QTest::newRow("pairs past a block") << inGbk(QString(200, QChar(0x8BBE))) << noLimit;
    QTest::newRow("past the limit, stopped after a block") << QByteArray(5000, 'W') << noLimit;
    QTest::newRow("one block past a small limit") << QByteArray("entry_1234567890") << 10;
    QTest::newRow("a mark in the last block past a small limit")
        << QByteArray(300, 'i') + "\x81\x7f" << 10;
}

void TestTextAdvances::bytesSumAsTheirText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, limit);
    TextAdvances oracle;
    const qint64 expected = widthOfText(oracle, bytes, limit);
    const QFontMetricsF metrics(font);
    TextAdvances advances;
    // Met first, its units not measured; then measured, its pairs kept; then from the pairs.
    for (int time = 0; time < 3; ++time)
        QCOMPARE(advances.width(QByteArrayView(bytes), *table, limit, metrics), expected);
}

void TestTextAdvances::manyMixedNamesSumAsTheirText()
{
    // Names of pieces that take each way through the bytes, in every order, with one set of
    // advances for all as a list keeps them.
    const QList<QByteArray> pieces = {
        "a",
        "W",
        "_",
        "0",
        "entry_",
        "iiiiiiiii",
        "\t",
        "\x80",
        "\x81\x7f",
        gbk->fromUnicode(QStringLiteral("设")),
        gbk->fromUnicode(QStringLiteral("置音")),
        gbk->fromUnicode(QStringLiteral("…")),
    };
    QRandomGenerator random(20261219);
    const QFontMetricsF metrics(font);
    TextAdvances advances;
    TextAdvances oracle;
    for (int i = 0; i < 5000; ++i) {
        QByteArray name;
        const int count = int(random.bounded(12));
        for (int j = 0; j < count; ++j)
            name += pieces.at(int(random.bounded(qsizetype(pieces.size()))));
        if (random.bounded(8) == 0)
            name += '\x81'; // a lead byte that the "=" after the name leaves alone
        QCOMPARE(advances.width(QByteArrayView(name), *table, 32767, metrics),
                 widthOfText(oracle, name, 32767));
    }
}

void TestTextAdvances::aNewFontMeasuresAnew()
{
    const QByteArray name = gbk->fromUnicode(QStringLiteral("ab设置cd_12345678"));
    TextAdvances advances;
    for (int time = 0; time < 3; ++time)
        advances.width(QByteArrayView(name), *table, 32767, QFontMetricsF(font));
    advances.clear();
    font.setPixelSize(24);
    TextAdvances oracle;
    QCOMPARE(advances.width(QByteArrayView(name), *table, 32767, QFontMetricsF(font)),
             widthOfText(oracle, name, 32767));
    font.setPixelSize(12);
}

void TestTextAdvances::everySimpleUnitSumsInText_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");
    // The default family, whose fallbacks differ by script, and the window suites' font.
    QTest::newRow("the list's font") << QString() << 12;
    QTest::newRow("DejaVu Sans") << QStringLiteral("DejaVu Sans") << 12;
}

// Each unit said to be simple, beside its neighbours, beside Latin, Greek, Cyrillic,
// Chinese and their punctuation, and in runs of other simple units, sums to what Qt lays
// out for the whole text.
void TestTextAdvances::everySimpleUnitSumsInText()
{
    QFETCH(QString, family);
    QFETCH(int, pixels);
    QFont sized = listFont;
    if (!family.isEmpty())
        sized.setFamily(family);
    sized.setPixelSize(pixels);
    const QFontMetricsF metrics(sized);
    QList<char16_t> simple;
    for (int unit = 0; unit < 0x10000; ++unit) {
        if (TextAdvances::isSimple(char16_t(unit)))
            simple.append(char16_t(unit));
    }
    QRandomGenerator random(20261219);
    // One of each kind of neighbour, and others at random.
    QString beside = QStringLiteral("a1! 设。（Жω“…※℃←≤①─■★");
    for (int i = 0; i < 16; ++i)
        beside += QChar(simple.at(random.bounded(simple.size())));
    TextAdvances advances;
    QStringList wrong;
    const auto check = [&](const QString &text) {
        const qint64 whole
            = std::llround(metrics.horizontalAdvance(text) * TextAdvances::unitsPerPixel);
        if (advances.width(text, 32767, metrics) != whole && wrong.size() < 20)
            wrong += text;
    };
    for (const char16_t unit : simple) {
        const QChar c(unit);
        if (TextAdvances::isSimple(unit + 1))
            check(QString(c) + QChar(unit + 1));
        for (const QChar other : beside) {
            check(QString(other) + c);
            check(QString(c) + other);
        }
        QString run;
        for (int i = 0; i < 8; ++i)
            run += i % 2 ? c : QChar(simple.at(random.bounded(simple.size())));
        check(run);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(" | "))));
}

void TestTextAdvances::unitsLeftToTheWholeText_data()
{
    QTest::addColumn<QString>("text");
    // Punctuation beside these takes a CJK font first, not the one it is measured in alone.
    QTest::newRow("Katakana") << QStringLiteral("テスト(1)");
    QTest::newRow("Hiragana") << QStringLiteral("あ!");
    QTest::newRow("halfwidth Katakana") << QStringLiteral("ｱ!");
    QTest::newRow("Bopomofo") << QStringLiteral("ㄅ“");
    QTest::newRow("a Bopomofo tone mark") << QStringLiteral("a\u02EA");
    QTest::newRow("Hangul") << QStringLiteral("가1");
    QTest::newRow("a combining mark") << QStringLiteral("e\u0301");
    QTest::newRow("a spacing mark") << QStringLiteral("\u3000\u302E");
    QTest::newRow("a zero-width space") << QStringLiteral("a\u200Bb");
    QTest::newRow("a line separator") << QStringLiteral("a\u2028b");
    QTest::newRow("a bidi override") << QStringLiteral("a\u202Eb");
    QTest::newRow("a word joiner") << QStringLiteral("a\u2060b");
    QTest::newRow("a variation selector") << QStringLiteral("★\uFE0F");
    QTest::newRow("a user-defined GBK unit") << QStringLiteral("a\uE000");
    QTest::newRow("a lone surrogate") << QStringLiteral("a") + QChar(0xD800);
    QTest::newRow("an unassigned unit") << QStringLiteral("\u218C");
    QTest::newRow("an object replacement") << QStringLiteral("a\uFFFC");
    QTest::newRow("a C1 control") << QStringLiteral("a\u0085");
}

void TestTextAdvances::unitsLeftToTheWholeText()
{
    QFETCH(QString, text);
    TextAdvances advances;
    QCOMPARE(advances.width(text, 32767, QFontMetricsF(listFont)), TextAdvances::notSimple);
}

QTEST_MAIN(TestTextAdvances)

#include "tst_textadvances.moc"
