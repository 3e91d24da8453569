#include "directoryview.h"

#include "directorymodel.h"
#include "fingerscroll.h"
#include "foldericons.h"
#include "folderitem.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

DirectoryView::DirectoryView(QWidget *parent, const char *name, bool dirsOnly)
    : QTreeView(parent)
    , dirsOnly(dirsOnly)
    , treeModel(new DirectoryModel(this))
    , autoOpenTimer(new QTimer(this))
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    createFolderIcons();
    setModel(treeModel);
    // Every row is one line of text beside a 16 x 16 icon: the view measures one row,
    // not each of a large folder's.
    setUniformRowHeights(true);
    header()->setSectionsClickable(false);

    connect(this, &QTreeView::doubleClicked, this, &DirectoryView::slotFolderSelected);
    // The user's expand and collapse go through the same lazy listing as the code's own.
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex &index) { setItemOpen(index, true); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { setItemOpen(index, false); });

    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // A finger scrolls the tree; the mouse keeps its selection, drags and double-clicks.
    FingerScroll::enable(this);
    connect(autoOpenTimer, &QTimer::timeout, this, &DirectoryView::openFolder);
}

DirectoryView::~DirectoryView() = default;

void DirectoryView::setColumnCount(int columns)
{
    treeModel->setColumnCount(columns);
}

void DirectoryView::setHeaderLabels(const QStringList &labels)
{
    treeModel->setHeaderLabels(labels);
}

FolderItem *DirectoryView::topLevelItem(int row) const
{
    return treeModel->topLevelItem(row);
}

FolderItem *DirectoryView::folderAt(const QModelIndex &index) const
{
    return treeModel->folderAt(index);
}

void DirectoryView::setItemExpanded(const QModelIndex &index, bool open)
{
    const bool wasSyncing = syncingExpansion;
    syncingExpansion = true;
    setExpanded(index, open);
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
    QTreeView::scrollTo(index, hint);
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

void DirectoryView::setItemOpen(const QModelIndex &index, bool open)
{
    if (syncingExpansion)
        return;
    if (FolderItem *folder = folderAt(index))
        folder->setOpen(open);
    else
        setItemExpanded(index, open);
}

// Every item below parent closed, depth first, the first one passed over if asked.
void DirectoryView::closeBelow(const QModelIndex &parent, bool skipFirst)
{
    const int rows = treeModel->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = treeModel->index(row, 0, parent);
        if (!(skipFirst && row == 0)) {
            if (FolderItem *folder = folderAt(index))
                folder->setOpen(false);
            else if (isExpanded(index)) // a leaf can be expanded too; most never are
                setItemExpanded(index, false);
        }
        if (folderAt(index))
            closeBelow(index, false);
    }
}

void DirectoryView::setDir(const QString &path)
{
    closeBelow(QModelIndex(), true);

    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QModelIndex item = treeModel->index(0, 0);
    for (const QString &component : components) {
        while (item.isValid() && item.data().toString() != component)
            item = indexBelow(item);
        if (!item.isValid())
            break;
        setItemOpen(item, true);
    }
    if (item.isValid())
        setCurrentIndex(item);
}

void DirectoryView::slotFolderSelected(const QModelIndex &index)
{
    if (!index.isValid() || !dirsOnly)
        return;
    // In a folders-only view every item is a folder.
    if (FolderItem *folder = folderAt(index.siblingAtColumn(0)))
        emit folderSelected(folder->folderPath());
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
    QTreeView::mousePressEvent(event);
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
        slotFolderSelected(currentIndex());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Asterisk) {
        // The base view would expand the whole subtree, listing folder after folder
        // (without end through a link loop); the tree opens one folder at a time.
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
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
