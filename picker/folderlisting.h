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
// its subfolders have a FolderItem of their own. Names are decoded when asked for. Where
// rows hold no folder their order is settled only once one of them is asked for: their
// place as a run is known, so what the view lays out and shows first is all that is sorted
// when a large folder opens.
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
    EntryKind kind(qsizetype row) const { return sortedRow(row).kind; }
    bool isLocked(qsizetype row) const { return sortedRow(row).locked; }
    // Whether the row is a folder, told without settling its run's order: a run left
    // unsorted holds no folder.
    bool isFolder(qsizetype row) const { return rows[size_t(row)].kind == EntryKind::Folder; }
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
        // In a run whose order is not settled yet.
        bool unsorted;
        // Index into folders, or noFolder.
        quint32 folder;
    };
    struct Key;
    struct Run
    {
        quint32 start;
        quint32 size;
    };
    static constexpr quint32 noFolder = ~quint32(0);

    const Row &sortedRow(qsizetype row) const
    {
        const Row &at = rows[size_t(row)];
        if (at.unsorted)
            sortRunOf(row);
        return at;
    }
    void sortRunOf(qsizetype row) const;
    void sortKeys(bool deferRuns);
    QByteArrayView nameBytes(const Row &row) const;
    QByteArrayView foldingOf(const Key &key) const;
    Q_NEVER_INLINE bool tailLess(const Key &a, const Key &b) const;

    std::vector<char> names;
    // Changed by a const lookup where it settles a run's order.
    mutable std::vector<Row> rows;
    // The runs sort() left unsorted, by where they start; their rows tell whether each has
    // been sorted since.
    std::vector<Run> unsortedRuns;
    std::vector<std::unique_ptr<FolderItem>> folders;
    // Until sort(): a key per entry added, and the folded names of those not ASCII, each
    // found by where its name starts.
    std::vector<Key> keys;
    std::vector<quint8> foldedNames;
    std::vector<std::pair<quint32, quint32>> foldings;
};
