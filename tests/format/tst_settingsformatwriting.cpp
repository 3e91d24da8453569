/*
 * Builds or parses setting entries, encodes them in GBK and compares the outcome with a fixed
 * refusal, fixed bytes or a reference encoding. Hand-made rows and parsed files both end up as
 * SettingEntries, which then go through the shared helpers to the writer. A refusal names its
 * reason and row, while a replacement character only raises a flag. Edited files are judged
 * against encodedWhole(), which rebuilds the text from the entries alone, so bytes reused from the
 * file must match it exactly. The last test takes the codec itself as the judge of what can be
 * encoded.
 */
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
    // Qt Test pairs a slot with its table by the _data suffix and runs the slot once for each
    // table row, so the two must be renamed together.
    void refusals_data();
    void refusals();
    void refusalForText_data();
    void refusalForText();
    void replacementCharacterFlaggedNotRefused();
    void writtenInPieces();
    void editsSavedAsAWholeEncodeWrites_data();
    void editsSavedAsAWholeEncodeWrites();
    void everyCharacterEncodesAsTheCodecDoes();
};

void TestSettingsFormatWriting::refusals_data()
{
    QTest::addColumn<QString>("programName");
    QTest::addColumn<QStringList>("rows"); // "S|name|value" as in describe()
    QTest::addColumn<int>("refusal");
    // Index into rows counted from 0, or -1 when the program name is what was refused.
    QTest::addColumn<int>("refusedRow");

    const int lineFeed = int(SettingsFormat::Refusal::LineFeed);
    const int unencodable = int(SettingsFormat::Refusal::Unencodable);
    // Nothing in these rows is refusable, so in the cases that use them the refusal can come only
    // from the program name.
    const QStringList plain { "S|a|b", "L|c|1" };

    QTest::newRow("line feed in the program name") << "a\nb" << plain << lineFeed << -1;
    QTest::newRow("line feed in a name")
        << "p" << QStringList { "S|a|b", "S|x\ny|v" } << lineFeed << 1;
    // Splits into "L", "x\n" and "0". The two good rows before it show that Boolean and other
    // entries share one row count, which makes this row 2.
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
    // Row 1 is unencodable and row 2 has a line feed. The expected answer is row 1 with its own
    // reason, so row order decides and not the kind of refusal.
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
    // The bar is the separator, so no name or value in the table may contain one. "S|x\ny|v" gives
    // "S", "x\ny" and "v"; a letter other than L, S or P makes a File entry.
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
    // Good rows ahead of the refused one must not leave partial output behind.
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
    // Only a line feed is refused as a line break. A carriage return stays allowed, inside the
    // text and at its end.
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << none;
    QTest::newRow("carriage return at the end") << QStringLiteral("ab\r") << none;
    // Accepted here although it cannot be written back as itself;
    // replacementCharacterFlaggedNotRefused() shows that it becomes "?" and is reported by a flag.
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
    // 0x81 opens a two-byte character but 0x30 cannot finish one. The decoder turns 0x81 into
    // U+FFFD and keeps 0x30 as the digit 0, so the value has four characters: x, U+FFFD, 0, y.
    const SettingsFormat::Loaded loaded = SettingsFormat::parse("S.a=x\x81\x30y\n", gbk());
    QCOMPARE(loaded.entries.value(0), QString::fromUtf16(u"x\uFFFD0y"));
    const SettingsFormat::Encoded encoded = encodeBothWays(loaded.programName, loaded.entries);
    QCOMPARE(encoded.refusal, SettingsFormat::Refusal::None);
    QVERIFY(encoded.replacesInvalidBytes);
    // U+FFFD has become "?" while the 0 after it survives. The header and the empty name line are
    // written although the input had neither.
    QCOMPARE(encoded.bytes, QByteArray("[setup]\nname=\nS.a=x?0y\n"));

    // With no entries and an empty program name the two header lines are still written, and the
    // flag stays off.
    const SettingsFormat::Encoded clean = encodeBothWays(QString(), SettingEntries());
    QVERIFY(!clean.replacesInvalidBytes);
    QCOMPARE(clean.bytes, QByteArray("[setup]\nname=\n"));
}

// A file of several pieces, with a value longer than a piece and an edited row among rows
// still as read: the pieces make the encoded bytes, and the check looks at the edited row.
void TestSettingsFormatWriting::writtenInPieces()
{
    // Each U+4E2D takes two bytes in GBK, so this value alone is 6,000,000 bytes, well over the
    // piece limit checked below.
    QString text
        = QStringLiteral("[setup]\nname=x\nS.long=") + QString(3000000, QChar(0x4E2D)) + u'\n';
    for (int row = 0; row < 50000; ++row)
        text += QStringLiteral("S.\u540D%1=\u503C %1\n").arg(row);
    SettingsFormat::Loaded loaded = SettingsFormat::parse(gbk()->fromUnicode(text), gbk());
    QCOMPARE(loaded.entries.count(), 50001);
    QVERIFY(loaded.entries.isAsRead(7));
    // Row 0 is the long value, so row 7 is the line the loop made with number 6. Setting a value
    // must end the row's as-read state, or the save could reuse its old bytes.
    loaded.entries.setValue(7, u"changed");
    QVERIFY(!loaded.entries.isAsRead(7));

    int pieces = 0;
    qsizetype largest = 0;
    QByteArray written;
    // The pieces are joined in the order they arrive, so a lost, repeated or misplaced piece shows
    // up when the whole is compared.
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
    // The literal is split after \xFB because a hex escape takes every hex digit that follows and
    // would swallow the 6.
    QVERIFY(written.contains("S.\xC3\xFB"
                             "6=changed\n"));
    // Every other line is the file's own bytes, in the file's order.
    QByteArray expected = gbk()->fromUnicode(text);
    // The pattern runs from "S." to the line feed, so it fits one line only: number 16 has a 1
    // where this needs the 6.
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
    // The callback accepts everything, so the false result comes from the refused row and not from
    // the receiver.
    QVERIFY(!SettingsFormat::encodeTo(loaded.programName, loaded.entries, gbk(),
                                      [](const char *, qsizetype) { return true; }));
}

namespace {
// The bytes a save of the entries must give, made the plain way: every row's text encoded
// whole, with no piece of the file's bytes kept.
QByteArray encodedWhole(const QString &programName, const SettingEntries &entries)
{
    // A text ending in a carriage return gets CR LF. With a bare line feed, "a\r" would give the
    // bytes "a\r\n", which cannot be told from "a" on a CRLF line; this way it gives "a\r\r\n".
    const auto lineEnd = [](const QString &text) {
        return text.endsWith(u'\r') ? QStringLiteral("\r\n") : QStringLiteral("\n");
    };
    QString text = QStringLiteral("[setup]\nname=") + programName + lineEnd(programName);
    for (int row = 0; row < entries.count(); ++row) {
        if (entries.isBooleanEntry(row)) {
            // A Boolean line ends in a digit, so it needs no lineEnd().
            text += QStringLiteral("L.") + entries.name(row)
                + (entries.isOn(row) ? QStringLiteral("=1\n") : QStringLiteral("=0\n"));
            continue;
        }
        const char *prefix = entries.kind(row) == SettingItem::Text ? "S."
            : entries.kind(row) == SettingItem::Path                ? "P."
                                                                    : "F.";
        text += QLatin1String(prefix) + entries.name(row) + u'=' + entries.value(row)
            + lineEnd(entries.value(row));
    }
    // One call encodes the whole text, so no piece boundary can affect the reference. U+FFFD comes
    // out as "?", as it must in a save.
    return gbk()->fromUnicode(text);
}

// A file of rows counting from 0: every fifth a Boolean entry, the rest of each kind, some
// names Chinese.
QByteArray numberedRows(int count, const char *lineEnd = "\n")
{
    QString text = QStringLiteral("[setup]\nname=n\n");
    for (int row = 0; row < count; ++row) {
        // Names are Chinese where the row divides by 3, so two-byte and plain ASCII names are
        // mixed throughout the file.
        const QString name
            = (row % 3 ? QStringLiteral("e") : QStringLiteral("\u540D")) + QString::number(row);
        // Row 5 gives "L.e5=1", row 10 "L.e10=0", row 1 "P.e1=v1" and row 3 an S line with a
        // Chinese name and the value v3. Tests that toggle a row of this file rely on Boolean
        // entries standing at multiples of 5.
        text += row % 5 == 0
            ? QStringLiteral("L.%1=%2").arg(name).arg(row % 2)
            : QStringLiteral("%1.%2=v%3").arg(QChar("SPF"[row % 3])).arg(name).arg(row);
        text += QLatin1String(lineEnd);
    }
    return gbk()->fromUnicode(text);
}
} // namespace

void TestSettingsFormatWriting::editsSavedAsAWholeEncodeWrites_data()
{
    // Edits, one a word: "vN=TEXT" sets row N's value, "tN" toggles it, "oN" sets its value
    // back to the one it was read with.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("edits");

    const QByteArray rows = numberedRows(300);
    QTest::newRow("nothing changed") << rows << QStringList();
    QTest::newRow("first row") << rows << QStringList { "t0" };
    QTest::newRow("last row") << rows << QStringList { "v299=last" };
    QTest::newRow("middle row") << rows << QStringList { "v150=\u4E2D\u95F4" };
    QTest::newRow("second and second to last") << rows << QStringList { "v1=a", "v298=b" };
    QTest::newRow("value set back") << rows << QStringList { "v151=other", "o151" };
    QTest::newRow("value set to its own") << rows << QStringList { "o152" };
    QTest::newRow("toggled twice") << rows << QStringList { "t5", "t5" };
    // Both rows end as they began, but the saves in between see one or both of them changed.
    QTest::newRow("toggled twice around an edit")
        << rows << QStringList { "t10", "v11=x", "t10", "o11" };
    QTest::newRow("neighbours") << rows << QStringList { "v20=a", "t25", "v21=b", "v22=c", "t25" };
    QStringList scattered;
    // Boolean rows are toggled and the others get new text: row 3 gives "v3=s3", row 10 gives
    // "t10". The gaps of six untouched rows make kept and rewritten stretches alternate.
    for (int row = 3; row < 300; row += 7)
        scattered << (row % 5 == 0 ? QStringLiteral("t%1").arg(row)
                                   : QStringLiteral("v%1=s%1").arg(row));
    QTest::newRow("many scattered") << rows << scattered;
    QTest::newRow("a value that ends with a carriage return")
        << rows << QStringList { "v30=a\r", "v31=b" };
    QTest::newRow("CRLF lines") << numberedRows(40, "\r\n") << QStringList { "t5", "v6=x" };
    QTest::newRow("CR CRLF lines") << numberedRows(40, "\r\r\n") << QStringList { "v7=x", "t10" };
    // The two toggles restore the entry, yet the saved bytes differ from the file: the reference
    // ends the last line with a line feed that the file lacks.
    QTest::newRow("no final line feed")
        << QByteArray("[setup]\nname=n\nS.a=1\nL.b=1\nS.c=3") << QStringList { "t1", "t1" };
    QTest::newRow("no final line feed, last row edited")
        << QByteArray("S.a=1\nS.b=2\nL.c=0") << QStringList { "t2" };
    // The file stops on the first half of a two-byte character. The edit is in the other row, so
    // the damaged one is saved without having been touched.
    QTest::newRow("a lead byte cut off at the end")
        << QByteArray("S.a=1\nS.b=2\x81") << QStringList { "v0=x" };
    // The invalid row is never edited, but copying its bytes would be wrong: the reference has
    // "x?0y" where the file has 0x81 0x30.
    QTest::newRow("invalid bytes among kept rows")
        << QByteArray("S.a=1\nS.b=x\x81\x30y\nS.c=3\nL.d=1\n") << QStringList { "t3", "t3" };
    QTest::newRow("invalid bytes, the row after edited")
        << QByteArray("S.a=1\nS.b=x\x81\x30y\nS.c=3\n") << QStringList { "v2=z" };
    // The replacement flag has to follow the current text: on at first, off after "v1=ok", and on
    // again once "o1" restores the value holding U+FFFD.
    QTest::newRow("invalid bytes set to valid text")
        << QByteArray("S.a=1\nS.b=x\x81\x30y\nS.c=3\n") << QStringList { "v1=ok", "o1" };
    QTest::newRow("lines a save rewrites among kept ones")
        << QByteArray("s.a=1\nS.b=2\nLxc=1\nL.d=yes\nS.e\n; comment\n\nS.f=6\n  S.g=7\nP.h=8\n")
        << QStringList { "t3", "t3", "v1=two" };
    QTest::newRow("an entry line after a header")
        << QByteArray("[h]\nS.a=b\nS.c=d\n[i]\nname=x\nL.e=1\n") << QStringList { "v1=z", "t3" };
}

// Whatever was edited, and however often saved, the bytes are those of a plain whole encode:
// pieces of the file's bytes stand only where they give the same.
void TestSettingsFormatWriting::editsSavedAsAWholeEncodeWrites()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, edits);
    SettingsFormat::Loaded loaded = SettingsFormat::parse(file, gbk());
    // A second parse keeps the original values, which "o" edits need after the first copy has been
    // changed.
    const SettingsFormat::Loaded asRead = SettingsFormat::parse(file, gbk());
    // A reference and not a copy, so the edits reach the object handed to save().
    SettingEntries &entries = loaded.entries;
    // The unedited file is checked first; for the case with no edits this is the only comparison
    // made.
    QCOMPARE(save(loaded), encodedWhole(loaded.programName, entries));
    for (const QString &edit : edits) {
        // Takes the digits between the letter and "=", or up to the end if there is none: "v150=x"
        // has "=" at 5 - 1 = 4, so mid(1, 3) gives 150, while "t5" uses length -1 and gives 5.
        const int row = edit.mid(1, edit.indexOf(u'=') < 0 ? -1 : edit.indexOf(u'=') - 1).toInt();
        QVERIFY(row < entries.count());
        if (edit.startsWith(u't'))
            entries.setOn(row, !entries.isOn(row));
        else if (edit.startsWith(u'o'))
            entries.setValue(row, asRead.entries.value(row));
        else
            entries.setValue(row, QStringView(edit).mid(edit.indexOf(u'=') + 1));
        // Saved after every edit, twice: a save changes nothing the next one uses.
        const QByteArray expected = encodedWhole(loaded.programName, entries);
        QCOMPARE(save(loaded), expected);
        QCOMPARE(save(loaded), expected);
        // The save asks about "?" exactly while a text it writes holds a replacement character.
        bool replaces = false;
        // Names and values of all rows are searched, edited or not, because a kept row with U+FFFD
        // also has to raise the flag.
        for (int r = 0; r < entries.count(); ++r)
            replaces = replaces || entries.name(r).contains(QChar::ReplacementCharacter)
                || entries.value(r).contains(QChar::ReplacementCharacter);
        QCOMPARE(SettingsFormat::check(loaded.programName, entries, gbk()).replacesInvalidBytes,
                 replaces);
    }
}

// The writer's bytes are the codec's own for every character, in any order,
// and every character the codec cannot encode (or silently skips) is refused.
void TestSettingsFormatWriting::everyCharacterEncodesAsTheCodecDoes()
{
    QString encodable;
    QList<QChar> unencodable;
    // The counter is wider than 16 bits so that it can reach 0x10000 and end the loop; a char16_t
    // would wrap to 0.
    for (char32_t u = 0; u < 0x10000; ++u) {
        // These have outcomes of their own, tested above: surrogates and line feeds are refused
        // whatever the codec says, and U+FFFD is flagged.
        if (QChar::isSurrogate(u) || u == u'\n' || u == 0xFFFD)
            continue;
        const QChar c { char16_t(u) };
        if (gbk()->canEncode(c))
            encodable.append(c);
        else
            unencodable.append(c);
    }
    // Guards against a codec that answers the same for everything, which would leave one of the
    // loops below with nothing to test.
    QVERIFY(encodable.size() > 20000);
    QVERIFY(!unencodable.isEmpty());

    // The fixed seed makes a failing order come back on the next run.
    QRandomGenerator random(1218);
    for (int round = 0; round < 4; ++round) {
        std::shuffle(encodable.begin(), encodable.end(), std::mt19937(random.generate()));
        SettingEntries entries;
        // mid() shortens the last row to what is left: 50000 characters would make rows of 40000
        // and 10000.
        for (qsizetype at = 0; at < encodable.size(); at += 40000)
            entries.appendSetting(SettingItem::Text, u"v", QStringView(encodable).mid(at, 40000));
        const SettingsFormat::Encoded encoded = encodeBothWays(QString(), entries);
        QCOMPARE(encoded.refusal, SettingsFormat::Refusal::None);
        QString expected = QStringLiteral("[setup]\nname=\n");
        for (int row = 0; row < entries.count(); ++row)
            expected += QStringLiteral("S.v=") + entries.value(row) + u'\n';
        // The codec encodes the complete text at once, so the writer's bytes may not depend on
        // which characters are neighbours or where it splits them.
        QCOMPARE(encoded.bytes, gbk()->fromUnicode(expected));
    }

    // One save for each character, since a refusal reports only the first bad row and would hide
    // the rest.
    for (const QChar c : unencodable) {
        SettingEntries entries;
        entries.appendSetting(SettingItem::Text, u"fine", u"abc");
        // The bad character follows a good one in the second row, so finding it takes a look past
        // the start of both the entries and the value.
        entries.appendSetting(SettingItem::Text, u"bad", QString(QStringLiteral("x")) + c);
        const SettingsFormat::Encoded encoded = encodeBothWays(QString(), entries);
        QCOMPARE(encoded.refusal, SettingsFormat::Refusal::Unencodable);
        QCOMPARE(encoded.refusedRow, 1);
    }
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestSettingsFormatWriting)
#include "tst_settingsformatwriting.moc"
