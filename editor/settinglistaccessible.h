#pragma once

#include <QAccessibleWidget>
#include <QHash>

class SettingListView;

// The settings list for a screen reader: the header's cells, then every row's cells in
// order, numbered as the toolkit's tree view numbers them in its focus and selection
// events, so those events name the cells given out here.
class SettingListAccessible : public QAccessibleWidget
{
public:
    explicit SettingListAccessible(SettingListView *view);
    ~SettingListAccessible() override;

    // The toolkit's factory hook: an interface for a settings list, none for anything else.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    // The child index of a cell; row -1 for the header.
    int indexOf(int row, int column) const;

private:
    SettingListView *listView() const;

    // Cells are made when first asked for and live as long as the list's interface.
    mutable QHash<int, QAccessible::Id> cells;
};
