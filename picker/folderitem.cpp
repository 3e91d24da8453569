#include "folderitem.h"

#include "directoryview.h"
#include "fileleafitem.h"
#include "filenamecodec.h"
#include "foldericons.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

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

enum class EntryKind { Folder, File, SymLink, Special };

struct Entry
{
    QString name;
    EntryKind kind;
};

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

// Case-folded names laid out in one buffer, each code unit stored big-endian, so that
// memcmp orders two keys by UTF-16 code unit as QString::compare does, with no
// allocation per name.
class FoldedKeys
{
public:
    struct Key
    {
        quint32 start;
        quint32 length;
        quint32 entry;
    };

    explicit FoldedKeys(const std::vector<Entry> &entries)
    {
        keys.reserve(entries.size());
        for (const Entry &entry : entries) {
            const auto start = quint32(units.size());
            if (!appendAsciiFolded(entry.name))
                appendUnits(entry.name.toCaseFolded());
            keys.push_back({ start, quint32(units.size() - start), quint32(keys.size()) });
        }
    }

    // Negative, zero or positive as QString::compare of the two folded names.
    int compare(const Key &a, const Key &b) const
    {
        const int common = std::memcmp(units.data() + a.start, units.data() + b.start,
                                       2 * size_t(std::min(a.length, b.length)));
        if (common != 0)
            return common;
        return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
    }

    std::vector<Key> keys;

private:
    // Most names are ASCII, where folding is A-Z to a-z: done here, much faster than
    // QString::toCaseFolded(); false, with nothing appended, for any other name.
    bool appendAsciiFolded(const QString &name)
    {
        for (const QChar c : name) {
            if (c.unicode() >= 0x80)
                return false;
        }
        for (const QChar c : name) {
            const char16_t u = c.unicode();
            units.push_back(qToBigEndian(quint16(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u)));
        }
        return true;
    }

    void appendUnits(const QString &text)
    {
        for (const QChar c : text)
            units.push_back(qToBigEndian(c.unicode()));
    }

    std::vector<quint16> units;
};

// The entries of a directory, "." and ".." left out, hidden ones kept, sorted by
// name ignoring case: case-folded names compared by UTF-16 code unit, which is the
// order of QString::compare with Qt::CaseInsensitive; names equal but for case
// keep a fixed order by their exact text.
std::vector<Entry> readEntries(const QString &path, bool dirsOnly)
{
    std::vector<Entry> entries;
    DIR *dir = opendir(FileNameCodec::encode(path).constData());
    if (!dir)
        return entries;
    const int dirFd = dirfd(dir);
    while (const dirent *ent = readdir(dir)) {
        const char *n = ent->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        EntryKind kind;
        if (!classify(dirFd, ent, dirsOnly, &kind))
            continue;
        entries.push_back({ FileNameCodec::decode(n), kind });
    }
    closedir(dir);

    FoldedKeys folded(entries);
    std::sort(folded.keys.begin(), folded.keys.end(),
              [&](const FoldedKeys::Key &a, const FoldedKeys::Key &b) {
                  const int byKey = folded.compare(a, b);
                  return byKey != 0 ? byKey < 0
                                    : entries[a.entry].name.compare(entries[b.entry].name) < 0;
              });
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (const FoldedKeys::Key &key : folded.keys)
        sorted.push_back(std::move(entries[key.entry]));
    return sorted;
}

} // namespace

FolderItem::FolderItem(FolderItem *parent, const QString &name)
    : FolderItem(parent, name, parent->folderPath())
{
    parent->addChild(this);
}

FolderItem::FolderItem(FolderItem *parent, const QString &name, const QString &parentPath)
    : QTreeWidgetItem(Type)
    , file(name)
    , parentFolder(parent)
    , readable(isReadableDir(parentPath + name + QLatin1Char('/')))
    , dirsOnly(parent->dirsOnly)
{
    setIcon(readable ? closedFolderIcon : lockedFolderIcon);
}

FolderItem::FolderItem(DirectoryView *view, const QString &name)
    : QTreeWidgetItem(view, Type)
    , file(name)
    , parentFolder(nullptr)
    , readable(isReadableDir(name))
    , dirsOnly(view->dirsOnly)
{
    // No icon before the first opening or closing, but expandable from the start.
    setup();
}

FolderItem::~FolderItem() = default;

void FolderItem::setIcon(const QPixmap *icon)
{
    this->icon = icon;
    setup();
    emitDataChanged();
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

void FolderItem::setOpen(bool open)
{
    setIcon(open ? openFolderIcon : closedFolderIcon);
    if (open && childCount() == 0) {
        if (!isReadableDir(folderPath())) {
            readable = false;
            setChildIndicatorPolicy(DontShowIndicator);
            // A user's expand has already happened in the view: undo it.
            setExpandedInView(false);
            return;
        }
        QTreeWidget *view = treeWidget();
        if (view)
            view->setUpdatesEnabled(false);
        addChildren(listEntries());
        if (view)
            view->setUpdatesEnabled(true);
    }
    setExpandedInView(open);
}

void FolderItem::setup()
{
    setChildIndicatorPolicy(ShowIndicator);
}

QVariant FolderItem::data(int column, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return text(column);
    case Qt::DecorationRole:
        return iconData(pixmap(column));
    case Qt::AccessibleDescriptionRole:
        // What the hidden second column says: a folder, or one that cannot be read.
        return column == 0 ? text(1) : QVariant();
    default:
        return QTreeWidgetItem::data(column, role);
    }
}

// The items are built detached and go in with one insertion, so that neither the
// view nor the model does per-item work while a large folder is listed.
QList<QTreeWidgetItem *> FolderItem::listEntries()
{
    const QString path = folderPath();
    const std::vector<Entry> entries = readEntries(path, dirsOnly);
    const QString fileText = QStringLiteral("File");
    const QString specialText = QStringLiteral("Special");
    const QString linkText = QStringLiteral("Symbolic Link");

    QList<QTreeWidgetItem *> items;
    items.reserve(qsizetype(entries.size()));
    for (const Entry &entry : entries) {
        if (entry.kind == EntryKind::Folder) {
            items.append(new FolderItem(this, entry.name, path));
            continue;
        }
        const QString &typeText = entry.kind == EntryKind::File ? fileText
            : entry.kind == EntryKind::SymLink                  ? linkText
                                                                : specialText;
        auto *leaf = new FileLeafItem(nullptr, entry.name, typeText);
        leaf->setIcon(leafIcon);
        items.append(leaf);
    }
    return items;
}

void FolderItem::setExpandedInView(bool open)
{
    if (auto *view = qobject_cast<DirectoryView *>(treeWidget()))
        view->setItemExpanded(this, open);
    else
        setExpanded(open);
}
