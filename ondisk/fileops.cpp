/*
 * Writes, creates, cleans up and syncs files relative to an open folder descriptor. Temporary
 * files get a name of prefix, six random hex digits and suffix, and the cleanup recognises them by
 * that same shape, so the generator and the matcher must change together. An flock tells a file in
 * use from a leftover: createHeld takes the lock, and removeUnheld deletes only what it can lock
 * itself. Errors come back as errno values, not through errno.
 */
#include "fileops.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int randomDigits = 6;

QByteArray randomSuffix()
{
    // 24 random bits are at most six hex digits; padding turns 1a2b into 001a2b, so that the
    // length is fixed as isUniqueName expects.
    return QByteArray::number(QRandomGenerator::global()->generate() & 0xffffff, 16)
        .rightJustified(randomDigits, '0');
}

// Whether name could be one that createUnique made from prefix and suffix.
bool isUniqueName(const QByteArray &name, const QByteArray &prefix, const QByteArray &suffix)
{
    // The exact length is checked first, so prefix and suffix cannot overlap in a short name.
    if (name.size() != prefix.size() + randomDigits + suffix.size() || !name.startsWith(prefix)
        || !name.endsWith(suffix))
        return false;
    // Lower case only, as QByteArray::number writes hex digits.
    for (qsizetype i = prefix.size(); i < prefix.size() + randomDigits; ++i) {
        const char c = name.at(i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

int FileOps::writeAll(int fd, const char *data, qint64 size, qint64 offset)
{
    qint64 done = 0;
    // A write may take fewer bytes than asked, so the rest is tried again from where it stopped. A
    // result of 0 is reported as EIO, since repeating it could loop for ever.
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}

UniqueFd FileOps::createUnique(int folder, const QByteArray &prefix, const QByteArray &suffix,
                               mode_t mode, QByteArray *name, int *error)
{
    // O_EXCL makes the kernel refuse a name already taken, and only that refusal is worth another
    // random name; other errors end the attempt.
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = prefix + randomSuffix() + suffix;
        UniqueFd fd(::openat(folder, name->constData(),
                             O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (fd.isValid())
            return fd;
        if (errno != EEXIST) {
            *error = errno;
            return UniqueFd();
        }
    }
    *error = EEXIST;
    return UniqueFd();
}

UniqueFd FileOps::createHeld(int folder, const QByteArray &prefix, const QByteArray &suffix,
                             mode_t mode, QByteArray *name, int *error)
{
    // Made without a name, locked, then named: there is no moment in which it is there unheld.
    UniqueFd fd(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    // An error saying that unnamed files are not supported falls through to createUnique below;
    // other errors are returned.
    if (fd.isValid()) {
        ::flock(fd.get(), LOCK_EX);
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            *name = prefix + randomSuffix() + suffix;
            // linkat follows the /proc link to the open file and so gives the unnamed inode its
            // name. It does not overwrite an existing entry, which makes EEXIST the cue for a new
            // name.
            if (::linkat(AT_FDCWD, self.constData(), folder, name->constData(), AT_SYMLINK_FOLLOW)
                == 0)
                return fd;
            if (errno != EEXIST)
                break;
        }
        // A hundred taken names also end here, with EEXIST.
        if (errno != ENOENT) { // ENOENT: no /proc to name it through
            *error = errno;
            return UniqueFd();
        }
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        *error = errno; // what a file made by name would meet too
        return UniqueFd();
    }
    // A file system without unnamed files: made by name, and locked at once.
    UniqueFd named = createUnique(folder, prefix, suffix, mode, name, error);
    if (named.isValid())
        ::flock(named.get(), LOCK_EX);
    return named;
}

QByteArray FileOps::prefixFor(const QByteArray &fileName, const QByteArray &before,
                              const QByteArray &after, qsizetype added, const QByteArray &fixed)
{
    // With NAME_MAX at 255, a 250-byte name with 1 byte before, 1 after and 6 added comes to 258,
    // so fixed is used.
    return fileName.size() + before.size() + after.size() + added <= NAME_MAX
        ? before + fileName + after
        : fixed;
}

void FileOps::removeUnheld(int folder, const QByteArray &prefix, const QByteArray &suffix)
{
    // A descriptor of its own, because the stream takes it over: closedir closes it later, and it
    // is closed by hand only if fdopendir failed.
    const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    while (const struct dirent *entry = ::readdir(list)) {
        const QByteArray name(entry->d_name);
        if (!isUniqueName(name, prefix, suffix))
            continue;
        // O_NONBLOCK keeps a FIFO with a matching name from stalling the open; it is then dropped
        // for not being a regular file.
        const UniqueFd fd(::openat(folder, entry->d_name,
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st, named;
        // A file with a second hard link is left alone. LOCK_NB makes a file that is in use fail
        // at once instead of waiting for its holder.
        if (!fd.isValid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid() || st.st_nlink != 1
            || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the file that was locked: then no save is writing it.
        if (::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == st.st_dev && named.st_ino == st.st_ino)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(list);
}

int FileOps::syncFolder(int folder)
{
    // Opened anew for reading because fsync refuses an O_PATH descriptor. A folder that may not be
    // read cannot be synced this way, and that counts as success.
    const UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isValid())
        return errno == EACCES ? 0 : errno;
    return ::fsync(fd.get()) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
}
