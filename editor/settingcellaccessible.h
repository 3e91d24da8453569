#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QPointer>

class SettingListView;

// One cell of the settings list as a screen reader sees it: its text, and for a Boolean
// entry's name a check box that is on or off, which the toolkit's own table cells do not
// tell the Linux screen reader for an unchecked box.
class SettingCellAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // row -1 is the header's cell of the column.
    SettingCellAccessible(SettingListView *view, int row, int column);

    bool isValid() const override;
    QObject *object() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString &text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    QModelIndex cellIndex() const;
    bool isCheckBox() const;

    QPointer<SettingListView> view;
    const int row;
    const int column;
};
