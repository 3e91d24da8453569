/*
 * Opens a settings window on a temporary folder, takes the accessible interface of its list and
 * compares the cells with a table of expected roles, names, states and screen rectangles. It then
 * toggles a check box through its accessible action and looks for the change both in the model and
 * in the accessible state. One test slot does it all, run by main() once the application object
 * exists.
 */
#include "mywidget.h"
#include "processstate.h"
#include "settinglistaccessible.h"
#include "settinglistmodel.h"
#include "settinglistview.h"
#include "windowfixture.h"
#include "zapplication.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The list's cells as a screen reader gets them; the AT-SPI end of it is an end-to-end test.
class TestAccessibility : public QObject
{
    Q_OBJECT
private slots:
    void cellsSayWhatTheyAre();
};

void TestAccessibility::cellsSayWhatTheyAre()
{
    // Declared before the window, so the folder is removed only after the window is destroyed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto [window, list] = WindowFixture::openChecksAndText(dir);
    QVERIFY(window);
    QAccessibleInterface *listInterface = QAccessible::queryAccessibleInterface(list);
    QVERIFY(dynamic_cast<SettingListAccessible *>(listInterface));
    auto *accessible = static_cast<SettingListAccessible *>(listInterface);
    // The header's two cells, then two a row.
    QCOMPARE(accessible->childCount(), 8);
    QCOMPARE(accessible->child(0)->role(), QAccessible::ColumnHeader);
    QCOMPARE(accessible->child(0)->text(QAccessible::Name), QStringLiteral("Item Name   "));

    struct Cell
    {
        int row, column;
        QAccessible::Role role;
        const char *name;
        bool checkable, checked;
    };
    const Cell expected[] = { { 0, 0, QAccessible::CheckBox, "on", true, true },
                              { 1, 0, QAccessible::CheckBox, "off", true, false },
                              { 1, 1, QAccessible::Cell, "", false, false },
                              { 2, 0, QAccessible::Cell, "text", false, false },
                              { 2, 1, QAccessible::Cell, "value", false, false } };
    for (const Cell &cell : expected) {
        const int index = accessible->indexOf(cell.row, cell.column);
        QAccessibleInterface *child = accessible->child(index);
        QVERIFY(child);
        // Index and child must lead back to each other: with two header cells and two cells a row,
        // row 2, column 1 is child 2 + 2 * 2 + 1 = 7, the last of eight.
        QCOMPARE(accessible->indexOfChild(child), index);
        QCOMPARE(child->parent(), listInterface);
        QCOMPARE(child->role(), cell.role);
        QCOMPARE(child->text(QAccessible::Name), QString::fromUtf8(cell.name));
        QCOMPARE(bool(child->state().checkable), cell.checkable);
        QCOMPARE(bool(child->state().checked), cell.checked);
        // visualRect() counts from the viewport's corner, the accessible rectangle from the
        // screen's, so the corner is mapped and the size kept.
        const QRect shown(
            list->viewport()->mapToGlobal(
                list->visualRect(list->model()->index(cell.row, cell.column)).topLeft()),
            list->visualRect(list->model()->index(cell.row, cell.column)).size());
        QCOMPARE(child->rect(), shown);
        // Compared by pointer: a hit test must return the same interface object as child().
        QCOMPARE(accessible->childAt(shown.center().x(), shown.center().y()), child);
    }
    // A screen reader's toggle action is the check box's own.
    QAccessibleInterface *off = accessible->child(accessible->indexOf(1, 0));
    QVERIFY(off->actionInterface());
    off->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(list->settingModel()->entries().isOn(1));
    // The interface fetched before the toggle must report the new state.
    QVERIFY(off->state().checked);
}

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    TestAccessibility test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessibility.moc"
