#include "mywidget.h"
#include "settinglistmodel.h"
#include "settinglistview.h"
#include "windowfixture.h"
#include "zapplication.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// What the list tells a screen reader when its rows change, caught in the process before
// it goes out. The toolkit tells anything only once a reader listens: run on an X screen
// with an accessibility bus (tests/e2e/test_accessibility.py does).
class TestAccessibilityEvents : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listTellsItsChanges_data();
    void listTellsItsChanges();
};

namespace {
// A change of the list's table as told: its kind and the cells it spans.
struct Told
{
    QAccessibleTableModelChangeEvent::ModelChangeType type;
    int firstRow, lastRow, firstColumn, lastColumn;
    bool operator==(const Told &other) const
    {
        return type == other.type && firstRow == other.firstRow && lastRow == other.lastRow
            && firstColumn == other.firstColumn && lastColumn == other.lastColumn;
    }
};

QList<Told> told;

// Takes the place of the bridge to the accessibility bus.
void record(QAccessibleEvent *event)
{
    if (event->type() != QAccessible::TableModelChanged
        || event->object()->objectName() != QLatin1String("settingList"))
        return;
    const auto *change = static_cast<QAccessibleTableModelChangeEvent *>(event);
    told.append({ change->modelChangeType(), change->firstRow(), change->lastRow(),
                  change->firstColumn(), change->lastColumn() });
}

QByteArray describe(const QList<Told> &changes)
{
    static const char *const kinds[]
        = { "reset",        "data changed",   "rows inserted", "columns inserted",
            "rows removed", "columns removed" };
    QByteArrayList parts;
    for (const Told &change : changes)
        parts.append(kinds[change.type] + QByteArray(" rows ") + QByteArray::number(change.firstRow)
                     + ".." + QByteArray::number(change.lastRow) + " columns "
                     + QByteArray::number(change.firstColumn) + ".."
                     + QByteArray::number(change.lastColumn));
    return parts.isEmpty() ? QByteArray("nothing") : parts.join("; ");
}
} // namespace

Q_DECLARE_METATYPE(QList<Told>)

void TestAccessibilityEvents::initTestCase()
{
    QAccessible::installUpdateHandler(&record);
    QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(),
                              "no screen reader listens: no X screen or accessibility bus", 60000);
}

void TestAccessibilityEvents::listTellsItsChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<Told>>("expected");
    using Change = QAccessibleTableModelChangeEvent;
    QTest::newRow("a value set") << QStringLiteral("value")
                                 << QList<Told> { { Change::DataChanged, 2, 2, 1, 1 } };
    QTest::newRow("a Boolean entry toggled")
        << QStringLiteral("toggle") << QList<Told> { { Change::DataChanged, 1, 1, 0, 0 } };
    // The window's columns come first, then the rows it read.
    QTest::newRow("the list filled") << QStringLiteral("fill")
                                     << QList<Told> { { Change::ColumnsInserted, -1, -1, 0, 0 },
                                                      { Change::ColumnsInserted, -1, -1, 1, 1 },
                                                      { Change::ModelReset, -1, -1, -1, -1 } };
}

void TestAccessibilityEvents::listTellsItsChanges()
{
    QFETCH(QString, change);
    QFETCH(QList<Told>, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto [window, list] = WindowFixture::openChecksAndText(dir);
    QVERIFY(window);
    SettingListModel *model = list->settingModel();
    told.clear();
    if (change == QLatin1String("value")) {
        list->setCurrentIndex(model->index(2, 0));
        QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
        window->findChild<QLineEdit *>(QStringLiteral("valueEdit"))->setText(QStringLiteral("new"));
        QVERIFY(QMetaObject::invokeMethod(window.get(), "chgSave"));
        QCOMPARE(model->text(2, 1), QStringLiteral("new"));
    } else if (change == QLatin1String("toggle")) {
        list->setCurrentIndex(model->index(1, 0));
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(model->entries().isOn(1));
    } else {
        // A window of its own, as at a start: it reads the file into its list.
        window.reset();
        told.clear();
        window = std::make_unique<MyWidget>();
        window->show();
        QCOMPARE(window->findChild<SettingListView *>(QStringLiteral("settingList"))
                     ->model()
                     ->rowCount(),
                 3);
    }
    QVERIFY2(told == expected, describe(told).constData());
}

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    TestAccessibilityEvents test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessibilityevents.moc"
