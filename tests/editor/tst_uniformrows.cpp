/*
 * Checks the arithmetic of UniformRows with tables of numbers: which row lies at a height, where a
 * row's top is, the scroll bar's range, the value that brings a row into view, and which rows to
 * measure. Each test builds its input from one data row and compares the results with that row's
 * other columns. Cases come in pairs on either side of pixelLimit, because the unit of the scroll
 * value changes there from pixels to rows.
 */
#include "uniformrows.h"

#include <QTest>

// Where rows of one height stand under a scroll bar, without a widget: in pixels while the
// rows fit UniformRows::pixelLimit, in rows past it, up to hundreds of millions of rows.
class TestUniformRows : public QObject
{
    Q_OBJECT
private slots:
    void rowAtAndTop_data();
    void rowAtAndTop();
    void scrollBar_data();
    void scrollBar();
    void valueShowing_data();
    void valueShowing();
    void measuredRows_data();
    void measuredRows();
};

namespace {
// As many rows of 20 px as per-pixel scrolling goes to.
constexpr int mostPixelRows = int(UniformRows::pixelLimit / 20);
} // namespace

void TestUniformRows::rowAtAndTop_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("perPixel");
    QTest::addColumn<int>("value");
    QTest::addColumn<qint64>("y");
    QTest::addColumn<int>("row");
    QTest::addColumn<qint64>("top");
    QTest::addColumn<bool>("scrollsPerPixel");

    // QtTest requires each value to have its column's exact type, hence the qint64 casts on plain
    // numbers.
    QTest::newRow("first row") << 10 << 20 << true << 0 << qint64(0) << 0 << qint64(0) << true;
    // The content position is 25 + 0, which falls in row 1 (20 to 39); that row's top is 20 - 25 =
    // -5, above the viewport.
    QTest::newRow("scrolled by pixels")
        << 10 << 20 << true << 25 << qint64(0) << 1 << qint64(-5) << true;
    QTest::newRow("just above the first row counts as it")
        << 10 << 20 << true << 0 << qint64(-5) << 0 << qint64(0) << true;
    // Ten rows of 20 px end at 199, so 200 lies below them and gives -1.
    QTest::newRow("below the last row")
        << 10 << 20 << true << 0 << qint64(200) << -1 << qint64(0) << true;
    // The value counts rows here: 3 + 45 / 20 = 5, and the top is (5 - 3) * 20 = 40.
    QTest::newRow("per row when asked")
        << 10 << 20 << false << 3 << qint64(45) << 5 << qint64(40) << false;
    QTest::newRow("the last row scrolled per pixel")
        << mostPixelRows << 20 << true << mostPixelRows * 20 - 100 << qint64(99)
        << mostPixelRows - 1 << qint64(80) << true;
    QTest::newRow("one row more scrolls per row")
        << mostPixelRows + 1 << 20 << true << 1000 << qint64(45) << 1002 << qint64(40) << false;
    // The division must round down: -1 belongs to the row before the first one in sight, while
    // plain integer division of -1 by 20 gives 0 and would name row 1000.
    QTest::newRow("per row, above the viewport")
        << mostPixelRows + 1 << 20 << true << 1000 << qint64(-1) << 999 << qint64(-20) << false;
    QTest::newRow("a billion pixels of tall rows")
        << 10'000'000 << 100 << true << 9'999'998 << qint64(150) << 9'999'999 << qint64(100)
        << false;
    // The content is 8,000,000,000 px high, more than an int holds. Counted in rows, 399,999,990 +
    // 199 / 20 = 399,999,999, with its top at 9 * 20 = 180.
    QTest::newRow("400 million rows") << 400'000'000 << 20 << true << 399'999'990 << qint64(199)
                                      << 399'999'999 << qint64(180) << false;
}

void TestUniformRows::rowAtAndTop()
{
    QFETCH(int, count);
    QFETCH(int, height);
    QFETCH(bool, perPixel);
    QFETCH(int, value);
    QFETCH(qint64, y);
    QFETCH(int, row);
    QFETCH(qint64, top);
    QFETCH(bool, scrollsPerPixel);

    const UniformRows rows(count, height, perPixel);
    QCOMPARE(rows.scrollsPerPixel(), scrollsPerPixel);
    QCOMPARE(rows.rowAt(y, value), row);
    // The "below the last row" case has no row, so its top is not asked for.
    if (row >= 0)
        QCOMPARE(rows.top(row, value), top);
}

void TestUniformRows::scrollBar_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("perPixel");
    QTest::addColumn<int>("viewport");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("pageStep");
    QTest::addColumn<int>("singleStep");

    // By pixels the maximum is 10 * 20 - 100 = 100 and a page is the viewport's height. By rows,
    // in the next case, 100 / 20 = 5 rows fit, so the maximum is 10 - 5 = 5.
    QTest::newRow("pixels") << 10 << 20 << true << 100 << 100 << 100 << 16;
    QTest::newRow("rows when asked") << 10 << 20 << false << 100 << 5 << 5 << 1;
    QTest::newRow("pixels up to the limit")
        << mostPixelRows << 20 << true << 100 << int(qint64(mostPixelRows) * 20 - 100) << 100 << 16;
    QTest::newRow("rows past the limit")
        << mostPixelRows + 1 << 20 << true << 100 << mostPixelRows + 1 - 5 << 5 << 1;
    // No whole row fits into 170 px, yet a page still counts as one row, so the last row can be
    // scrolled to the top.
    QTest::newRow("a row taller than the viewport")
        << 10'000'000 << 1000 << true << 170 << 9'999'999 << 1 << 1;
}

void TestUniformRows::scrollBar()
{
    QFETCH(int, count);
    QFETCH(int, height);
    QFETCH(bool, perPixel);
    QFETCH(int, viewport);
    const UniformRows::Bar bar = UniformRows(count, height, perPixel).bar(viewport);
    // QTEST looks up the expected value by column name, so these columns need no QFETCH.
    QTEST(bar.maximum, "maximum");
    QTEST(bar.pageStep, "pageStep");
    QTEST(bar.singleStep, "singleStep");
}

void TestUniformRows::valueShowing_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("perPixel");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("row");
    QTest::addColumn<UniformRows::Place>("place");
    QTest::addColumn<int>("shown");

    // Rows of 20 px in a viewport of 100.
    using Place = UniformRows::Place;
    QTest::newRow("pixels, in sight already") << 100 << true << 0 << 2 << Place::Shown << 0;
    // Row 10 covers pixels 200 to 219, and 219 - 100 = 119. For a row above the viewport, as in
    // the next case, the value is the row's own top, 2 * 20 = 40.
    QTest::newRow("pixels, below") << 100 << true << 0 << 10 << Place::Shown << 119;
    QTest::newRow("pixels, above") << 100 << true << 300 << 2 << Place::Shown << 40;
    QTest::newRow("pixels, at the top") << 100 << true << 0 << 5 << Place::Top << 100;
    // The row's top less half the space left over: 200 - (100 - 20) / 2 = 160.
    QTest::newRow("pixels, in the centre") << 100 << true << 0 << 10 << Place::Centre << 160;
    QTest::newRow("pixels, at the bottom") << 100 << true << 0 << 10 << Place::Bottom << 119;
    QTest::newRow("rows, in sight already") << 100 << false << 10 << 12 << Place::Shown << 10;
    // Five rows fit, so row 20 comes last when the first is 20 - 5 + 1 = 16.
    QTest::newRow("rows, below") << 100 << false << 10 << 20 << Place::Shown << 16;
    QTest::newRow("rows, above") << 100 << false << 10 << 3 << Place::Shown << 3;
    QTest::newRow("rows, in the centre") << 100 << false << 0 << 20 << Place::Centre << 18;
    // Row 2 at the bottom would need the value 2 - 4 = -2, which is held at 0.
    QTest::newRow("rows, near the top") << 100 << false << 10 << 2 << Place::Bottom << 0;
    QTest::newRow("the last of a billion pixels")
        << 50'000'000 << true << 0 << 49'999'999 << Place::Shown << 49'999'995;
}

void TestUniformRows::valueShowing()
{
    QFETCH(int, count);
    QFETCH(bool, perPixel);
    QFETCH(int, value);
    QFETCH(int, row);
    QFETCH(UniformRows::Place, place);
    const UniformRows rows(count, 20, perPixel);
    QTEST(rows.valueShowing(row, place, value, 100), "shown");
}

void TestUniformRows::measuredRows_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("precision");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");

    QTest::newRow("all rows when the precision is negative") << 5000 << 10 << 24 << -1 << 0 << 4999;
    QTest::newRow("fewer rows than the precision") << 500 << 10 << 24 << 1000 << 0 << 499;
    // The 15 rows in sight leave 985 of the 1000 to share out: 492 go above (2000 - 492 = 1508)
    // and 493 below (2014 + 493 = 2507).
    QTest::newRow("around the rows in sight") << 5000 << 2000 << 2014 << 1000 << 1508 << 2507;
    // Nothing lies above row 0, so the whole share goes below and the count stays 1000; at the
    // bottom it goes above in the same way.
    QTest::newRow("at the top") << 5000 << 0 << 14 << 1000 << 0 << 999;
    QTest::newRow("at the bottom") << 5000 << 4985 << 4999 << 1000 << 4000 << 4999;
    QTest::newRow("the rows in sight alone") << 5000 << 100 << 114 << 0 << 100 << 114;
    // An empty range is written as a last row before the first, so a loop from 0 to -1 does
    // nothing.
    QTest::newRow("no rows") << 0 << -1 << -1 << 1000 << 0 << -1;
}

void TestUniformRows::measuredRows()
{
    QFETCH(int, count);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, precision);
    const auto [from, to] = UniformRows::measuredRows(count, first, last, precision);
    QTEST(from, "from");
    QTEST(to, "to");
}

// No application object is made, as this code works on numbers and needs neither widgets nor an
// event loop.
QTEST_APPLESS_MAIN(TestUniformRows)

#include "tst_uniformrows.moc"
