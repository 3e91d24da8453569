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

bool isAscii(QByteArrayView name)
{
    quint8 high = 0;
    for (const char c : name)
        high |= quint8(c);
    return high < 0x80;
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
// whose outcomes a processor cannot guess.
template<typename Key, typename Less>
void radixSort(Key *begin, Key *end, Key *scratch, int byte, const Less &less)
{
    constexpr std::ptrdiff_t smallRun = 32;
    const std::ptrdiff_t size = end - begin;
    if (size <= smallRun || byte == 16) {
        std::sort(begin, end, less);
        return;
    }
    const auto digit = [byte](const Key &key) {
        return unsigned(key.head[byte / 8] >> (56 - 8 * (byte % 8))) & 0xFF;
    };
    std::ptrdiff_t count[256] = {};
    for (const Key *key = begin; key != end; ++key)
        ++count[digit(*key)];
    if (count[digit(*begin)] == size) {
        // As many names share their first letters, keys alike in this byte are often
        // alike in the next ones too: the first byte that tells two apart, in one pass.
        quint64 differ[2] = { 0, 0 };
        for (const Key *key = begin; key != end; ++key) {
            differ[0] |= key->head[0] ^ begin->head[0];
            differ[1] |= key->head[1] ^ begin->head[1];
        }
        const int first = differ[0] != 0 ? qCountLeadingZeroBits(differ[0]) / 8
            : differ[1] != 0             ? 8 + qCountLeadingZeroBits(differ[1]) / 8
                                         : 16;
        radixSort(begin, end, scratch, first, less);
        return;
    }
    std::ptrdiff_t next[256];
    std::ptrdiff_t offset = 0;
    for (int d = 0; d < 256; ++d) {
        next[d] = offset;
        offset += count[d];
    }
    for (const Key *key = begin; key != end; ++key)
        scratch[next[digit(*key)]++] = *key;
    std::copy(scratch, scratch + size, begin);
    Key *run = begin;
    for (int d = 0; d < 256; ++d) {
        if (count[d] > 1)
            radixSort(run, run + count[d], scratch, byte + 1, less);
        run += count[d];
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
    rows.push_back({ quint32(start), quint8(name.size()), kind, locked, noFolder });
}

// Most names are ASCII, where folding is A-Z to a-z: done as the key is made and again
// where keys are alike, much faster than QString::toCaseFolded(), which only the other
// names go through.
void FolderListing::add(QByteArrayView name, EntryKind kind, bool locked)
{
    name = name.first(std::min(name.size(), qsizetype(255)));
    const size_t start = names.size();
    names.insert(names.end(), name.begin(), name.end());
    Key key { { 0, 0 }, quint32(start), quint8(name.size()), kind, locked, false };
    const quint8 *folding = reinterpret_cast<const quint8 *>(name.data());
    size_t length = size_t(name.size());
    if (!isAscii(name)) {
        key.unfolded = true;
        foldings.push_back({ quint32(start), quint32(foldedNames.size()) });
        const size_t foldedStart = foldedNames.size();
        appendUnits(foldedNames, FileNameCodec::decode(name).toCaseFolded());
        folding = foldedNames.data() + foldedStart;
        length = foldedNames.size() - foldedStart;
    }
    // The first byte the most significant, zeros past the name's end.
    uchar head[16] = {};
    std::memcpy(head, folding, std::min(length, size_t(16)));
    key.head[0] = asciiFoldWord(qFromBigEndian<quint64>(head));
    key.head[1] = asciiFoldWord(qFromBigEndian<quint64>(head + 8));
    keys.push_back(key);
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

void FolderListing::sort()
{
    // The folded names past their first 16 bytes, for keys alike: negative, zero or
    // positive as QString::compare of the two folded names.
    const auto compareTails = [this](const Key &a, const Key &b) {
        const QByteArrayView x = foldingOf(a);
        const QByteArrayView y = foldingOf(b);
        const qsizetype common = std::min(x.size(), y.size());
        for (qsizetype i = 16; i < common; ++i) {
            const quint8 cx = asciiFold(quint8(x[i]));
            const quint8 cy = asciiFold(quint8(y[i]));
            if (cx != cy)
                return int(cx) - int(cy);
        }
        return int(x.size() - y.size());
    };
    const auto nameOf = [this](const Key &key) {
        return FileNameCodec::decode(QByteArrayView(names.data() + key.nameStart, key.nameLength));
    };
    const auto less = [&](const Key &a, const Key &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        const int byTail = compareTails(a, b);
        if (byTail != 0)
            return byTail < 0;
        return nameOf(a).compare(nameOf(b)) < 0;
    };
    // Left uninitialised: every key in it is written before it is read.
    const std::unique_ptr<Key[]> scratch(new Key[keys.size()]);
    radixSort(keys.data(), keys.data() + keys.size(), scratch.get(), 0, less);
    rows.reserve(rows.size() + keys.size());
    for (const Key &key : keys)
        rows.push_back({ key.nameStart, key.nameLength, key.kind, key.locked, noFolder });
    std::vector<Key>().swap(keys);
    std::vector<quint8>().swap(foldedNames);
    std::vector<std::pair<quint32, quint32>>().swap(foldings);
}

QByteArrayView FolderListing::nameBytes(const Row &row) const
{
    return QByteArrayView(names.data() + row.nameStart, row.nameLength);
}

QString FolderListing::name(qsizetype row) const
{
    return FileNameCodec::decode(nameBytes(rows[size_t(row)]));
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
