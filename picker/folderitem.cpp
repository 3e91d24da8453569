#include "folderitem.h"

#include "directoryview.h"
#include "fileleafitem.h"
#include "filenamecodec.h"
#include "foldericons.h"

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

// A directory's entries as read, sorted by name ignoring case: case-folded names compared
// by UTF-16 code unit, which is the order of QString::compare with Qt::CaseInsensitive;
// names equal but for case in a fixed order by their exact text. The folded names are
// kept as bytes that memcmp orders as their code units (a unit below 0x80 as its own
// byte, any other as UTF-8 writes its value, which keeps the order), a key holds the
// first 16 of them as two integers, so most comparisons read nothing else, and nothing
// is allocated per name: the names are decoded once sorted, so that the items made from
// them lie in memory in the order the view walks them.
class SortedEntries
{
public:
    void add(const char *name, EntryKind kind)
    {
        // NAME_MAX is 255: a name's bytes, and the three bytes at most of each when folded,
        // fit the key's lengths.
        const size_t length = std::min(std::strlen(name), size_t(255));
        Key key { { 0, 0 }, quint32(folded.size()), quint32(raw.size()), 0, quint8(length), kind };
        raw.insert(raw.end(), name, name + length);
        if (!appendAsciiFolded(name, length))
            appendUnits(
                FileNameCodec::decode(QByteArrayView(name, qsizetype(length))).toCaseFolded());
        key.foldedLength = quint16(folded.size() - key.foldedStart);
        for (quint32 i = 0; i < std::min(quint32(key.foldedLength), quint32(16)); ++i)
            key.head[i / 8] |= quint64(folded[key.foldedStart + i]) << (56 - 8 * (i % 8));
        keys.push_back(key);
    }

    void sort()
    {
        std::sort(keys.begin(), keys.end(), [this](const Key &a, const Key &b) {
            const int byKey = compare(a, b);
            return byKey != 0 ? byKey < 0 : name(a).compare(name(b)) < 0;
        });
    }

    qsizetype size() const { return qsizetype(keys.size()); }
    // The i-th entry in sorted order.
    EntryKind kind(qsizetype i) const { return keys[size_t(i)].kind; }
    QString name(qsizetype i) const { return name(keys[size_t(i)]); }

private:
    struct Key
    {
        quint64 head[2];
        quint32 foldedStart;
        quint32 rawStart;
        quint16 foldedLength;
        quint8 rawLength;
        EntryKind kind;
    };

    QString name(const Key &key) const
    {
        return FileNameCodec::decode(QByteArrayView(raw.data() + key.rawStart, key.rawLength));
    }

    // Negative, zero or positive as QString::compare of the two folded names.
    int compare(const Key &a, const Key &b) const
    {
        for (int i = 0; i < 2; ++i) {
            if (a.head[i] != b.head[i])
                return a.head[i] < b.head[i] ? -1 : 1;
        }
        const int common = std::min(a.foldedLength, b.foldedLength);
        if (common > 16) {
            const int tail = std::memcmp(folded.data() + a.foldedStart + 16,
                                         folded.data() + b.foldedStart + 16, size_t(common - 16));
            if (tail != 0)
                return tail;
        }
        return int(a.foldedLength) - int(b.foldedLength);
    }

    // Most names are ASCII, where folding is A-Z to a-z: done here, much faster than
    // QString::toCaseFolded(); false, with nothing appended, for any other name.
    bool appendAsciiFolded(const char *name, size_t length)
    {
        const size_t start = folded.size();
        for (size_t i = 0; i < length; ++i) {
            const auto c = quint8(name[i]);
            if (c >= 0x80) {
                folded.resize(start);
                return false;
            }
            folded.push_back(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
        return true;
    }

    void appendUnits(QStringView text)
    {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x80) {
                folded.push_back(quint8(u));
            } else if (u < 0x800) {
                folded.push_back(quint8(0xC0 | (u >> 6)));
                folded.push_back(quint8(0x80 | (u & 0x3F)));
            } else {
                folded.push_back(quint8(0xE0 | (u >> 12)));
                folded.push_back(quint8(0x80 | ((u >> 6) & 0x3F)));
                folded.push_back(quint8(0x80 | (u & 0x3F)));
            }
        }
    }

    std::vector<char> raw;
    std::vector<quint8> folded;
    std::vector<Key> keys;
};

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

// The items are built detached and go in with one insertion, so that neither the view
// nor the model does per-item work while a large folder is listed. "." and ".." are
// left out, hidden entries kept.
QList<QTreeWidgetItem *> FolderItem::listEntries()
{
    const QString path = folderPath();
    DIR *dir = opendir(FileNameCodec::encode(path).constData());
    if (!dir)
        return {};
    SortedEntries entries;
    const int dirFd = dirfd(dir);
    while (const dirent *ent = readdir(dir)) {
        const char *n = ent->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        EntryKind kind;
        if (classify(dirFd, ent, dirsOnly, &kind))
            entries.add(n, kind);
    }
    closedir(dir);
    entries.sort();

    const QString fileText = QStringLiteral("File");
    const QString specialText = QStringLiteral("Special");
    const QString linkText = QStringLiteral("Symbolic Link");
    QList<QTreeWidgetItem *> items;
    items.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const EntryKind kind = entries.kind(i);
        const QString name = entries.name(i);
        if (kind == EntryKind::Folder) {
            items.append(new FolderItem(this, name, path));
            continue;
        }
        const QString &typeText = kind == EntryKind::File ? fileText
            : kind == EntryKind::SymLink                  ? linkText
                                                          : specialText;
        auto *leaf = new FileLeafItem(nullptr, name, typeText);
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
