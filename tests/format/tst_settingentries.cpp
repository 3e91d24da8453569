/*
 * Checks a container of setting rows whose names and values are spans, either of a text pool or,
 * when it is built with a decode table, of a file's bytes. The tests add rows by text or by
 * offset, change them through setValue() and setOn(), and read back the texts, the flags and the
 * pool's size, since a change must neither disturb other rows nor let replaced text pile up. The
 * later tests check at which rows a save must start a new piece, and the arithmetic that limits
 * the pool. Each test builds its own entries, so none depends on another having run.
 */
#include "settingentries.h"
#include "settingsformat.h"

#include <QTest>
#include <QTextCodec>

#include <limits>

// Qt Test runs the private slots in this order; one ending in _data is not a test but fills the
// table for the slot of the same name.
class TestSettingEntries : public QObject
{
    Q_OBJECT

private slots:
    void appendedRows();
    void spansIntoThePool();
    void spansIntoTheBytes_data();
    void spansIntoTheBytes();
    void replacedValuesOfBytesAreReclaimed();
    void setValueRepointsOnlyItsRow();
    void setValueFromItsOwnPool_data();
    void setValueFromItsOwnPool();
    void replacedValuesAreReclaimed();
    void booleanEntryKeepsEmptyValue();
    void copiesAreIndependent();
    void piecesStartOnlyWhereASaveMustLook_data();
    void piecesStartOnlyWhereASaveMustLook();
    void poolLimit_data();
    void poolLimit();
    void poolLimitFitsThisTarget();
};

void TestSettingEntries::appendedRows()
{
    SettingEntries entries;
    entries.appendBoolean(u"sound", true);
    entries.appendSetting(SettingItem::Path, u"music", u"/home/");
    entries.appendSetting(SettingItem::File, u"", u"");
    // An empty Boolean entry next to an empty setting: the two have the same texts, so the row
    // itself must remember which it is.
    entries.appendBoolean(u"", false);

    QCOMPARE(entries.count(), 4);
    QVERIFY(entries.isBooleanEntry(0));
    QCOMPARE(entries.name(0), u"sound");
    QVERIFY(entries.isOn(0));
    QVERIFY(!entries.isBooleanEntry(1));
    QCOMPARE(entries.kind(1), SettingItem::Path);
    QCOMPARE(entries.name(1), u"music");
    QCOMPARE(entries.value(1), u"/home/");
    // An empty name and value make an ordinary row that keeps its kind.
    QVERIFY(!entries.isBooleanEntry(2));
    QCOMPARE(entries.kind(2), SettingItem::File);
    QVERIFY(entries.name(2).isEmpty() && entries.value(2).isEmpty());
    QVERIFY(entries.isBooleanEntry(3));
    QVERIFY(!entries.isOn(3));
}

void TestSettingEntries::spansIntoThePool()
{
    // Offsets count from the start of the whole text: the first line takes 0 to 5, so "bc" stands
    // at 8 and "de" at 11.
    SettingEntries entries(QStringLiteral("L.a=1\nS.bc=de\n"));
    entries.appendBooleanSpan(2, 1, true);
    entries.appendSettingSpan(SettingItem::Text, 8, 2, 11, 2);
    QCOMPARE(entries.name(0), u"a");
    QVERIFY(entries.value(0).isEmpty());
    QCOMPARE(entries.name(1), u"bc");
    QCOMPARE(entries.value(1), u"de");
    QCOMPARE(entries.textPool().size(), 14); // spans add nothing to the pool
}

namespace {
const DecodeTable *gbkTable()
{
    return DecodeTable::forCodec(QTextCodec::codecForName("gbk"));
}
} // namespace

void TestSettingEntries::spansIntoTheBytes_data()
{
    // Starts and lengths count bytes of the file, not characters: in "GBK name and value" the name
    // is one character but two bytes long. For a Boolean row the two value offsets go unused,
    // because appendBooleanSpan() takes just the name.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("boolean");
    QTest::addColumn<int>("nameStart");
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<int>("valueStart");
    QTest::addColumn<int>("valueLength");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("savesItsBytes");

    const QString zhong = QString::fromUtf16(u"\u4E2D"); // GBK D6 D0
    QTest::newRow("value after the name")
        << QByteArray("S.ab=cd") << false << 2 << 2 << 5 << 2 << "ab"
        << "cd" << true;
    // Name and value may overlap: here both are bytes 2 and 3, and in the next row the value
    // starts before the name and contains it.
    QTest::newRow("value at the name") << QByteArray("S=ab") << false << 2 << 2 << 2 << 2 << "ab"
                                       << "ab" << true;
    QTest::newRow("value the whole line") << QByteArray("S.ab") << false << 2 << 2 << 0 << 4 << "ab"
                                          << "S.ab" << true;
    // The literal is split because a hex escape takes in all hex digits after it, and "ab" would
    // be read as part of \xD0.
    QTest::newRow("second character of two bytes")
        << QByteArray("S\xD6\xD0"
                      "ab")
        << false << 3 << 2 << 0 << 5 << "ab" << QString(u'S' + zhong + QStringLiteral("ab"))
        << true;
    // The value starts at 2, which is the file's size: an empty span at the very end must be
    // accepted.
    QTest::newRow("empty name, value past it")
        << QByteArray("S=") << false << 0 << 0 << 2 << 0 << ""
        << "" << true;
    QTest::newRow("GBK name and value")
        << QByteArray("S.\xD6\xD0=\xD6\xD0"
                      "!")
        << false << 2 << 2 << 5 << 3 << zhong << QString(zhong + u'!') << true;
    // The name's span ends on a lead byte without its trail, so it reads as U+FFFD and the row may
    // not claim to save its own bytes.
    QTest::newRow("lead byte ending the name")
        << QByteArray("S.a\x81"
                      "=b")
        << false << 2 << 2 << 5 << 1 << QString::fromUtf16(u"a\uFFFD") << "b" << false;
    QTest::newRow("bad pair in the value")
        << QByteArray("S.a=\x81"
                      " ")
        << false << 2 << 1 << 4 << 2 << "a" << QString::fromUtf16(u"\uFFFD ") << false;
    // The bad byte belongs to no text of a Boolean entry, so it counts neither as a replacement
    // nor against saving the row's bytes.
    QTest::newRow("Boolean with a bad value")
        << QByteArray("L.a=\x81") << true << 2 << 1 << 4 << 1 << "a"
        << "" << true;
    // The name is 1048576 bytes long, so the value starts at 2 + 1048576 + 1 = 1048579, past "S.",
    // the name and "=".
    const QByteArray longName(1 << 20, 'n');
    QTest::newRow("name too long for a compact row")
        << QByteArray("S." + longName + "=v") << false << 2 << int(longName.size())
        << 3 + int(longName.size()) << 1 << QString::fromLatin1(longName) << "v" << true;
}

void TestSettingEntries::spansIntoTheBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, boolean);
    QFETCH(int, nameStart);
    QFETCH(int, nameLength);
    QFETCH(int, valueStart);
    QFETCH(int, valueLength);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, savesItsBytes);

    SettingEntries entries(file, gbkTable());
    // Two rows over the same spans: row 1 is checked and changed, and row 0 shows at the end that
    // the change stayed in its row.
    for (int copy = 0; copy < 2; ++copy) {
        if (boolean)
            entries.appendBooleanSpan(nameStart, nameLength, true);
        else
            entries.appendSettingSpan(SettingItem::Path, nameStart, nameLength, valueStart,
                                      valueLength);
    }
    QCOMPARE(entries.name(1), name);
    QCOMPARE(entries.value(1), value);
    // The limit counts characters of the decoded name, so a GBK name cut to 1 must give the whole
    // two-byte character.
    QCOMPARE(entries.name(1, 1), name.left(1));
    QVERIFY(entries.isAsRead(1));
    QCOMPARE(entries.savesItsBytes(1), savesItsBytes);
    QCOMPARE(entries.holdsReplacement(1), !savesItsBytes);
    QVERIFY(entries.textPool().isEmpty()); // spans add nothing to the pool
    // A Boolean entry's value stays empty whatever setValue() is given, so the rest applies to
    // settings.
    if (boolean)
        return;
    // A value set since: the name stays in the bytes, the value goes to the pool.
    entries.setValue(1, u"set");
    QCOMPARE(entries.name(1), name);
    QCOMPARE(entries.value(1), u"set");
    QCOMPARE(entries.kind(1), SettingItem::Path);
    QVERIFY(!entries.isAsRead(1) && !entries.savesItsBytes(1));
    // The new value holds no replacement, so the name alone decides now: "bad pair in the value"
    // turns false here, while "lead byte ending the name" stays true.
    QCOMPARE(entries.holdsReplacement(1), name.contains(QChar::ReplacementCharacter));
    QCOMPARE(entries.value(0), value);
    QVERIFY(entries.isAsRead(0));
}

void TestSettingEntries::replacedValuesOfBytesAreReclaimed()
{
    const QByteArray file = "L.on=1\nS.long=" + QByteArray(10000, 'v');
    SettingEntries entries(file, gbkTable());
    // The first line takes bytes 0 to 6, so "long" starts at 9 and its value at 14.
    entries.appendBooleanSpan(2, 2, true);
    entries.appendSettingSpan(SettingItem::Text, 9, 4, 14, 10000);
    // Even rounds set a fresh text, odd ones the value the row already has. The names stay in the
    // bytes, so the pool has room for two values at the most: the old one and the new.
    for (int i = 0; i < 100; ++i) {
        entries.setValue(1, i % 2 ? entries.value(1) : QString(10000, u'v'));
        QVERIFY2(entries.textPool().size() <= 2 * 10000,
                 qPrintable(QString::number(entries.textPool().size())));
    }
    // Each value set took the place of the one before it, the pool's last text.
    QCOMPARE(entries.textPool().size(), 10000);
    // Not when the new value is a view of the old one.
    entries.setValue(1, QStringView(entries.textPool()).left(5000));
    // From here the texts are checked and not the pool's size, as the old text has to last until
    // the new value has been copied out of it.
    QCOMPARE(entries.value(1), QString(5000, u'v'));
    QCOMPARE(entries.name(0), u"on");
    QVERIFY(entries.isOn(0));
    QCOMPARE(entries.name(1), u"long");
    entries.setValue(1, QString(10000, u'v'));
    QCOMPARE(entries.value(1), QString(10000, u'v'));
}

void TestSettingEntries::setValueRepointsOnlyItsRow()
{
    // Two rows with the same name are independent.
    SettingEntries entries(QStringLiteral("S.a=x"));
    // Both rows point at the same characters, so a setValue() that wrote over them in place would
    // change the other row too.
    entries.appendSettingSpan(SettingItem::Text, 2, 1, 4, 1);
    entries.appendSettingSpan(SettingItem::Text, 2, 1, 4, 1);
    entries.setValue(1, u"changed");
    QCOMPARE(entries.value(0), u"x");
    QCOMPARE(entries.value(1), u"changed");
    QCOMPARE(entries.name(1), u"a");
    QCOMPARE(entries.kind(1), SettingItem::Text);

    // Leaves a long trail of replaced short texts; row 1's text must outlast any reclaiming this
    // brings about.
    for (int i = 0; i < 1000; ++i)
        entries.setValue(0, QString::number(i));
    QCOMPARE(entries.value(0), u"999");
    QCOMPARE(entries.value(1), u"changed");
    entries.setValue(1, u"");
    QVERIFY(entries.value(1).isEmpty());
}

void TestSettingEntries::setValueFromItsOwnPool_data()
{
    QTest::addColumn<int>("poolSize");
    // A pool with room to spare and one that must grow while the value is read from it.
    QTest::newRow("small") << 8;
    QTest::newRow("large") << (1 << 20);
}

void TestSettingEntries::setValueFromItsOwnPool()
{
    QFETCH(int, poolSize);
    SettingEntries entries(QString(poolSize, u'v'));
    entries.appendSettingSpan(SettingItem::Text, 0, 1, 0, poolSize);
    // The row's name and value both come from the pool they are added to, so adding the first must
    // not spoil the second.
    entries.appendSetting(SettingItem::Text, entries.value(0), entries.value(0));
    QCOMPARE(entries.value(1), QString(poolSize, u'v'));
    // The value now comes from another row's text, and that row's name, checked last, must survive
    // whatever the pool does to take it.
    entries.setValue(0, entries.value(1));
    QCOMPARE(entries.value(0), QString(poolSize, u'v'));
    QCOMPARE(entries.name(1), QString(poolSize, u'v'));
}

void TestSettingEntries::replacedValuesAreReclaimed()
{
    // A long value agreed again and again, unchanged or from its own text: the pool
    // never holds more stale text than live text, and every row keeps its texts.
    const QString file = QStringLiteral("L.on=1\nS.long=") + QString(10000, u'v');
    SettingEntries entries(file);
    entries.appendBooleanSpan(2, 2, true);
    entries.appendSettingSpan(SettingItem::Text, 9, 4, 14, 10000);
    entries.appendSetting(SettingItem::Path, u"p", u"/home/");
    // The characters the rows need: "on", "long", the long value, "p" and "/home/", 10013 in all.
    const qsizetype live = 2 + 4 + 10000 + 1 + 6;
    for (int i = 0; i < 100; ++i) {
        if (i % 2)
            entries.setValue(1, entries.value(1));
        else
            entries.setValue(1, QString(10000, u'v'));
        // The file's text has 10014 characters, so the bound is 2 * (10013 + 10014) = 40054.
        // Keeping all the 100 values set would take about a million.
        QVERIFY2(entries.textPool().size() <= 2 * (live + file.size()),
                 qPrintable(QString::number(entries.textPool().size())));
    }
    // Reclaiming may move any text in the pool, so the rows that were never set are read back as
    // well.
    QCOMPARE(entries.name(0), u"on");
    QVERIFY(entries.isOn(0));
    QCOMPARE(entries.name(1), u"long");
    QCOMPARE(entries.value(1), QString(10000, u'v'));
    QCOMPARE(entries.name(2), u"p");
    QCOMPARE(entries.value(2), u"/home/");
}

void TestSettingEntries::booleanEntryKeepsEmptyValue()
{
    SettingEntries entries;
    entries.appendBoolean(u"b", false);
    entries.setValue(0, u"ignored");
    QVERIFY(entries.value(0).isEmpty());
    entries.setOn(0, true);
    QVERIFY(entries.isOn(0));
    QVERIFY(entries.isBooleanEntry(0));
}

void TestSettingEntries::copiesAreIndependent()
{
    SettingEntries entries;
    entries.appendSetting(SettingItem::Text, u"a", u"1");
    // The change is made to the copy, and both sides are read, so rows or a pool still shared
    // between them would show.
    SettingEntries copy = entries;
    copy.setValue(0, u"2");
    QCOMPARE(entries.value(0), u"1");
    QCOMPARE(copy.value(0), u"2");
}

void TestSettingEntries::piecesStartOnlyWhereASaveMustLook_data()
{
    // Edits as "vN" (a new value for row N) or "tN" (row N toggled); the rows where a save's
    // pieces start afterwards.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QList<int>>("starts");

    const QByteArray plain = "S.a=1\nL.b=1\nP.c=3\nF.d=4\nL.e=0\nS.f=6\n";
    QTest::newRow("as read") << plain << QStringList() << QList<int> { 0 };
    // Row 2 no longer matches its line, so the run from row 0 stops before it, and row 3 starts
    // the next run of kept lines. Setting the last row adds one start instead of two, as no row
    // follows it.
    QTest::newRow("a value set") << plain << QStringList { "v2" } << QList<int> { 0, 2, 3 };
    QTest::newRow("the last row set") << plain << QStringList { "v5" } << QList<int> { 0, 5 };
    QTest::newRow("toggled") << plain << QStringList { "t1" } << QList<int> { 0, 1, 2 };
    // The second "t1" gives row 1 back the state its line has, so it starts nothing and just row 4
    // breaks the run.
    QTest::newRow("toggled back") << plain << QStringList { "t1", "t4", "t1" }
                                  << QList<int> { 0, 4, 5 };
    QTest::newRow("the first row toggled back")
        << QByteArray("L.a=0\nS.b=2\n") << QStringList { "t0", "t0" } << QList<int> { 0 };
    // Lines a save rewrites, and lines between rows, start pieces where they stand.
    QTest::newRow("a comment between rows")
        << QByteArray("S.a=1\n;x\nS.b=2\nS.c=3\n") << QStringList() << QList<int> { 0, 1 };
    QTest::newRow("a lower-case letter")
        << QByteArray("S.a=1\ns.b=2\nS.c=3\n") << QStringList() << QList<int> { 0, 1, 2 };
    QTest::newRow("CRLF") << QByteArray("S.a=1\r\nS.b=2\r\n") << QStringList()
                          << QList<int> { 0, 1 };
    // The bad pair is in row 1. Row 3 follows row 2 with both lines kept, so it starts no piece of
    // its own.
    QTest::newRow("invalid bytes") << QByteArray("S.a=1\nS.b=\x81\x30\nS.c=3\nS.d=4\n")
                                   << QStringList() << QList<int> { 0, 1, 2 };
}

// A save looks only at the rows where pieces start: those that changed, lines it rewrites,
// and where kept lines stop standing one after another.
void TestSettingEntries::piecesStartOnlyWhereASaveMustLook()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, edits);
    QFETCH(QList<int>, starts);
    const DecodeTable *table = gbkTable();
    // The last argument says whether the whole file decodes without a replacement, which is false
    // here for "invalid bytes" alone.
    SettingEntries entries(file, table, table->replacementsIn(file) == 0);
    // The file's lines as a load reads them: the kind letter, ".", the name, "=", the value.
    qsizetype at = 0;
    while (at < file.size()) {
        qsizetype end = file.indexOf('\n', at);
        end = end < 0 ? file.size() : end;
        const qsizetype textEnd = end > at && file[end - 1] == '\r' ? end - 1 : end;
        // A line that makes a row must hold an "=", since the search does not stop at the line's
        // end. For ";x" it finds the next line's, but that letter matches no branch below and the
        // result goes unused.
        const qsizetype equals = file.indexOf('=', at);
        const char letter = file[at];
        if (letter == 'L')
            entries.appendBooleanSpan(at + 2, equals - at - 2, file[equals + 1] == '1');
        else if (letter == 'S' || letter == 's' || letter == 'P' || letter == 'F')
            entries.appendSettingSpan(letter == 'P'       ? SettingItem::Path
                                          : letter == 'F' ? SettingItem::File
                                                          : SettingItem::Text,
                                      at + 2, equals - at - 2, equals + 1, textEnd - equals - 1);
        // Steps over the line feed. Without one, end is the file's size and this goes past it,
        // which ends the loop.
        at = end + 1;
    }
    // The same rows as a load makes them, its own way.
    SettingEntries loaded = SettingsFormat::parse(file, QTextCodec::codecForName("gbk")).entries;
    // Compared before any edit, because the edits name rows by number and must reach the same ones
    // in both.
    QCOMPARE(loaded.count(), entries.count());
    for (SettingEntries *made : { &entries, &loaded }) {
        for (const QString &edit : edits) {
            const int row = edit.mid(1).toInt();
            if (edit.startsWith(u't'))
                made->setOn(row, !made->isOn(row));
            else
                made->setValue(row, u"new");
        }
        QList<int> found;
        // nextPieceStart() may return the row it is given, so the walk goes on from row + 1; a
        // result of count() or more means that no start is left.
        for (int row = made->nextPieceStart(0); row < made->count();
             row = made->nextPieceStart(row + 1))
            found << row;
        QCOMPARE(found, starts);
    }
}

void TestSettingEntries::poolLimit_data()
{
    QTest::addColumn<int>("pointerBytes");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("fits");

    // Spans are 32-bit; parse() refuses a text beyond that instead of wrapping.
    const qint64 spanMax = std::numeric_limits<quint32>::max();
    QTest::newRow("64-bit, empty") << 8 << qint64(0) << true;
    QTest::newRow("64-bit, largest span") << 8 << spanMax << true;
    QTest::newRow("64-bit, past the spans") << 8 << spanMax + 1 << false;
    // A QString is one block of at most 2^31 - 1 bytes there, two bytes a character.
    QTest::newRow("32-bit, empty") << 4 << qint64(0) << true;
    // Two bytes a character make this 2^31 - 128 bytes, still inside the block limit; 2^30
    // characters make 2^31 bytes, one too many.
    QTest::newRow("32-bit, a block just short of 2 GiB") << 4 << (qint64(1) << 30) - 64 << true;
    QTest::newRow("32-bit, a 2 GiB block") << 4 << (qint64(1) << 30) << false;
    // The spans could reach this size, but the block limit is lower on 32 bits and decides.
    QTest::newRow("32-bit, largest span") << 4 << spanMax << false;
    QTest::newRow("negative") << 8 << qint64(-1) << false;
}

void TestSettingEntries::poolLimit()
{
    QFETCH(int, pointerBytes);
    QFETCH(qint64, size);
    QFETCH(bool, fits);
    // The pointer size is passed in, so a 64-bit build checks the 32-bit limits too, and no text
    // of these sizes is ever made.
    QCOMPARE(SettingEntries::fitsPool(size, pointerBytes), fits);
}

void TestSettingEntries::poolLimitFitsThisTarget()
{
    // The limit must be a size this build's QString can have at all.
    const qint64 limit = SettingEntries::maxPoolSize();
    QVERIFY(limit > 0);
    // Halved because a QString's character takes two bytes while qsizetype has to count them all.
    QVERIFY(limit <= std::numeric_limits<qsizetype>::max() / 2);
    // Without an argument the limit must be the one for this build's own pointers.
    QCOMPARE(limit, SettingEntries::maxPoolSize(int(sizeof(void *))));
    // The limit is exact: it fits itself, and one character more does not.
    QVERIFY(SettingEntries::fitsPool(limit));
    QVERIFY(!SettingEntries::fitsPool(limit + 1));
}

QTEST_GUILESS_MAIN(TestSettingEntries)
#include "tst_settingentries.moc"
