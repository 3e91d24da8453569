/*
 * Records what a path named, as link text, stat data and a sampled hash, and later compares the
 * disk with that record. changeOnDisk goes from the cheap checks to the costly one and reads file
 * contents only when everything else agrees. Both the bytes in memory and those on disk go through
 * fingerprintOf, so equal contents give equal prints.
 */
#include "loadedfile.h"

#include "uniquefd.h"

#include <QHashFunctions>

#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 blockSize = 4096;
constexpr int blockCount = 16;

// Where the fingerprint's blocks start: the whole file when it is small.
std::vector<qint64> blockStarts(qint64 size)
{
    std::vector<qint64> starts;
    // Up to 65536 bytes the blocks lie end to end: 10000 bytes give 0, 4096 and 8192. An empty
    // file has no block.
    if (size <= blockSize * blockCount) {
        for (qint64 at = 0; at < size; at += blockSize)
            starts.push_back(at);
        return starts;
    }
    // Spread evenly so that the last block ends at the file's end: for 100000 bytes the starts are
    // 0, 6393, 12787 and so on up to 95904. Multiplying before dividing keeps the rounding from
    // adding up.
    for (int i = 0; i < blockCount; ++i)
        starts.push_back(i * (size - blockSize) / (blockCount - 1));
    return starts;
}

// Each block's hash is seeded with the result so far, so the order of the blocks counts too. The
// product brings in all 64 bits of the seed even where size_t has only 32.
quint64 mix(quint64 seed, const char *data, qint64 length)
{
    return qHashBits(data, size_t(length), size_t(seed)) ^ (seed * 0x9E3779B97F4A7C15ULL);
}

// The fingerprint of a file of size bytes, whose blocks block(start, length) gives, or
// nullptr where it cannot; then there is no fingerprint.
template<typename BlockAt> std::optional<quint64> fingerprintOf(qint64 size, BlockAt block)
{
    quint64 seed = quint64(size);
    for (const qint64 start : blockStarts(size)) {
        // Only the last block of a small file can be shorter, such as 1808 bytes for a file of
        // 10000.
        const qint64 length = qMin(blockSize, size - start);
        const char *data = block(start, length);
        if (!data)
            return std::nullopt;
        seed = mix(seed, data, length);
    }
    return seed;
}

} // namespace

quint64 LoadedFile::fingerprint(const char *data, qint64 size)
{
    // Dereferenced unchecked: data must not be null unless size is 0, when no block is asked for.
    return *fingerprintOf(size, [data](qint64 start, qint64) { return data + start; });
}

QByteArray LoadedFile::linkOf(const QByteArray &path)
{
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL, so the length comes from n. It fails on a path that is
    // no link, which gives the empty result.
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
    return n > 0 ? QByteArray(buffer, qsizetype(n)) : QByteArray();
}

LoadedFile LoadedFile::missing(const QByteArray &path)
{
    LoadedFile file;
    // A link that leads nowhere still has a text to compare, although stat finds no file.
    file.link = linkOf(path);
    return file;
}

LoadedFile LoadedFile::unread(const QByteArray &path, const struct stat &st)
{
    LoadedFile file;
    file.link = linkOf(path);
    file.exists = true;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    // Only the file type is kept, so a change of permissions does not look like another file.
    file.type = st.st_mode & S_IFMT;
    file.size = st.st_size;
    file.mtimeSeconds = st.st_mtim.tv_sec;
    file.mtimeNanoseconds = st.st_mtim.tv_nsec;
    return file;
}

LoadedFile LoadedFile::of(const QByteArray &path, const struct stat &st, const char *data,
                          qint64 size)
{
    LoadedFile file = unread(path, st);
    file.printed = true;
    file.print = fingerprint(data, size);
    return file;
}

LoadedFile::Change LoadedFile::changeOnDisk(const QByteArray &path) const
{
    // Comes first because stat follows links: a link turned to another file would otherwise be
    // reported as Replaced.
    if (linkOf(path) != link)
        return Change::LinkChanged;
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return exists ? Change::Deleted : Change::None;
    if (!exists)
        return Change::Created;
    if (st.st_dev != device || st.st_ino != inode || (st.st_mode & S_IFMT) != type)
        return Change::Replaced;
    if (st.st_size != size || st.st_mtim.tv_sec != mtimeSeconds
        || st.st_mtim.tv_nsec != mtimeNanoseconds)
        return Change::Modified;
    // A record made by unread has no print to compare with, so size and time have to do.
    if (!printed || !S_ISREG(st.st_mode))
        return Change::None;
    // Same size and time, yet another program may have written within the
    // clock's resolution: compare the sampled blocks.
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid())
        return Change::Modified;
    // One buffer is enough, as fingerprintOf mixes in each block before it asks for the next.
    std::vector<char> block(blockSize);
    const std::optional<quint64> now
        = fingerprintOf(size, [&](qint64 start, qint64 length) -> const char * {
              const ssize_t got = ::pread(fd.get(), block.data(), size_t(length), off_t(start));
              // A short read means the file shrank or failed meanwhile, and leaves no fingerprint.
              return got == length ? block.data() : nullptr;
          });
    // An empty optional equals no value, so a failed read counts as Modified.
    return now == print ? Change::None : Change::Modified;
}
