#include "settinglistaccessible.h"
#include "settinglistmodel.h"
#include "settinglistview.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QPointingDevice>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include <memory>

// The list on its own, over more rows than its pixels fit in an int: a file of a
// couple of gigabytes holds hundreds of millions of entries.
class TestSettingListView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void actionsOnTheList_data();
    void actionsOnTheList();
    void hugeListReachesItsLastRow_data();
    void hugeListReachesItsLastRow();
    void anyTableModel();
    void dividerMeasuresTheRowsAroundThoseInSight();

private:
    QPointingDevice *finger = nullptr;
};

namespace {
// Rows that cost nothing: each names its own number.
class CountingModel : public QAbstractTableModel
{
public:
    // A height of 0 leaves the rows as high as their text.
    explicit CountingModel(int rows, int height = 0)
        : rows(rows)
        , height(height)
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
        if (role == Qt::SizeHintRole && height > 0)
            return QSize(40, height);
        if (role != Qt::DisplayRole)
            return QVariant();
        return QStringLiteral("%1.%2").arg(index.row()).arg(index.column());
    }

private:
    int rows;
    int height;
};
} // namespace

void TestSettingListView::initTestCase()
{
    finger = QTest::createTouchDevice();
    // Typed keys belong to one search however slowly a loaded machine delivers them.
    QApplication::setKeyboardInputInterval(60'000);
}

void TestSettingListView::cleanupTestCase()
{
    // The test made it, so the test frees it.
    delete finger;
}

namespace {
// A list of entries as the window shows them: "+name" and "-name" are Boolean entries, on
// and off; any other name is a text entry with the value "v".
std::unique_ptr<SettingListView> openList(const QStringList &names, int nameWidth, int valueWidth)
{
    auto list = std::make_unique<SettingListView>();
    list->addColumn(QStringLiteral("Item Name   "), nameWidth);
    list->addColumn(QStringLiteral("ContentValue"), valueWidth);
    SettingEntries entries;
    for (const QString &name : names) {
        if (name.startsWith(QLatin1Char('+')) || name.startsWith(QLatin1Char('-')))
            entries.appendBoolean(name.mid(1), name.startsWith(QLatin1Char('+')));
        else
            entries.appendSetting(SettingItem::Text, name, u"v");
    }
    list->settingModel()->setEntries(std::move(entries));
    list->resize(240, 200);
    list->show();
    if (!QTest::qWaitForWindowExposed(list.get()))
        return nullptr;
    list->setFocus();
    return list;
}

QString indexText(const QModelIndex &index)
{
    return index.isValid() ? QStringLiteral("%1.%2").arg(index.row()).arg(index.column())
                           : QStringLiteral("none");
}
} // namespace

// Each row: entries, the current row to start from, steps, and what the list shows after
// each step, then the Boolean entries' states and the signals the steps gave.
// Steps: "type:TEXT" presses a key per character; "dclick:WHERE:BUTTON" double-clicks with
// the left, right or middle button (L, R, M) and "tap2:WHERE" double-taps with a finger,
// where WHERE is box, name or value of a row, or beside (right of the columns) it.
void TestSettingListView::actionsOnTheList_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("start");
    QTest::addColumn<QSize>("widths");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("outcome");

    const QStringList sounds { "sound", "speaker", "screen", "silent", "storage" };
    const QSize narrow(80, 80);
    QTest::newRow("one letter again steps to the next row starting with it")
        << sounds << 0 << narrow << QStringList { "type:s", "type:s", "type:s" } << "1.0 2.0 3.0";
    QTest::newRow("the steps wrap round to the top")
        << sounds << 0 << narrow << QStringList { "type:s", "type:s", "type:s", "type:s", "type:s" }
        << "1.0 2.0 3.0 4.0 0.0";
    QTest::newRow("other letters search for what was typed")
        << sounds << 0 << narrow << QStringList { "type:s", "type:c" } << "1.0 2.0";
    QTest::newRow("a typed prefix, not a run of one letter")
        << sounds << 0 << narrow << QStringList { "type:s", "type:t" } << "1.0 4.0";
    QTest::newRow("no current row: the first search starts at the top")
        << sounds << -1 << narrow << QStringList { "type:s", "type:s" } << "0.0 1.0";
    QTest::newRow("a run of one letter over rows starting with two of it")
        << QStringList { "sound", "xs", "ss", "ssx" } << 0 << narrow
        << QStringList { "type:s", "type:s" } << "2.0 3.0";
    QTest::newRow("a letter outside ASCII, in either case")
        << QStringList { "\u00f6l", "a", "\u00f6de", "\u00d6se" } << 0 << narrow
        << QStringList { "type:\u00f6", "type:\u00f6", "type:\u00f6" } << "2.0 3.0 0.0";
    QTest::newRow("Space again steps to the next row starting with a blank")
        << QStringList { "a", " b", "c", " d" } << 0 << narrow
        << QStringList { "type: ", "type: ", "type: " } << "1.0 3.0 1.0";

    const QStringList entries { "+sound", "name", "-other" };
    QTest::newRow("double-click on a check box leaves it, its row current")
        << entries << 2 << narrow << QStringList { "dclick:box0:L" }
        << "0.0 | on 1 0 | doubleClicked 0.0 | activated 0 | clicked 2 | scrolled 0";
    QTest::newRow("double tap on a check box leaves it, its row current")
        << entries << 2 << narrow << QStringList { "tap2:box0" }
        << "0.0 | on 1 0 | doubleClicked 0.0 | activated 0 | clicked 2 | scrolled 0";
    QTest::newRow("double-click on a Boolean entry's name")
        << entries << 2 << narrow << QStringList { "dclick:name0:L" }
        << "0.0 | on 1 0 | doubleClicked 0.0 | activated 1 | clicked 1 | scrolled 0";
    QTest::newRow("double-click on a text entry")
        << entries << 2 << narrow << QStringList { "dclick:value1:L" }
        << "1.1 | on 1 0 | doubleClicked 1.1 | activated 1 | clicked 1 | scrolled 0";
    QTest::newRow("double-click beside the columns: a signal with no index")
        << entries << 2 << narrow << QStringList { "dclick:beside1:L" }
        << "2.0 | on 1 0 | doubleClicked none | activated 0 | clicked 0 | scrolled 0";
    QTest::newRow("right double-click activates")
        << entries << 2 << narrow << QStringList { "dclick:name1:R" }
        << "1.0 | on 1 0 | doubleClicked 1.0 | activated 1 | clicked 0 | scrolled 0";
    QTest::newRow("middle double-click activates")
        << entries << 2 << narrow << QStringList { "dclick:name1:M" }
        << "1.0 | on 1 0 | doubleClicked 1.0 | activated 1 | clicked 0 | scrolled 0";
    QTest::newRow("right double-click on a check box leaves it")
        << entries << 2 << narrow << QStringList { "dclick:box0:R" }
        << "0.0 | on 1 0 | doubleClicked 0.0 | activated 1 | clicked 0 | scrolled 0";
    // A click on a cell the view shows only in part scrolls it into sight a moment later,
    // unless a double-click follows.
    const QSize wide(150, 300);
    for (const char *button : { "L", "R", "M" }) {
        QTest::addRow("%s double-click on a cell partly in sight does not scroll", button)
            << entries << 2 << wide << QStringList { QStringLiteral("dclick:value1:") + button }
            << QStringLiteral("1.1 | on 1 0 | doubleClicked 1.1 | activated 1 | clicked %1 | "
                              "scrolled 0")
                   .arg(button == QLatin1String("L") ? 1 : 0);
    }
}

void TestSettingListView::actionsOnTheList()
{
    QFETCH(QStringList, names);
    QFETCH(int, start);
    QFETCH(QSize, widths);
    QFETCH(QStringList, steps);
    QFETCH(QString, outcome);

    auto list = openList(names, widths.width(), widths.height());
    QVERIFY(list);
    QAbstractItemModel *model = list->model();
    if (start >= 0)
        list->setCurrentIndex(model->index(start, 0));
    else
        list->selectionModel()->clearCurrentIndex();
    QSignalSpy doubleClicked(list.get(), &QAbstractItemView::doubleClicked);
    QSignalSpy activated(list.get(), &QAbstractItemView::activated);
    QSignalSpy clicked(list.get(), &QAbstractItemView::clicked);

    auto pointAt = [&](const QString &where) {
        const int row = where.back().digitValue();
        const QRect name = list->visualRect(model->index(row, 0));
        const QRect value = list->visualRect(model->index(row, 1));
        const int y = name.center().y();
        // The check box stands at the start of the name's cell.
        if (where.startsWith(QLatin1String("box")))
            return QPoint(name.left() + 10, y);
        if (where.startsWith(QLatin1String("name")))
            return QPoint(name.left() + 40, y);
        if (where.startsWith(QLatin1String("value")))
            return QPoint(value.left() + 20, y);
        return QPoint(value.right() + 20, y);
    };
    QStringList shown;
    bool clickedThrough = false;
    for (const QString &step : steps) {
        const QStringList parts = step.split(QLatin1Char(':'));
        if (parts[0] == QLatin1String("type")) {
            const QChar c = parts[1].at(0);
            const int key = c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(c.toUpper().unicode());
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(list.get(), &press);
        } else if (parts[0] == QLatin1String("dclick")) {
            const Qt::MouseButton button = parts[2] == QLatin1String("L") ? Qt::LeftButton
                : parts[2] == QLatin1String("R")                          ? Qt::RightButton
                                                                          : Qt::MiddleButton;
            // Through the window, as the system sends it: press, release, press, double-click,
            // release.
            QTest::mouseDClick(list->windowHandle(), button, {},
                               list->viewport()->mapTo(list.get(), pointAt(parts[1])));
            clickedThrough = true;
        } else {
            const QPoint at = pointAt(parts[1]);
            for (int tap = 0; tap < 2; ++tap) {
                QTest::touchEvent(list->viewport(), finger).press(0, at, list->viewport());
                QTest::touchEvent(list->viewport(), finger).release(0, at, list->viewport());
            }
            clickedThrough = true;
        }
        shown << indexText(list->currentIndex());
    }
    QString seen = shown.join(QLatin1Char(' '));
    if (clickedThrough) {
        // A press's scroll to its cell waits for the double-click interval; a timer started
        // after it with a longer interval fires after it.
        bool waited = false;
        QTimer::singleShot(QApplication::doubleClickInterval() + 200, [&] { waited = true; });
        QTRY_VERIFY(waited);
        QStringList on;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (list->settingModel()->entries().isBooleanEntry(row))
                on << QString::number(int(list->settingModel()->entries().isOn(row)));
        }
        seen += QStringLiteral(" | on %1 | doubleClicked %2 | activated %3 | clicked %4 | "
                               "scrolled %5")
                    .arg(on.join(QLatin1Char(' ')))
                    .arg(doubleClicked.isEmpty()
                             ? QStringLiteral("-")
                             : indexText(doubleClicked.first().first().toModelIndex()))
                    .arg(activated.count())
                    .arg(clicked.count())
                    .arg(list->horizontalScrollBar()->value());
    }
    QCOMPARE(seen, outcome);
}

void TestSettingListView::hugeListReachesItsLastRow_data()
{
    QTest::addColumn<QAbstractItemView::ScrollMode>("mode");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("height");
    QTest::newRow("per item") << QAbstractItemView::ScrollPerItem << 400'000'000 << 0;
    QTest::newRow("per pixel") << QAbstractItemView::ScrollPerPixel << 400'000'000 << 0;
    // Fewer pixels than an int holds, more than per-pixel scrolling goes to.
    QTest::newRow("a billion pixels of tall rows")
        << QAbstractItemView::ScrollPerPixel << 10'000'000 << 100;
}

void TestSettingListView::hugeListReachesItsLastRow()
{
    QFETCH(QAbstractItemView::ScrollMode, mode);
    QFETCH(int, rows);
    QFETCH(int, height);
    CountingModel model(rows, height);
    SettingListView list;
    list.setModel(&model);
    list.setVerticalScrollMode(mode);
    list.resize(240, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setFocus();
    const int rowHeight = list.visualRect(model.index(0, 0)).height();
    QVERIFY(rowHeight > 0);
    QVERIFY(qint64(rows) * rowHeight > UniformRows::pixelLimit);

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

// A model of another kind than the settings: keys, widths and the screen reader's cells
// go through it.
void TestSettingListView::anyTableModel()
{
    QStandardItemModel model(100, 2);
    for (int row = 0; row < model.rowCount(); ++row) {
        model.setItem(row, 0, new QStandardItem(QStringLiteral("name %1").arg(row)));
        model.setItem(row, 1, new QStandardItem(QStringLiteral("value")));
    }
    model.item(0, 0)->setCheckable(true);
    model.item(0, 0)->setCheckState(Qt::Checked);
    model.item(1, 0)->setText(QStringLiteral("a name longer than all the others"));
    SettingListView list;
    list.setModel(&model);
    QCOMPARE(list.settingModel(), nullptr);
    list.resize(240, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setFocus();

    list.setCurrentIndex(model.index(0, 1));
    QTest::keyClick(&list, Qt::Key_Space);
    QCOMPARE(model.item(0, 0)->checkState(), Qt::Unchecked);
    QAccessibleInterface *cell = QAccessible::queryAccessibleInterface(&list)->child(
        SettingListAccessible::childIndex(2, 0, 0));
    QCOMPARE(cell->role(), QAccessible::CheckBox);
    QVERIFY(!cell->state().checked);
    list.setCurrentIndex(model.index(2, 0));
    QTest::keyClick(&list, Qt::Key_Space);
    QTest::keyClick(&list, Qt::Key_Return);
    QCOMPARE(list.currentIndex(), model.index(2, 0));

    const int before = list.header()->sectionSize(0);
    emit list.header()->sectionHandleDoubleClicked(0);
    QVERIFY(list.header()->sectionSize(0) > before);
    QVERIFY(list.header()->sectionSize(0)
            > list.fontMetrics().horizontalAdvance(model.item(1, 0)->text()));

    // The scroll range follows the rows the shown model loses.
    QVERIFY(list.verticalScrollBar()->maximum() > 0);
    model.removeRows(3, model.rowCount() - 3);
    QTRY_COMPARE(list.verticalScrollBar()->maximum(), 0);
}

// A divider's double-click fits the column to a thousand rows around those in sight.
void TestSettingListView::dividerMeasuresTheRowsAroundThoseInSight()
{
    QStringList names;
    for (int row = 0; row < 5000; ++row)
        names << QStringLiteral("n%1").arg(row);
    names[4000] = QStringLiteral("a name wider than the rest");
    auto list = openList(names, 80, 80);
    QVERIFY(list);
    QHeaderView *header = list->header();
    emit header->sectionHandleDoubleClicked(0);
    const int atTop = header->sectionSize(0);
    list->scrollTo(list->model()->index(4000, 0), QAbstractItemView::PositionAtTop);
    emit header->sectionHandleDoubleClicked(0);
    QVERIFY(header->sectionSize(0) > atTop);
    list->scrollTo(list->model()->index(4999, 0));
    emit header->sectionHandleDoubleClicked(0);
    QVERIFY(header->sectionSize(0) > atTop);
    list->scrollToTop();
    emit header->sectionHandleDoubleClicked(0);
    QCOMPARE(header->sectionSize(0), atTop);
}

QTEST_MAIN(TestSettingListView)

#include "tst_settinglistview.moc"
