#pragma once

#include <QAccessibleWidget>
#include <QHash>

class SettingListView;

// The settings list for a screen reader: the header's cells, then every row's cells in
// order, one numbering for the cells given out here and the focus and selection events
// that name them.
class SettingListAccessible : public QAccessibleWidget
{
public:
    explicit SettingListAccessible(SettingListView *view);
    ~SettingListAccessible() override;

    // Makes the toolkit ask create() for every settings list; once is enough.
    static void install();
    // The toolkit's factory hook: an interface for a settings list, none for anything else.
    static QAccessibleInterface *create(const QString &className, QObject *object);
    // Tells a screen reader that the cell at index took the focus, or was selected or
    // deselected; nothing for no index.
    static void tellCell(SettingListView *view, QAccessible::Event event, const QModelIndex &index);

    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    // The child index of a cell; row -1 for the header.
    int indexOf(int row, int column) const;
    // The numbering itself: the header's cells first, then each row's, left to right.
    static int childIndex(int columnCount, int row, int column)
    {
        return (row + 1) * columnCount + column;
    }
    static int rowOfChild(int columnCount, int index) { return index / columnCount - 1; }
    static int columnOfChild(int columnCount, int index) { return index % columnCount; }

private:
    SettingListView *listView() const;

    // Cells are made when first asked for and live as long as the list's interface.
    mutable QHash<int, QAccessible::Id> cells;
};
