#include "settinglistmodel.h"

#include <QTest>

// The list's model against Qt's own answers to the same questions.
class TestSettingListModel : public QObject
{
    Q_OBJECT
private slots:
    void matchAsTheBaseClass_data();
    void matchAsTheBaseClass();
};

namespace {

void fillSample(SettingListModel *model)
{
    model->addColumn(QStringLiteral("Item Name   "));
    model->addColumn(QStringLiteral("ContentValue"));
    SettingEntries entries;
    entries.appendBoolean(u"mute", true);
    entries.appendSetting(SettingItem::Text, u"Mode", u"quiet");
    entries.appendSetting(SettingItem::Path, u"music", u"/home/user/音乐/");
    entries.appendBoolean(u"MUSIC_ON", false);
    entries.appendSetting(SettingItem::File, u"铃声", u"/home/user/ring.mp3");
    entries.appendSetting(SettingItem::Text, u"", u"");
    // A value longer than the display role gives: the search sees what it gives.
    const QString longValue
        = QString(SettingListModel::displayLength - 1, u'v') + QString::fromUtf8("\U0001F600w");
    entries.appendSetting(SettingItem::Text, u"long", longValue);
    entries.appendSetting(SettingItem::Text, u"modem", u"Quick");
    model->setEntries(std::move(entries));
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
    QTest::newRow("below the start") << 0 << 0 << "mu" << 1 << startsWith;
    QTest::newRow("without wrapping") << 5 << 0 << "mu" << 1 << startsWith;
    QTest::newRow("wrapping") << 5 << 0 << "mu" << 1 << wrapping;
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
    SettingListModel model;
    fillSample(&model);
    const QModelIndex start = model.index(row, column);
    const auto matchFlags = Qt::MatchFlags::fromInt(flags);
    const QModelIndexList ours = model.match(start, Qt::DisplayRole, text, hits, matchFlags);
    QCOMPARE(ours, model.QAbstractItemModel::match(start, Qt::DisplayRole, text, hits, matchFlags));
}

QTEST_GUILESS_MAIN(TestSettingListModel)
#include "tst_settinglistmodel.moc"
