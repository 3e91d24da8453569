#include "folderlisting.h"

#include "filenamecodec.h"
#include "folderitem.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

// The order is that of the case-folded names compared by UTF-16 code unit, which is the
// order of QString::compare with Qt::CaseInsensitive; names equal but for case in a fixed
// order by their exact text. The folded names are kept as bytes that memcmp orders as
// their code units (a unit below 0x80 as its own byte, any other as UTF-8 writes its
// value, which keeps the order); a key holds the first 16 of them as two integers, so
// most comparisons read nothing else, and nothing is allocated per name. Names hold no
// NUL, so keys alike are names alike in their first 16 folded bytes, or the same name.
struct FolderListing::Key
{
    quint64 head[2];
    quint32 nameStart;
    quint8 nameLength;
    EntryKind kind;
    bool locked;
    // Whether the name has a folding of its own in foldedNames: it is not ASCII.
    bool unfolded;
};

namespace {

quint8 asciiFold(quint8 c)
{
    return c >= 'A' && c <= 'Z' ? quint8(c + ('a' - 'A')) : c;
}

// asciiFold() on eight bytes at once: a byte has its 0x20 bit set where it is 'A' to 'Z'.
// The sums stay within their byte, as the high bit is taken off first.
quint64 asciiFoldWord(quint64 bytes)
{
    constexpr quint64 ones = 0x0101010101010101;
    const quint64 low = bytes & (0x7F * ones);
    const quint64 fromA = low + (0x80 - 'A') * ones;
    const quint64 pastZ = low + (0x80 - 'Z' - 1) * ones;
    const quint64 upper = fromA & ~pastZ & ~bytes & (0x80 * ones);
    return bytes | (upper >> 2);
}

quint64 load64(const quint8 *at)
{
    quint64 word;
    std::memcpy(&word, at, 8);
    return qFromBigEndian(word);
}

quint64 load32(const quint8 *at)
{
    quint32 word;
    std::memcpy(&word, at, 4);
    return qFromBigEndian(word);
}

// The first 16 bytes of a name as two words, the first byte the most significant and
// zeros past the name's end. Read in whole words, overlapping where the name is short:
// a word loaded right after bytes were copied one by one waits for every copy.
void headOf(const quint8 *name, size_t length, quint64 head[2])
{
    head[0] = 0;
    head[1] = 0;
    if (length >= 16) {
        head[0] = load64(name);
        head[1] = load64(name + 8);
    } else if (length >= 8) {
        head[0] = load64(name);
        if (length > 8)
            head[1] = load64(name + length - 8) << (8 * (16 - length));
    } else if (length >= 4) {
        head[0] = load32(name) << 32 | load32(name + length - 4) << (8 * (8 - length));
    } else if (length > 0) {
        head[0] = quint64(name[0]) << 56 | quint64(name[length / 2]) << (56 - 8 * (length / 2))
            | quint64(name[length - 1]) << (56 - 8 * (length - 1));
    }
}

// Whether the bytes past the first 16 are ASCII too, a word at a time.
bool isAsciiPast16(const quint8 *name, size_t length)
{
    quint64 high = 0;
    size_t at = 16;
    for (; at + 8 <= length; at += 8)
        high |= load64(name + at);
    for (; at < length; ++at)
        high |= name[at];
    return (high & 0x8080808080808080u) == 0;
}

void appendUnits(std::vector<quint8> &folded, QStringView text)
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

// Sorts by the keys' bytes, most significant first, as far as they tell the names apart,
// and by less below that or in small runs: no comparison of 100,000 names one by one,
// whose outcomes a processor cannot guess. The keys are in keys; each byte deals them out
// into scratch, where the next byte finds them, so that no pass copies a run back: the
// sorted run ends in scratch where intoScratch says so, in keys otherwise. A run of no more
// than deferredRun keys, none of them a folder's, is put where it ends unsorted and handed
// to defer, which wants runs only if it says so.
template<typename Key, typename Less, typename Defer>
void radixSort(Key *keys, Key *scratch, std::ptrdiff_t size, int byte, bool intoScratch,
               const Less &less, const Defer &defer)
{
    constexpr std::ptrdiff_t smallRun = 32;
    constexpr std::ptrdiff_t deferredRun = 2048;
    if (size <= deferredRun && defer.wanted()
        && std::none_of(keys, keys + size,
                        [](const Key &key) { return key.kind == EntryKind::Folder; })) {
        if (intoScratch)
            std::copy(keys, keys + size, scratch);
        defer(intoScratch ? scratch : keys, size);
        return;
    }
    if (size <= smallRun || byte == 16) {
        std::sort(keys, keys + size, less);
        if (intoScratch)
            std::copy(keys, keys + size, scratch);
        return;
    }
    const auto digit = [byte](const Key &key) {
        return unsigned(key.head[byte / 8] >> (56 - 8 * (byte % 8))) & 0xFF;
    };
    const Key *const end = keys + size;
    // The bytes where any key differs from the first are found in the same pass.
    std::ptrdiff_t count[256] = {};
    quint64 differ[2] = { 0, 0 };
    const Key *key = keys;
    for (; key != end; ++key) {
        ++count[digit(*key)];
        differ[0] |= key->head[0] ^ keys->head[0];
        differ[1] |= key->head[1] ^ keys->head[1];
    }
    if (count[digit(*keys)] == size) {
        // As many names share their first letters, keys alike in this byte are often
        // alike in the next ones too: on at the first byte that tells two apart.
        const int first = differ[0] != 0 ? qCountLeadingZeroBits(differ[0]) / 8
            : differ[1] != 0             ? 8 + qCountLeadingZeroBits(differ[1]) / 8
                                         : 16;
        radixSort(keys, scratch, size, first, intoScratch, less, defer);
        return;
    }
    std::ptrdiff_t next[256];
    std::ptrdiff_t offset = 0;
    for (int d = 0; d < 256; ++d) {
        next[d] = offset;
        offset += count[d];
    }
    for (key = keys; key != end; ++key)
        scratch[next[digit(*key)]++] = *key;
    offset = 0;
    for (int d = 0; d < 256; ++d) {
        if (count[d] > 0)
            radixSort(scratch + offset, keys + offset, count[d], byte + 1, !intoScratch, less,
                      defer);
        offset += count[d];
    }
}

} // namespace

FolderListing::FolderListing() = default;
FolderListing::FolderListing(FolderListing &&other) noexcept = default;
FolderListing &FolderListing::operator=(FolderListing &&other) noexcept = default;
FolderListing::~FolderListing() = default;

void FolderListing::append(QByteArrayView name, EntryKind kind, bool locked)
{
    // NAME_MAX is 255: a name's bytes fit the row's length.
    name = name.first(std::min(name.size(), qsizetype(255)));
    const size_t start = names.size();
    names.insert(names.end(), name.begin(), name.end());
    rows.push_back({ quint32(start), quint8(name.size()), kind, locked, false, noFolder });
}

// Most names are ASCII, where folding is A-Z to a-z: done as the key is made and again
// where keys are alike, much faster than QString::toCaseFolded(), which only the other
// names go through.
void FolderListing::add(QByteArrayView name, EntryKind kind, bool locked)
{
    name = name.first(std::min(name.size(), qsizetype(255)));
    const size_t start = names.size();
    names.insert(names.end(), name.begin(), name.end());
    // Made where it stays: a key built aside and copied in is read back in words right
    // after its bytes were written one by one, and waits for every write.
    Key &key = keys.emplace_back();
    key.nameStart = quint32(start);
    key.nameLength = quint8(name.size());
    key.kind = kind;
    key.locked = locked;
    key.unfolded = false;
    const auto *bytes = reinterpret_cast<const quint8 *>(name.data());
    const size_t length = size_t(name.size());
    headOf(bytes, length, key.head);
    if (((key.head[0] | key.head[1]) & 0x8080808080808080u) != 0
        || (length > 16 && !isAsciiPast16(bytes, length))) {
        key.unfolded = true;
        foldings.push_back({ quint32(start), quint32(foldedNames.size()) });
        const size_t foldedStart = foldedNames.size();
        appendUnits(foldedNames, FileNameCodec::decode(name).toCaseFolded());
        headOf(foldedNames.data() + foldedStart, foldedNames.size() - foldedStart, key.head);
    }
    key.head[0] = asciiFoldWord(key.head[0]);
    key.head[1] = asciiFoldWord(key.head[1]);
}

void FolderListing::reserve(qsizetype entries)
{
    // Most names are short.
    names.reserve(size_t(entries) * 16);
    keys.reserve(size_t(entries));
}

QByteArrayView FolderListing::foldingOf(const Key &key) const
{
    if (!key.unfolded)
        return QByteArrayView(names.data() + key.nameStart, key.nameLength);
    const auto at = std::lower_bound(foldings.begin(), foldings.end(), key.nameStart,
                                     [](const std::pair<quint32, quint32> &f, quint32 nameStart) {
                                         return f.first < nameStart;
                                     });
    const quint32 end = at + 1 == foldings.end() ? quint32(foldedNames.size()) : (at + 1)->second;
    return QByteArrayView(foldedNames.data() + at->second, qsizetype(end - at->second));
}

// The folded names past their first 16 bytes, then the exact names: for keys alike in
// their first 16 folded bytes, which few are, so it stays out of the sort's inner loops.
bool FolderListing::tailLess(const Key &a, const Key &b) const
{
    const QByteArrayView x = foldingOf(a);
    const QByteArrayView y = foldingOf(b);
    const qsizetype common = std::min(x.size(), y.size());
    for (qsizetype i = 16; i < common; ++i) {
        const quint8 cx = asciiFold(quint8(x[i]));
        const quint8 cy = asciiFold(quint8(y[i]));
        if (cx != cy)
            return cx < cy;
    }
    if (x.size() != y.size())
        return x.size() < y.size();
    const auto nameOf = [this](const Key &key) {
        return FileNameCodec::decode(QByteArrayView(names.data() + key.nameStart, key.nameLength));
    };
    return nameOf(a).compare(nameOf(b)) < 0;
}

void FolderListing::sort()
{
    sortKeys(true);
}

void FolderListing::sortKeys(bool deferRuns)
{
    // The order of QString::compare of the two folded names, ties by the exact names.
    const auto less = [this](const Key &a, const Key &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        return tailLess(a, b);
    };
    const size_t firstRow = rows.size();
    std::vector<Run> deferred;
    struct Defer
    {
        bool wanted() const { return deferRuns; }
        void operator()(const Key *at, std::ptrdiff_t size) const
        {
            runs->push_back({ quint32(firstRow + size_t(at - base)), quint32(size) });
        }
        bool deferRuns;
        const Key *base;
        size_t firstRow;
        std::vector<Run> *runs;
    };
    // Left uninitialised: every key in it is written before it is read.
    const std::unique_ptr<Key[]> scratch(new Key[keys.size()]);
    radixSort(keys.data(), scratch.get(), std::ptrdiff_t(keys.size()), 0, false, less,
              Defer { deferRuns, keys.data(), firstRow, &deferred });
    rows.reserve(rows.size() + keys.size());
    for (const Key &key : keys)
        rows.push_back({ key.nameStart, key.nameLength, key.kind, key.locked, false, noFolder });
    for (const Run &run : deferred) {
        for (quint32 row = run.start; row < run.start + run.size; ++row)
            rows[row].unsorted = true;
    }
    // Runs are found in the order of the rows, after any earlier ones.
    unsortedRuns.insert(unsortedRuns.end(), deferred.begin(), deferred.end());
    std::vector<Key>().swap(keys);
    std::vector<quint8>().swap(foldedNames);
    std::vector<std::pair<quint32, quint32>>().swap(foldings);
}

// Sorts the run that holds row as the whole listing would have: its names are made keys
// again in a listing of their own, which puts them in order, and the rows follow that.
void FolderListing::sortRunOf(qsizetype row) const
{
    const auto at = std::upper_bound(unsortedRuns.begin(), unsortedRuns.end(), quint32(row),
                                     [](quint32 r, const Run &run) { return r < run.start; })
        - 1;
    // Left in the list: its rows tell from now on that they are sorted.
    const Run run = *at;
    FolderListing ordered;
    ordered.names.reserve(run.size * 16);
    ordered.keys.reserve(run.size);
    // Each row's name at a place of its own in ordered's buffer, in the order they are added.
    std::vector<quint32> startOf;
    startOf.reserve(run.size);
    for (quint32 r = run.start; r < run.start + run.size; ++r) {
        startOf.push_back(quint32(ordered.names.size()));
        ordered.add(nameBytes(rows[r]), rows[r].kind, rows[r].locked);
    }
    ordered.sortKeys(false);
    const std::vector<Row> unsorted(rows.begin() + run.start, rows.begin() + run.start + run.size);
    for (quint32 i = 0; i < run.size; ++i) {
        const quint32 added
            = quint32(std::lower_bound(startOf.begin(), startOf.end(), ordered.rows[i].nameStart)
                      - startOf.begin());
        Row settled = unsorted[added];
        settled.unsorted = false;
        rows[run.start + i] = settled;
    }
}

QByteArrayView FolderListing::nameBytes(const Row &row) const
{
    return QByteArrayView(names.data() + row.nameStart, row.nameLength);
}

QString FolderListing::name(qsizetype row) const
{
    return FileNameCodec::decode(nameBytes(sortedRow(row)));
}

FolderItem *FolderListing::folder(qsizetype row) const
{
    const quint32 index = rows[size_t(row)].folder;
    return index == noFolder ? nullptr : folders[index].get();
}

void FolderListing::setFolder(qsizetype row, std::unique_ptr<FolderItem> folder)
{
    rows[size_t(row)].folder = quint32(folders.size());
    folders.push_back(std::move(folder));
}
