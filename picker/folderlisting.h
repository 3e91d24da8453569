#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class FolderItem;

enum class EntryKind : quint8 { Folder, File, SymLink, Special };

// The rows of one listed folder, kept compact: every name's bytes in one buffer and a
// small record per row, so a folder of 100,000 entries makes no object per entry. Only
// its subfolders have a FolderItem of their own. Names are decoded when asked for.
class FolderListing
{
public:
    FolderListing();
    FolderListing(FolderListing &&other) noexcept;
    FolderListing &operator=(FolderListing &&other) noexcept;
    ~FolderListing();

    // An entry as read; locked tells a folder that cannot be listed and entered. It is a
    // row once sort() has put every entry added in its place after the rows there are.
    void add(QByteArrayView name, EntryKind kind, bool locked = false);
    void sort();
    // Room for about that many entries to be added.
    void reserve(qsizetype entries);
    // A row at once, at the end, for a tree built by hand.
    void append(QByteArrayView name, EntryKind kind, bool locked = false);

    qsizetype size() const { return qsizetype(rows.size()); }
    EntryKind kind(qsizetype row) const { return rows[size_t(row)].kind; }
    bool isLocked(qsizetype row) const { return rows[size_t(row)].locked; }
    QString name(qsizetype row) const;
    // The item of a folder row, once given; null for every other row.
    FolderItem *folder(qsizetype row) const;
    void setFolder(qsizetype row, std::unique_ptr<FolderItem> folder);

private:
    struct Row
    {
        quint32 nameStart;
        quint8 nameLength;
        EntryKind kind;
        bool locked;
        // Index into folders, or noFolder.
        quint32 folder;
    };
    struct Key;
    static constexpr quint32 noFolder = ~quint32(0);

    QByteArrayView nameBytes(const Row &row) const;
    QByteArrayView foldingOf(const Key &key) const;
    Q_NEVER_INLINE bool tailLess(const Key &a, const Key &b) const;

    std::vector<char> names;
    std::vector<Row> rows;
    std::vector<std::unique_ptr<FolderItem>> folders;
    // Until sort(): a key per entry added, and the folded names of those not ASCII, each
    // found by where its name starts.
    std::vector<Key> keys;
    std::vector<quint8> foldedNames;
    std::vector<std::pair<quint32, quint32>> foldings;
};
