#include "folderitem.h"

#include "directorymodel.h"
#include "directoryview.h"
#include "filenamecodec.h"
#include "foldericons.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Without large-file support readdir() and fstatat() fail with EOVERFLOW on a 32-bit
// target wherever an inode number or a size passes 32 bits, and folders list nothing.
static_assert(sizeof(ino_t) == 8 && sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

namespace {

// Whether the directory can be read and its files opened by name: read and search
// permission on the path without its trailing slash, tested on the name's own bytes
// (QDir would encode the path and lose any byte that is not UTF-8). A folder that can
// be listed but not entered would list names that cannot be opened.
bool isReadableDir(const QString &path)
{
    QByteArray bytes = FileNameCodec::encode(path);
    if (bytes.isEmpty())
        bytes = ".";
    else if (bytes.size() > 1 && bytes.endsWith('/'))
        bytes.chop(1);
    return access(bytes.constData(), R_OK | X_OK) == 0;
}

// What the listing makes of one directory entry; false when the entry is left out.
// The link test comes before the directory test: with files shown every link is a
// leaf, in a folders-only view a link counts by its target. d_type saves an lstat
// wherever the file system fills it in.
bool classify(int dirFd, const dirent *ent, bool dirsOnly, EntryKind *kind)
{
    unsigned char type = ent->d_type;
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirFd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        type = IFTODT(st.st_mode);
    }
    if (type == DT_LNK) {
        if (!dirsOnly) {
            *kind = EntryKind::SymLink;
            return true;
        }
        struct stat st;
        if (fstatat(dirFd, ent->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode))
            return false;
        *kind = EntryKind::Folder;
        return true;
    }
    if (type == DT_DIR) {
        *kind = EntryKind::Folder;
        return true;
    }
    if (dirsOnly)
        return false;
    *kind = type == DT_REG ? EntryKind::File : EntryKind::Special;
    return true;
}

} // namespace

FolderItem::FolderItem(FolderItem *parent, const QString &name)
    : FolderItem(parent, name, int(parent->childCount()),
                 isReadableDir(parent->folderPath() + name + QLatin1Char('/')))
{
    const int row = rowInParent;
    if (treeModel)
        treeModel->beginAddRows(parent, row, row);
    parent->listing.append(FileNameCodec::encode(name), EntryKind::Folder, !readable);
    parent->listing.setFolder(row, std::unique_ptr<FolderItem>(this));
    if (treeModel)
        treeModel->endAddRows();
}

FolderItem::FolderItem(FolderItem *parent, const QString &name, int row, bool readable)
    : file(name)
    , parentFolder(parent)
    , readable(readable)
    , dirsOnly(parent->dirsOnly)
    , treeModel(parent->treeModel)
    , rowInParent(row)
{
    // Not through setIcon(): a new row tells its model nothing.
    icon = readable ? closedFolderIcon : lockedFolderIcon;
}

FolderItem::FolderItem(DirectoryView *view, const QString &name)
    : file(name)
    , parentFolder(nullptr)
    , readable(isReadableDir(name))
    , dirsOnly(view->dirsOnly)
    , treeModel(view->directoryModel())
    , rowInParent(treeModel->topLevelItemCount())
{
    // No icon before the first opening or closing, but expandable from the start.
    treeModel->addTopLevelItem(this);
}

FolderItem::~FolderItem() = default;

void FolderItem::addLeaf(const QString &name, EntryKind kind)
{
    const int row = int(childCount());
    if (treeModel)
        treeModel->beginAddRows(this, row, row);
    listing.append(FileNameCodec::encode(name), kind);
    if (treeModel)
        treeModel->endAddRows();
}

void FolderItem::setIcon(const QPixmap *icon)
{
    this->icon = icon;
    setup();
    if (treeModel)
        treeModel->itemChanged(this);
}

QString FolderItem::folderPath() const
{
    if (!parentFolder)
        return file.fileName();
    return parentFolder->folderPath() + file.fileName() + QLatin1Char('/');
}

QString FolderItem::text(int column) const
{
    if (column == 0)
        return file.fileName();
    return readable ? QStringLiteral("Directory") : QStringLiteral("Unreadable Directory");
}

const QPixmap *FolderItem::pixmap(int column) const
{
    return column == 0 ? icon : nullptr;
}

QModelIndex FolderItem::index() const
{
    return treeModel ? treeModel->indexOf(this) : QModelIndex();
}

bool FolderItem::isExpanded() const
{
    return treeModel && treeModel->view()->isExpanded(index());
}

void FolderItem::setOpen(bool open)
{
    // The icon first, with the expand control back, however the opening ends.
    setIcon(open ? openFolderIcon : closedFolderIcon);
    if (open && childCount() == 0) {
        if (!isReadableDir(folderPath())) {
            readable = false;
            expandable = false;
            treeModel->itemChanged(this);
            // A user's expand has already happened in the view: undo it.
            setExpandedInView(false);
            return;
        }
        FolderListing listed = listEntries();
        if (listed.size() > 0) {
            treeModel->beginAddRows(this, 0, int(listed.size()) - 1);
            listing = std::move(listed);
            treeModel->endAddRows();
        }
    }
    setExpandedInView(open);
}

void FolderItem::setup()
{
    expandable = true;
}

QVariant FolderItem::data(int column, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return column < 2 ? QVariant(text(column)) : QVariant();
    case Qt::DecorationRole:
        return iconData(pixmap(column));
    case Qt::AccessibleDescriptionRole:
        // What the hidden second column says: a folder, or one that cannot be read.
        return column == 0 ? QVariant(text(1)) : QVariant();
    default:
        return QVariant();
    }
}

// The rows are read, sorted and given their folders before the model hears of them, so
// that neither it nor the view does per-row work while a large folder is listed. "." and
// ".." are left out, hidden entries kept.
FolderListing FolderItem::listEntries()
{
    FolderListing entries;
    DIR *dir = opendir(FileNameCodec::encode(folderPath()).constData());
    if (!dir)
        return entries;
    const int dirFd = dirfd(dir);
    // A folder's size in bytes is about some tens of bytes an entry on most file systems:
    // room made for that many spares a large folder's rows being copied as they grow.
    struct stat st;
    if (fstat(dirFd, &st) == 0)
        entries.reserve(qsizetype(std::min(st.st_size / 32, off_t(1) << 18)));
    while (const dirent *ent = readdir(dir)) {
        const char *n = ent->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        EntryKind kind;
        if (!classify(dirFd, ent, dirsOnly, &kind))
            continue;
        // Each subfolder's readability, tested here by name as isReadableDir() does by path.
        const bool locked = kind == EntryKind::Folder && faccessat(dirFd, n, R_OK | X_OK, 0) != 0;
        entries.add(QByteArrayView(n, qsizetype(std::strlen(n))), kind, locked);
    }
    closedir(dir);
    entries.sort();
    for (qsizetype row = 0; row < entries.size(); ++row) {
        if (entries.isFolder(row))
            entries.setFolder(row,
                              std::unique_ptr<FolderItem>(new FolderItem(
                                  this, entries.name(row), int(row), !entries.isLocked(row))));
    }
    return entries;
}

void FolderItem::setExpandedInView(bool open)
{
    if (treeModel)
        treeModel->view()->setItemExpanded(index(), open);
}
