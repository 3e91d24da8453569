#include "directoryview.h"

#include "fingerscroll.h"
#include "foldericons.h"
#include "folderitem.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidgetItemIterator>

DirectoryView::DirectoryView(QWidget *parent, const char *name, bool dirsOnly)
    : QTreeWidget(parent)
    , dirsOnly(dirsOnly)
    , autoOpenTimer(new QTimer(this))
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    createFolderIcons();

    connect(this, &QTreeWidget::itemDoubleClicked, this, &DirectoryView::slotFolderSelected);
    // The user's expand and collapse go through the same lazy listing as the code's own.
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem *item) { setItemOpen(item, true); });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem *item) { setItemOpen(item, false); });

    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // A finger scrolls the tree; the mouse keeps its selection, drags and double-clicks.
    FingerScroll::enable(this);
    connect(autoOpenTimer, &QTimer::timeout, this, &DirectoryView::openFolder);
}

DirectoryView::~DirectoryView() = default;

void DirectoryView::setItemExpanded(QTreeWidgetItem *item, bool open)
{
    const bool wasSyncing = syncingExpansion;
    syncingExpansion = true;
    item->setExpanded(open);
    syncingExpansion = wasSyncing;
}

void DirectoryView::setAutomaticColumnWidth()
{
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void DirectoryView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    QTreeWidget::scrollTo(index, hint);
    if (!index.isValid() || !isVisible())
        return;
    // The tree scrolls a column wider than the viewport back to its left edge, which
    // leaves an item nested deep enough off the right; here the item itself counts:
    // its expand control, icon and name.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QRect cell = visualRect(index);
    const int left = cell.left() - indentation();
    const int right = cell.left() + itemDelegateForIndex(index)->sizeHint(option, index).width();
    const int room = viewport()->width();
    int shift = 0;
    if (right > room)
        shift = right - room;
    if (left - shift < 0)
        shift = left;
    if (shift != 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + shift);
}

void DirectoryView::setItemOpen(QTreeWidgetItem *item, bool open)
{
    if (syncingExpansion)
        return;
    if (item->type() == FolderItem::Type)
        static_cast<FolderItem *>(item)->setOpen(open);
    else
        setItemExpanded(item, open);
}

void DirectoryView::setDir(const QString &path)
{
    QTreeWidgetItemIterator it(this);
    if (*it)
        ++it;
    for (; *it; ++it) {
        if ((*it)->type() == FolderItem::Type)
            static_cast<FolderItem *>(*it)->setOpen(false);
        else if ((*it)->isExpanded()) // a leaf can be expanded too; most never are
            setItemExpanded(*it, false);
    }

    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QTreeWidgetItem *item = topLevelItem(0);
    for (const QString &component : components) {
        while (item && item->text(0) != component)
            item = itemBelow(item);
        if (!item)
            break;
        setItemOpen(item, true);
    }
    if (item)
        setCurrentItem(item);
}

void DirectoryView::slotFolderSelected(QTreeWidgetItem *item)
{
    if (!item || !dirsOnly)
        return;
    // In a folders-only view every item is a folder.
    emit folderSelected(static_cast<FolderItem *>(item)->folderPath());
}

void DirectoryView::openFolder()
{
    autoOpenTimer->stop();
    if (pendingItem && !pendingItem->isExpanded()) {
        pendingItem->setOpen(true);
        viewport()->update();
    }
}

void DirectoryView::mousePressEvent(QMouseEvent *event)
{
    QTreeWidget::mousePressEvent(event);
}

// The list view's own release handling (clicked(), selection deferred to the
// release) is skipped; only the state the press entered is left, or the view
// would take every later double-click for the end of a drag.
void DirectoryView::mouseReleaseEvent(QMouseEvent *)
{
    setState(NoState);
}

void DirectoryView::mouseMoveEvent(QMouseEvent *) { }

void DirectoryView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Taken here, so that return never reaches the dialog's default button.
        slotFolderSelected(currentItem());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Asterisk) {
        // The base view would expand the whole subtree, listing folder after folder
        // (without end through a link loop); the tree opens one folder at a time.
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// A drop target that takes no drops.
void DirectoryView::dragEnterEvent(QDragEnterEvent *event)
{
    event->ignore();
}

void DirectoryView::dragMoveEvent(QDragMoveEvent *event)
{
    event->ignore();
}

void DirectoryView::dropEvent(QDropEvent *event)
{
    event->ignore();
}
