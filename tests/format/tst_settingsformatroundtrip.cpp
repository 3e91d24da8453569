/*
 * Each test feeds GBK bytes to SettingsFormat::parse and checks the loaded program name, rows and
 * counts, then saves them and compares the bytes. What parse reports as lost is checked against an
 * independent reading: personLines and personName split the file as an editor would show it,
 * before and after the save, and the two readings are compared. No state is shared between the
 * tests, so they may run in any order.
 */
#include "formatchecks.h"
#include "settingsformat.h"

#include <QRegularExpression>
#include <QTest>
#include <QTextCodec>

namespace {

// The lines a person reads in a file: ended at every "\n", "\r\n" and lone "\r", after a
// byte-order mark, with NUL bytes unseen.
QStringList personLines(QByteArray bytes)
{
    // The mark has to go before decoding: GBK would read its last byte together with the byte
    // after it as one character, so "[setup]" would lose its "[" and no longer look like a header.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // NUL characters are removed after decoding and before splitting, so UTF-16LE text in the
    // ASCII range reads as plain lines: "S\0.\0a\0" becomes "S.a".
    QString text = gbk()->toUnicode(bytes).remove(QChar(u'\0'));
    // "\r\n" has to come first in the pattern, or a CRLF would split twice and add an empty line.
    // "a\r\r\n" still splits twice, at the lone "\r" and at the "\r\n".
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // A closing line end leaves one empty piece after it, which is no line. One piece is dropped
    // at most, so "a\n\n" keeps its real empty line and an empty file gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The program name such lines give: the text after the first "=" of the line after the last
// header; null without a header.
QString personName(const QStringList &lines)
{
    // Stays null until a header is seen. Callers tell "no header" from "empty name" by this, and a
    // later header overwrites the name from an earlier one.
    QString name;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(u'['))
            continue;
        // The line after a header is taken whatever it holds, even another header: for "[a", "[b",
        // "name=x" the name is first "[b" and then "x".
        const QString next = i + 1 < lines.size() ? lines[i + 1] : QString();
        const qsizetype p = next.indexOf(u'=');
        name = p < 0 ? next : next.mid(p + 1);
        // A header on the last line has no line after it, which would leave the name null and look
        // like no header at all.
        if (name.isNull())
            name = QLatin1String("");
    }
    return name;
}

} // namespace

// A file read and written back: the same bytes, or what a save changes and loses, as a
// person reading the file would see it.
class TestSettingsFormatRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: the one ending in _data fills the table, and its partner then
    // runs once for each row.
    void workedExample();
    void readAndWrite_data();
    void readAndWrite();
    void chineseRoundTrip_data();
    void chineseRoundTrip();
    void carriageReturnWrittenBack();
    void lostLinesAreWhatTheSaveLoses_data();
    void lostLinesAreWhatTheSaveLoses();
    void editedValueIsSaved();
};

void TestSettingsFormatRoundTrip::workedExample()
{
    // The lines cover the reading rules together: "yes" is not "1", so vibrate is off; the second
    // character of "Sound=on" is skipped, leaving the name "und"; the comment, the empty line and
    // the indented line give no row.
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
    // The final "\n" ends the twelfth line and does not begin a thirteenth.
    QCOMPARE(SettingsFormat::splitLines(gbk()->toUnicode(file)).size(), 12);

    const SettingsFormat::Loaded loaded = SettingsFormat::parse(file, gbk());
    QCOMPARE(loaded.programName, QStringLiteral("Demo"));
    // A row reads as letter, name and value. A text line without "=" has its whole self as value,
    // hence "S.noequals" in the last row.
    const QStringList rows { "L|sound|1",
                             "L|vibrate|0",
                             "S|greeting|Hello=World",
                             "P|music|/home/user/music/",
                             "F|ring|/home/user/ring.mp3",
                             "S|und|on",
                             "S|noequals|S.noequals" };
    QCOMPARE(describe(loaded.entries), rows);

    // A save writes its own form: the header becomes "[setup]", the name key "name", letters upper
    // case, the second character a dot and Booleans 0 or 1. Lines that gave no row are gone.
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

    // The saved form has to be stable: reading it again gives the same rows, and a second save the
    // same bytes.
    const SettingsFormat::Loaded reloaded = SettingsFormat::parse(saved, gbk());
    QCOMPARE(reloaded.programName, QStringLiteral("Demo"));
    QCOMPARE(describe(reloaded.entries), rows);
    QCOMPARE(save(reloaded), saved);
}

void TestSettingsFormatRoundTrip::readAndWrite_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("programName"); // "<null>" for a null name
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QByteArray>("saved"); // what follows "[setup]\n"

    const QString null = QStringLiteral("<null>");
    // A null name and an empty one are saved alike, as "name=", so the difference shows in the
    // loaded name and not in the file.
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
    // The name starts at the third character and the value after the first "=", wherever that is.
    // Here it is the second character, so both are "a=b" and overlap.
    QTest::newRow("second character is the first =")
        << QByteArray("S=a=b\n") << null << QStringList { "S|a=b|a=b" }
        << QByteArray("name=\nS.a=b=a=b\n");
    // What is skipped is one decoded character, not one byte: 0xC4 0xE3 is a single GBK character,
    // so the name that follows is ".f".
    QTest::newRow("second character skipped unexamined")
        << QByteArray("Sound=on\nLxy=1\nF\xc4\xe3.f=x\n") << null
        << QStringList { "S|und|on", "L|y|1", "F|.f|x" }
        << QByteArray("name=\nS.und=on\nL.y=1\nF..f=x\n");
    // Without "=" the whole line is the value. For a Boolean that is "L.flag", which is not "1",
    // so it reads as off.
    QTest::newRow("no =") << QByteArray("S.noequals\nL.flag\n") << null
                          << QStringList { "S|noequals|S.noequals", "L|flag|0" }
                          << QByteArray("name=\nS.noequals=S.noequals\nL.flag=0\n");
    // Short lines still give rows, with an empty name. "S" and "S." are their own values for want
    // of "=", while "P=" has one and so an empty value.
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
    // On means exactly "1": a blank on either side, a leading zero or a word all read as off and
    // are saved as 0.
    QTest::newRow("Boolean values")
        << QByteArray("L.a=1\nL.b=1 \nL.c= 1\nL.d=01\nL.e=true\nL.f=0\nL.g=\n") << null
        << QStringList { "L|a|1", "L|b|0", "L|c|0", "L|d|0", "L|e|0", "L|f|0", "L|g|0" }
        << QByteArray("name=\nL.a=1\nL.b=0\nL.c=0\nL.d=0\nL.e=0\nL.f=0\nL.g=0\n");
    // The first character decides, with no trimming, so an indented entry is ignored. "name=y"
    // gives no program name either, since no header comes before it.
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
    // The empty line itself is the name line. The entry after it is an ordinary row and does not
    // become the name.
    QTest::newRow("name line empty") << QByteArray("[h]\n\nS.a=b\n") << QString("")
                                     << QStringList { "S|a|b" } << QByteArray("name=\nS.a=b\n");
    QTest::newRow("header is the last line")
        << QByteArray("S.a=b\n[h]") << QString("") << QStringList { "S|a|b" }
        << QByteArray("name=\nS.a=b\n");
    // The one line gives the program name "b" and two equal rows, and the save writes both rows.
    QTest::newRow("entry line after a header counts twice")
        << QByteArray("[h]\nS.a=b\n") << QStringLiteral("b") << QStringList { "S|a|b", "S|a|b" }
        << QByteArray("name=b\nS.a=b\nS.a=b\n");
    QTest::newRow("Boolean after a header")
        << QByteArray("[h]\nL.x=1\n") << QStringLiteral("1") << QStringList { "L|x|1", "L|x|1" }
        << QByteArray("name=1\nL.x=1\nL.x=1\n");
    // A header needs no closing bracket. "[b" is the name line of "[a" and a header too, so the
    // name comes from the line after it.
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
    // To the load a "\r" ends a line just before "\n" or at the very end of the text. Elsewhere it
    // belongs to the name or value and is written back.
    QTest::newRow("lone CR stays")
        << QByteArray("S.a=b\rc\nS.d\re=f\n") << null << QStringList { "S|a|b\rc", "S|d\re|f" }
        << QByteArray("name=\nS.a=b\rc\nS.d\re=f\n");
    QTest::newRow("CR at the very end dropped")
        << QByteArray("S.a=b\r") << null << QStringList { "S|a|b" } << QByteArray("name=\nS.a=b\n");
    QTest::newRow("last line without line feed")
        << QByteArray("S.a=1\nS.b=2") << null << QStringList { "S|a|1", "S|b|2" }
        << QByteArray("name=\nS.a=1\nS.b=2\n");
    // One "\r" at most belongs to the line end: "b\r\r\n" is the value "b\r" followed by "\r\n".
    // The save ends such a line with "\r\n" to keep that "\r" in the value.
    QTest::newRow("value ends in CR")
        << QByteArray("S.a=b\r\r\nS.c=\r\r\n") << null << QStringList { "S|a|b\r", "S|c|\r" }
        << QByteArray("name=\nS.a=b\r\r\nS.c=\r\r\n");
    QTest::newRow("name line ends in CR")
        << QByteArray("[h]\nname=x\r\r\n") << QStringLiteral("x\r") << QStringList()
        << QByteArray("name=x\r\r\n");
    const QByteArray longName(1 << 20, 'n');
    QTest::newRow("names too long for a compact row")
        << QByteArray("L." + longName + "=1\nS." + longName + "=v\n") << null
        << QStringList { "L|" + longName + "|1", "S|" + longName + "|v" }
        << QByteArray("name=\nL." + longName + "=1\nS." + longName + "=v\n");
    // The lengths are given because a plain literal would be cut at the NUL: 8 bytes in the file,
    // 7 characters in the row, and 6 for "name=\n" plus 8 in the saved text.
    QTest::newRow("NUL inside a value")
        << QByteArray("S.a=b\0c\n", 8) << null << QStringList { QString::fromLatin1("S|a|b\0c", 7) }
        << QByteArray("name=\nS.a=b\0c\n", 14);
}

void TestSettingsFormatRoundTrip::readAndWrite()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, programName);
    QFETCH(QStringList, rows);
    QFETCH(QByteArray, saved);

    const SettingsFormat::Loaded loaded = SettingsFormat::parse(file, gbk());
    // QString compares a null and an empty string as equal, so QCOMPARE alone could not tell them
    // apart and isNull is checked on both branches.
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

void TestSettingsFormatRoundTrip::chineseRoundTrip_data()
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

void TestSettingsFormatRoundTrip::chineseRoundTrip()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, rows);

    const SettingsFormat::Loaded loaded = SettingsFormat::parse(file, gbk());
    QCOMPARE(describe(loaded.entries), rows);
    // The valid files are already in saved form and must come back byte for byte. The bad pair has
    // become U+FFFD, which GBK cannot encode, so for that row the count is checked instead of a
    // save.
    if (loaded.invalidBytes == 0)
        QCOMPARE(save(loaded), file);
    else
        QCOMPARE(loaded.invalidBytes, 1);
}

void TestSettingsFormatRoundTrip::carriageReturnWrittenBack()
{
    // Built by hand, so that "\r" in names and values reaches the encoder without passing through
    // parse. None of the values ends in "\r", so each line ends in a plain "\n".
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
    // An edited value gets the same line end as one that was read: "typed\r" is written as
    // "typed\r\r\n". The expected bytes are made from a copy, since replace changes the array it
    // is called on.
    loaded.entries.setValue(0, u"typed\r");
    QCOMPARE(save(loaded), QByteArray(saved).replace("S.x=1\n", "S.x=typed\r\r\n"));
    QCOMPARE(SettingsFormat::refusalForPicked(u"/a\r", gbk()), SettingsFormat::Refusal::None);
    QCOMPARE(SettingsFormat::refusalForPicked(u"/a\uFFFD", gbk()),
             SettingsFormat::Refusal::Unencodable);
}

void TestSettingsFormatRoundTrip::lostLinesAreWhatTheSaveLoses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("lostLines");
    QTest::addColumn<bool>("nameLineLost");

    // Without "\n" the load sees one line that starts with "[", a header with nothing after it.
    // The name and both entries are therefore missing from the save.
    QTest::newRow("classic Mac file")
        << QByteArray("[setup]\rname=Mac\rS.a=1\rL.b=1\r") << 2 << true;
    // One line to the load, written back whole: a person reads every line again.
    QTest::newRow("classic Mac file without a header")
        << QByteArray("S.a=1\rS.b=2\rl.c=1\r") << 0 << false;
    // The Boolean's value is "1\rS.b=2", not "1", so it is saved as L.a=0. The person misses both
    // L.a=1 and S.b=2.
    QTest::newRow("classic Mac file, a Boolean first")
        << QByteArray("L.a=1\rS.b=2\r") << 2 << false;
    // The mark hides the "[" from the load, so there is no header and "Bom" is not taken as the
    // name. The entry below is unaffected.
    QTest::newRow("byte-order mark before the header")
        << QByteArray("\xEF\xBB\xBF[setup]\nname=Bom\nS.a=1\n") << 0 << true;
    QTest::newRow("byte-order mark before an entry")
        << QByteArray("\xEF\xBB\xBFS.a=1\nS.b=2\n") << 1 << false;
    QTest::newRow("NUL inside a value") << QByteArray("S.a=b\0c\n", 8) << 0 << false;
    QTest::newRow("lone CR inside a value") << QByteArray("S.a=b\rS.c=d\n") << 0 << false;
    QTest::newRow("CR before the line end")
        << QByteArray("[h]\nname=n\r\r\nS.a=b\r\r\n") << 0 << false;
    // The load sees a NUL, not "S", at the start of the second line, so it gives no row, but after
    // the header it still supplies the name. "\x31" is the digit 1 in hex, because "\0" followed
    // by "1" would be read as a single octal escape.
    QTest::newRow("UTF-16LE without a byte-order mark")
        << QByteArray("[\0s\0e\0t\0u\0p\0]\0\n\0S\0.\0a\0=\0\x31\0\n\0", 28) << 1 << false;
    // The load makes one entry of this, with the name "S.c" after the skipped "\r", and saves
    // "S.S.c=d". Neither "S" nor "S.c=d" is found again.
    QTest::newRow("lone CR as the skipped character") << QByteArray("S\rS.c=d\n") << 2 << false;
    QTest::newRow("entry behind a comment") << QByteArray("; note\rS.a=1\nS.b=2\n") << 1 << false;
    // The "\r" and the entry behind it are part of the program name and are written back with it,
    // so a person still finds the line.
    QTest::newRow("entry inside the name line") << QByteArray("[h]\nname=x\rS.a=b\n") << 0 << false;
    QTest::newRow("lower-case entry kept inside a value")
        << QByteArray("S.a=b\rs.c=d\n") << 0 << false;
    // The comment is dropped by the save but not counted, because it gives no entry.
    QTest::newRow("plain file") << QByteArray("[setup]\nname=x\n; c\nS.a=1\n") << 0 << false;
}

// Loaded, saved unchanged, and the lines a person reads compared: each line that gives an
// entry is found again as it was or as a save writes such a line, or it is lost.
void TestSettingsFormatRoundTrip::lostLinesAreWhatTheSaveLoses()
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
        // The line is saved as a file of its own to learn how a save writes it: "l.c=1" becomes
        // "L.c=1", at index 2 after the header and the name line. The entry lines in these rows
        // are ASCII, so toLatin1 gives their GBK bytes.
        const QStringList alone = personLines(save(SettingsFormat::parse(line.toLatin1(), gbk())));
        // The unchanged line is looked for first, since text kept inside a value is not rewritten:
        // "s.c=d" stays in lower case there.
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
    // A null name means the file had no header, so there was no name line to lose.
    QCOMPARE(!name.isNull() && name != personName(personLines(saved)), nameLineLost);
    // The load has to report the same figures by itself, before anything is saved.
    QCOMPARE(loaded.lostLines, qsizetype(lostLines));
    QCOMPARE(loaded.nameLineLost, nameLineLost);
}

void TestSettingsFormatRoundTrip::editedValueIsSaved()
{
    SettingsFormat::Loaded loaded
        = SettingsFormat::parse(gbkBytes(u"[setup]\nname=x\nS.a=1\nP.b=/old/\nL.c=0\n"), gbk());
    // Indexes count entries and not lines of the file, so 1 is P.b and 2 is L.c. The name and the
    // untouched S.a must come through unchanged.
    loaded.entries.setValue(1, QString::fromUtf16(u"/新/"));
    loaded.entries.setOn(2, true);
    QCOMPARE(save(loaded), gbkBytes(u"[setup]\nname=x\nS.a=1\nP.b=/新/\nL.c=1\n"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSettingsFormatRoundTrip)
#include "tst_settingsformatroundtrip.moc"
