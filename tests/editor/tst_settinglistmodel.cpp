/*
 * Runs SettingListModel::match and the QAbstractItemModel version on the same model with the same
 * arguments, and requires equal index lists, order included. Each data row gives a start cell, a
 * search text, a hit limit and match flags. No expected hits are written down: the base class
 * supplies them. The sample is built afresh for each storage form, from entries appended in memory
 * and from parsed GBK text.
 */
#include "settinglistmodel.h"
#include "settingsformat.h"

#include <QTest>
#include <QTextCodec>

// The list's model against Qt's own answers to the same questions.
class TestSettingListModel : public QObject
{
    Q_OBJECT
private slots:
    void matchAsTheBaseClass_data();
    void matchAsTheBaseClass();
};

namespace {

// The same rows made in the pool or read from a GBK file, whose rows are spans of its bytes.
void fillSample(SettingListModel *model, bool fromFile)
{
    model->addColumn(QStringLiteral("Item Name   "));
    model->addColumn(QStringLiteral("ContentValue"));
    // A value longer than the display role gives: the search sees what it gives. GBK has
    // no code for a character past the Basic Multilingual Plane.
    const QString longValue = QString(SettingListModel::displayLength - 1, u'v')
        + (fromFile ? QString::fromUtf8("中w") : QString::fromUtf8("\U0001F600w"));
    // Start rows in the test data are positions in this list, so inserting or moving a row changes
    // what those cases cover. In UTF-16 the emoji takes two units, at displayLength - 1 and
    // displayLength, so the limit falls between its halves; in the file form 中 is the last unit
    // within the limit.
    const QList<QStringList> rows {
        { "L", "mute", "1" },
        { "S", "Mode", "quiet" },
        { "P", "music", "/home/user/音乐/" },
        { "L", "MUSIC_ON", "0" },
        { "F", "铃声", "/home/user/ring.mp3" },
        { "S", "", "" },
        { "S", "long", longValue },
        { "S", "modem", "Quick" },
        { "S", "über", "Über" },
        { "S", "a中b", "A中" },
    };
    SettingEntries entries;
    QString file;
    for (const QStringList &row : rows) {
        // The first row becomes the line "L.mute=1".
        file += row[0] + u'.' + row[1] + u'=' + row[2] + u'\n';
        if (row[0] == u"L")
            entries.appendBoolean(row[1], row[2] == u"1");
        else
            entries.appendSetting(row[0] == u"P"       ? SettingItem::Path
                                      : row[0] == u"F" ? SettingItem::File
                                                       : SettingItem::Text,
                                  row[1], row[2]);
    }
    QTextCodec *gbk = QTextCodec::codecForName("gbk");
    // The same codec encodes and decodes, so the parser gets back the text built above.
    model->setEntries(fromFile ? SettingsFormat::parse(gbk->fromUnicode(file), gbk).entries
                               : std::move(entries));
}

} // namespace

void TestSettingListModel::matchAsTheBaseClass_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("hits");
    QTest::addColumn<int>("flags");

    const int startsWith = Qt::MatchStartsWith;
    const int wrapping = int(Qt::MatchStartsWith | Qt::MatchWrap);
    const QString displayed = QString(SettingListModel::displayLength - 1, u'v');
    // Row 0, "mute", is itself a hit: the search includes its start row.
    QTest::newRow("below the start") << 0 << 0 << "mu" << 1 << startsWith;
    // No name from row 5 down starts with "mu"; with wrapping, the next case goes on to row 0 and
    // finds "mute".
    QTest::newRow("without wrapping") << 5 << 0 << "mu" << 1 << startsWith;
    QTest::newRow("wrapping") << 5 << 0 << "mu" << 1 << wrapping;
    // A limit of -1 asks for all hits: rows 3 and 7, then 0, 1 and 2 after the wrap. The limit of
    // 2 below stops at row 7.
    QTest::newRow("every hit") << 3 << 0 << "m" << -1 << wrapping;
    QTest::newRow("two hits") << 3 << 0 << "m" << 2 << wrapping;
    QTest::newRow("no hits asked") << 0 << 0 << "m" << 0 << wrapping;
    QTest::newRow("case-sensitive")
        << 0 << 0 << "M" << -1 << (wrapping | int(Qt::MatchCaseSensitive));
    QTest::newRow("no match") << 2 << 0 << "q" << 1 << wrapping;
    QTest::newRow("empty text") << 6 << 0 << "" << 1 << wrapping;
    QTest::newRow("Chinese") << 7 << 0 << "铃" << 1 << wrapping;
    QTest::newRow("values") << 0 << 1 << "q" << -1 << wrapping;
    QTest::newRow("value cut for display") << 0 << 1 << displayed << -1 << wrapping;
    QTest::newRow("value past its display")
        << 0 << 1 << displayed + QString::fromUtf8("\U0001F600") << -1 << wrapping;
    QTest::newRow("start outside the columns") << 0 << 2 << "m" << -1 << wrapping;
    QTest::newRow("decoded past ASCII") << 0 << 0 << "a中" << -1 << wrapping;
    // Shares its "a" with "a中b" and differs at the next character.
    QTest::newRow("ASCII up to a character that is not") << 0 << 0 << "ab" << -1 << wrapping;
    QTest::newRow("ASCII before one that is not") << 0 << 0 << "A" << -1 << wrapping;
    QTest::newRow("folded past ASCII") << 0 << 0 << "Ü" << -1 << wrapping;
    QTest::newRow("folded values") << 0 << 1 << "über" << -1 << wrapping;
    QTest::newRow("longer than the column") << 0 << 0 << "mutes" << -1 << wrapping;
    // "us" stands inside "music" and "MUSIC_ON" but starts no name.
    QTest::newRow("another match type")
        << 0 << 0 << "us" << -1 << int(Qt::MatchContains | Qt::MatchWrap);
}

void TestSettingListModel::matchAsTheBaseClass()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(int, hits);
    QFETCH(int, flags);
    for (const bool fromFile : { false, true }) {
        SettingListModel model;
        fillSample(&model, fromFile);
        const QModelIndex start = model.index(row, column);
        const auto matchFlags = Qt::MatchFlags::fromInt(flags);
        const QModelIndexList ours = model.match(start, Qt::DisplayRole, text, hits, matchFlags);
        // The qualified name bypasses virtual dispatch, so this runs the base class's search.
        // Indexes are equal only within one model, hence both calls on the same object.
        QCOMPARE(ours,
                 model.QAbstractItemModel::match(start, Qt::DisplayRole, text, hits, matchFlags));
    }
}

QTEST_GUILESS_MAIN(TestSettingListModel)
#include "tst_settinglistmodel.moc"
