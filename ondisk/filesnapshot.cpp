/*
 * Records what stands at a walked path and later tells how it differs from a new walk. The record
 * holds the link text, the folder's and file's identity, the metadata and a fingerprint of sampled
 * blocks. That fingerprint can come from bytes in memory, from a descriptor or from a Sampler fed
 * piece by piece; all three go through blockStarts and fingerprintOf, so equal content gives equal
 * values. changeFrom compares from the outside in, path before file and metadata before content,
 * and reads blocks only when the rest agrees.
 */
#include "filesnapshot.h"

#include "filemetadata.h"
#include "pathwalk.h"

#include <QHashFunctions>

#include <cstring>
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
    // Up to 65536 bytes the blocks cover the whole file: 10000 bytes give starts 0, 4096 and 8192.
    if (size <= blockSize * blockCount) {
        for (qint64 at = 0; at < size; at += blockSize)
            starts.push_back(at);
        return starts;
    }
    // Spreads 16 blocks evenly, the first at 0 and the last ending at the file's end: for 100000
    // bytes they start at 0, 6393, 12787 and so on up to 95904. Above 65536 bytes the starts are
    // at least 4096 apart, so no two blocks overlap.
    for (int i = 0; i < blockCount; ++i)
        starts.push_back(i * (size - blockSize) / (blockCount - 1));
    return starts;
}

quint64 mix(quint64 seed, const char *data, qint64 length)
{
    // Chains the blocks, so their order counts. qHashBits may give other values in another Qt
    // version, so results are for comparing within a running program, not for storing.
    return qHashBits(data, size_t(length), size_t(seed)) ^ (seed * 0x9E3779B97F4A7C15ULL);
}

// The fingerprint of a file of size bytes, whose blocks block(start, length) gives, or
// nullptr where it cannot; then there is no fingerprint.
template<typename BlockAt> std::optional<quint64> fingerprintOf(qint64 size, BlockAt block)
{
    // Starting from the size tells files of different length apart even where their blocks agree;
    // an empty file has no blocks and gives 0.
    quint64 seed = quint64(size);
    for (const qint64 start : blockStarts(size)) {
        const qint64 length = qMin(blockSize, size - start);
        const char *data = block(start, length);
        if (!data)
            return std::nullopt;
        seed = mix(seed, data, length);
    }
    return seed;
}

// The fingerprint of the first size bytes of the file open at fd.
std::optional<quint64> fingerprintAt(int fd, qint64 size)
{
    std::vector<char> block(blockSize);
    return fingerprintOf(size, [&](qint64 start, qint64 length) -> const char * {
        // pread leaves the descriptor's offset alone. A short read, as when the file has shrunk,
        // means no fingerprint.
        const ssize_t got = ::pread(fd, block.data(), size_t(length), off_t(start));
        return got == length ? block.data() : nullptr;
    });
}

} // namespace

quint64 FileSnapshot::fingerprint(const char *data, qint64 size)
{
    // The optional is read unchecked: only a null data could empty it, and with size 0 no block is
    // asked for.
    return *fingerprintOf(size, [data](qint64 start, qint64) { return data + start; });
}

FileSnapshot::Sampler::Sampler(qint64 size)
    : size(size)
    , starts(blockStarts(size))
    , blocks(size_t(qMin<qint64>(size, blockSize * blockCount)))
{
}

void FileSnapshot::Sampler::take(const char *data, qint64 length)
{
    // The blocks never overlap, and lie in order in the buffer.
    qint64 offset = 0;
    // Copies the part of each block that this piece covers. With size 10000, 4000 bytes taken and
    // 200 more arriving, 96 bytes complete the first block and 104 begin the second.
    for (const qint64 start : starts) {
        const qint64 end = qMin(start + blockSize, size);
        const qint64 from = qMax(start, at);
        const qint64 to = qMin(end, at + length);
        if (from < to)
            std::memcpy(blocks.data() + offset + (from - start), data + (from - at),
                        size_t(to - from));
        offset += end - start;
    }
    at += length;
}

quint64 FileSnapshot::Sampler::fingerprint() const
{
    // Walks the buffer in the order take filled it. All size bytes must have been taken before, or
    // the missing parts count as zeros.
    qint64 offset = 0;
    return *fingerprintOf(size, [&](qint64, qint64 length) {
        const char *block = blocks.data() + offset;
        offset += length;
        return block;
    });
}

void FileSnapshot::setFolder(const WalkedPath &walked)
{
    struct stat st;
    link = walked.link;
    // When the folder is not known, changeFrom skips its test for Moved.
    folderKnown = walked.error == 0 && ::fstat(walked.folder.get(), &st) == 0;
    if (folderKnown) {
        folderDevice = st.st_dev;
        folderInode = st.st_ino;
    }
}

FileSnapshot FileSnapshot::missing(const WalkedPath &walked)
{
    FileSnapshot file;
    file.setFolder(walked);
    return file;
}

FileSnapshot FileSnapshot::unread(const WalkedPath &walked, const struct stat &st)
{
    FileSnapshot file;
    file.setFolder(walked);
    file.exists = true;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    file.type = st.st_mode & S_IFMT;
    file.permissions = st.st_mode & 07777;
    file.ownerId = st.st_uid;
    file.groupId = st.st_gid;
    // Without a descriptor for the file the ACL stays empty, as if it had none.
    if (walked.file.isValid())
        file.accessAcl = FileMetadata::accessAcl(walked.file.get());
    file.size = st.st_size;
    file.mtimeSeconds = st.st_mtim.tv_sec;
    file.mtimeNanoseconds = st.st_mtim.tv_nsec;
    return file;
}

FileSnapshot FileSnapshot::of(const WalkedPath &walked, const struct stat &st, const char *data,
                              qint64 size)
{
    FileSnapshot file = unread(walked, st);
    file.hasContentFingerprint = true;
    // The data must be the st_size bytes that st describes: changeFrom reads the file again by the
    // recorded size, and another length would give another fingerprint.
    file.contentFingerprint = fingerprint(data, size);
    return file;
}

FileSnapshot FileSnapshot::of(const WalkedPath &walked, const struct stat &st,
                              const Sampler &sampler)
{
    FileSnapshot file = unread(walked, st);
    file.hasContentFingerprint = true;
    file.contentFingerprint = sampler.fingerprint();
    return file;
}

FileSnapshot FileSnapshot::found(const WalkedPath &walked, const struct stat *st, int readFd)
{
    if (!st)
        return missing(walked);
    FileSnapshot file = unread(walked, *st);
    // Only regular files are read; a failed read leaves the record without a fingerprint, as
    // unread does.
    if (readFd >= 0 && S_ISREG(st->st_mode)) {
        const std::optional<quint64> found = fingerprintAt(readFd, file.size);
        file.hasContentFingerprint = found.has_value();
        file.contentFingerprint = found.value_or(0);
    }
    return file;
}

FileSnapshot::Change FileSnapshot::changeFrom(const WalkedPath &walked, const struct stat *st,
                                              int readFd) const
{
    // A path that can no longer be walked, for whatever reason, counts as the file being gone.
    if (walked.error != 0)
        return exists ? Change::Deleted : Change::None;
    if (walked.link != link)
        return Change::LinkChanged;
    struct stat folder;
    if (folderKnown && ::fstat(walked.folder.get(), &folder) == 0
        && (folder.st_dev != folderDevice || folder.st_ino != folderInode))
        return Change::Moved;
    if (!st)
        return exists ? Change::Deleted : Change::None;
    if (!exists)
        return Change::Created;
    // Identity comes before size and time, so a file renamed over the old one is Replaced even if
    // both look alike.
    if (st->st_dev != device || st->st_ino != inode || (st->st_mode & S_IFMT) != type)
        return Change::Replaced;
    if (st->st_size != size || st->st_mtim.tv_sec != mtimeSeconds
        || st->st_mtim.tv_nsec != mtimeNanoseconds)
        return Change::Modified;
    if (!hasContentFingerprint || !S_ISREG(st->st_mode))
        return Change::None;
    // Same size and time, yet another program may have written within the
    // clock's resolution: compare the sampled blocks.
    if (readFd < 0)
        return Change::None; // a file this user may not read: size and time are all there is
    // An empty optional equals no value, so a file that cannot be read in full counts as Modified.
    return fingerprintAt(readFd, size) == contentFingerprint ? Change::None : Change::Modified;
}
