#include "settinglistview.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QScrollBar>
#include <QTest>

// The list on its own, over more rows than its pixels fit in an int: a file of a
// couple of gigabytes holds hundreds of millions of entries.
class TestSettingListView : public QObject
{
    Q_OBJECT
private slots:
    void hugeListReachesItsLastRow_data();
    void hugeListReachesItsLastRow();
};

namespace {
// Rows that cost nothing: each names its own number.
class CountingModel : public QAbstractTableModel
{
public:
    explicit CountingModel(int rows)
        : rows(rows)
    {
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : rows;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        return QStringLiteral("%1.%2").arg(index.row()).arg(index.column());
    }

private:
    int rows;
};
} // namespace

void TestSettingListView::hugeListReachesItsLastRow_data()
{
    QTest::addColumn<QAbstractItemView::ScrollMode>("mode");
    QTest::newRow("per item") << QAbstractItemView::ScrollPerItem;
    QTest::newRow("per pixel") << QAbstractItemView::ScrollPerPixel;
}

void TestSettingListView::hugeListReachesItsLastRow()
{
    QFETCH(QAbstractItemView::ScrollMode, mode);
    constexpr int rows = 400'000'000;
    CountingModel model(rows);
    SettingListView list;
    list.setModel(&model);
    list.setVerticalScrollMode(mode);
    list.resize(240, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setFocus();
    const int rowHeight = list.visualRect(model.index(0, 0)).height();
    QVERIFY(rowHeight > 0);
    QVERIFY(qint64(rows) * rowHeight > std::numeric_limits<int>::max());

    // A per-pixel range would overflow, so the bar counts rows.
    QScrollBar *bar = list.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QVERIFY(bar->maximum() < rows);

    const QModelIndex last = model.index(rows - 1, 1);
    list.setCurrentIndex(model.index(0, 1));
    QTest::keyClick(&list, Qt::Key_End);
    QCOMPARE(list.currentIndex(), last);
    const QRect shown = list.visualRect(last);
    QVERIFY(list.viewport()->rect().contains(shown));
    QCOMPARE(list.indexAt(shown.center()), last);
    QCOMPARE(bar->value(), bar->maximum());
    // The rows in sight paint, whatever their number.
    QVERIFY(!list.viewport()->grab().isNull());

    QTest::keyClick(&list, Qt::Key_PageUp);
    QVERIFY(list.currentIndex().row() < rows - 1);
    QVERIFY(list.currentIndex().row() > rows - 100);
    QTest::keyClick(&list, Qt::Key_Home);
    QCOMPARE(list.currentIndex(), model.index(0, 1));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(list.indexAt(list.visualRect(model.index(0, 0)).center()), model.index(0, 0));
}

QTEST_MAIN(TestSettingListView)

#include "tst_settinglistview.moc"
