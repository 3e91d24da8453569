/*
 * Feeds column widths to a ColumnWidths object and compares its answers with rows of test data.
 * One test reads back each column's mode and the manual width it is shown at, given the room a
 * scroll bar takes. The other asks whether a newly edited item widens a column, then switches the
 * column's mode and expects it to need measuring.
 */
#include "columnwidths.h"

#include <QTest>

// The column-width modes without a widget: what width each column is shown at, and when an
// edit widens it.
class TestColumnWidths : public QObject
{
    Q_OBJECT
private slots:
    void shownWidths_data();
    void shownWidths();
    void editsOnlyWiden_data();
    void editsOnlyWiden();
};

void TestColumnWidths::shownWidths_data()
{
    QTest::addColumn<QList<int>>("added");
    QTest::addColumn<int>("scrollBar");
    QTest::addColumn<QList<int>>("modes");
    QTest::addColumn<QList<int>>("shown");

    QTest::newRow("-1 follows the contents")
        << QList<int> { -1, -1 } << 0 << QList<int> { 1, 1 } << QList<int> { -1, -1 };
    QTest::newRow("a width is kept")
        << QList<int> { -1, 120 } << 0 << QList<int> { 1, 0 } << QList<int> { -1, 120 };
    // Only the last column shrinks: 135 - 16 = 119, while the first keeps its 100.
    QTest::newRow("the last column gives up the scroll bar")
        << QList<int> { 100, 135 } << 16 << QList<int> { 0, 0 } << QList<int> { 100, 119 };
    // 10 - 16 would be -6; the width stops at 0, which stays distinct from the -1 of a column with
    // no manual width.
    QTest::newRow("never below nothing")
        << QList<int> { 10 } << 16 << QList<int> { 0 } << QList<int> { 0 };
}

void TestColumnWidths::shownWidths()
{
    QFETCH(QList<int>, added);
    QFETCH(int, scrollBar);
    QFETCH(QList<int>, modes);
    QFETCH(QList<int>, shown);
    ColumnWidths widths;
    for (const int width : added)
        widths.add(width);
    for (int column = 0; column < widths.count(); ++column) {
        QCOMPARE(int(widths.mode(column)), modes[column]);
        QCOMPARE(widths.shownManualWidth(column, scrollBar), shown[column]);
    }
}

void TestColumnWidths::editsOnlyWiden_data()
{
    QTest::addColumn<int>("added");
    QTest::addColumn<bool>("measured");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("widest");
    // The new width to set, or -1 when the column is to stay as it is.
    QTest::addColumn<int>("widened");

    QTest::newRow("a wider item widens") << -1 << true << 80 << 100 << 100;
    QTest::newRow("a narrower item leaves it") << -1 << true << 80 << 70 << -1;
    // The same numbers as in the first row, but without setMeasured() the current 80 is no basis
    // for widening.
    QTest::newRow("not measured yet: measured in full later") << -1 << false << 80 << 100 << -1;
    QTest::newRow("a fixed width stays") << 80 << true << 80 << 100 << -1;
}

void TestColumnWidths::editsOnlyWiden()
{
    QFETCH(int, added);
    QFETCH(bool, measured);
    QFETCH(int, current);
    QFETCH(int, widest);
    ColumnWidths widths;
    widths.add(added);
    if (measured)
        widths.setMeasured(0);
    // QTEST fetches the "widened" column itself, so it has no QFETCH above.
    QTEST(widths.widenedTo(0, current, widest), "widened");
    // Back to following the contents, the column is measured again.
    widths.setMode(0, ColumnWidths::Maximum);
    QVERIFY(widths.isDirty(0));
}

// No application object is created, so code tested here must not need widgets or fonts.
QTEST_APPLESS_MAIN(TestColumnWidths)

#include "tst_columnwidths.moc"
