/*
 * Copies a file's bytes to a uniquely named file, syncs it and its folder, and can write them back
 * over the original. putBack() needs a make() that succeeded, since it relies on the copy's
 * descriptor and the size counted there.
 */
#include "backupcopy.h"

#include "filemetadata.h"
#include "fileops.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

BackupCopy::BackupCopy()
    : buffer(size_t(1) << 16)
{
}

BackupCopy::~BackupCopy()
{
    if (copy.isValid() && !kept)
        ::unlinkat(folder.get(), name.constData(), 0);
}

bool BackupCopy::make(int file, const struct stat &st, const QByteArray &fileName, int folderFd,
                      const QByteArray &folderPath, int *error)
{
    // A duplicate of its own, so the destructor can unlink the copy even after the caller closes
    // folderFd.
    folder.reset(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!folder.isValid()) {
        *error = errno;
        return false;
    }
    // No access at all while it is made: a folder's default ACL must not open it to anyone.
    copy = FileOps::createUnique(
        folder.get(), FileOps::prefixFor(fileName, QByteArray(), ".backup-", 6, "prefpad.backup-"),
        QByteArray(), 0, &name, error);
    if (!copy.isValid())
        return false;
    fullPath = (folderPath.endsWith('/') ? folderPath : folderPath + "/") + name;
    auto fail = [this, error](int e) {
        *error = e;
        ::unlinkat(folder.get(), name.constData(), 0);
        // Without a valid copy, the destructor does not unlink the name again.
        copy.reset();
        return false;
    };
    // size is both the next offset and the total: 100000 bytes take reads of 65536 and 34464, then
    // 0 ends the loop.
    for (size = 0;;) {
        const ssize_t n = ::pread(file, buffer.data(), buffer.size(), off_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        if (n == 0)
            break;
        if (const int e = FileOps::writeAll(copy.get(), buffer.data(), n, size))
            return fail(e);
        size += n;
    }
    // The file's owner may read its old bytes as the file itself lets them, and no one else.
    FileMetadata::giveAccessOf(file, st, copy.get());
    if (::fsync(copy.get()) != 0)
        return fail(errno);
    // Syncing the copy alone need not make its folder entry durable.
    if (const int e = FileOps::syncFolder(folder.get()))
        return fail(e);
    return true;
}

int BackupCopy::putBack(int file)
{
    for (qint64 at = 0; at < size;) {
        const ssize_t n = ::pread(copy.get(), buffer.data(), buffer.size(), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file before size sets no errno, so it is reported as EIO.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        if (const int e = FileOps::writeAll(file, buffer.data(), n, at))
            return e;
        at += n;
    }
    // If 140 bytes had replaced 100, this cuts the 40 left over.
    if (::ftruncate(file, off_t(size)) != 0 || ::fsync(file) != 0)
        return errno;
    return 0;
}
