#include "settingsfilewriter.h"

#include "uniquefd.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// How many symbolic links are followed before giving up, as the kernel does.
constexpr int maxLinkHops = 40;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

SettingsFileWriter::Result failure(const QString &reason)
{
    SettingsFileWriter::Result result;
    result.reason = reason;
    return result;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The rule fs.protected_symlinks enforces, kept whatever the sysctl says:
// in a sticky folder anyone may write, root follows only its own links and the folder owner's.
bool plantedLink(const QByteArray &linkPath, const struct stat &link)
{
    if (::geteuid() != 0)
        return false;
    struct stat folder;
    if (::stat(folderOf(linkPath).constData(), &folder) != 0)
        return false;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return shared && link.st_uid != 0 && link.st_uid != folder.st_uid;
}

bool isMember(gid_t gid)
{
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(qMax(count, 0)));
    if (count <= 0 || ::getgroups(count, groups.data()) != count)
        return false;
    for (const gid_t g : groups) {
        if (g == gid)
            return true;
    }
    return false;
}

// Whether a new file made by this user can be given the old one's owner and group.
bool canGiveOwner(const struct stat &old)
{
    return ::geteuid() == 0 || (old.st_uid == ::geteuid() && isMember(old.st_gid));
}

int writeAll(int fd, const char *data, qint64 size, qint64 offset)
{
    qint64 done = 0;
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

QByteArray randomSuffix()
{
    return QByteArray::number(QRandomGenerator::global()->generate() & 0xffffff, 16);
}

// A new file of this user's in folder, named from prefix and a random part.
UniqueFd createUnique(int folder, const QByteArray &prefix, const QByteArray &suffix, mode_t mode,
                      QByteArray *name, int *error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = prefix + randomSuffix() + suffix;
        UniqueFd fd(::openat(folder, name->constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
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

// Gives `to` every extended attribute of `from` (ACLs included), and takes
// away those it was born with that from lacks, such as an inherited default ACL.
bool copyAttributes(int from, int to)
{
    auto names = [](int fd, std::vector<char> *list) {
        for (;;) {
            const ssize_t size = ::flistxattr(fd, nullptr, 0);
            if (size < 0)
                return errno == ENOTSUP;
            list->resize(size_t(size));
            const ssize_t got = ::flistxattr(fd, list->data(), list->size());
            if (got >= 0) {
                list->resize(size_t(got));
                return true;
            }
            if (errno != ERANGE)
                return false;
        }
    };
    std::vector<char> oldNames, newNames;
    if (!names(from, &oldNames) || !names(to, &newNames))
        return false;
    auto has = [](const std::vector<char> &list, const char *name) {
        for (size_t at = 0; at < list.size(); at += std::strlen(list.data() + at) + 1) {
            if (std::strcmp(list.data() + at, name) == 0)
                return true;
        }
        return false;
    };
    for (size_t at = 0; at < newNames.size(); at += std::strlen(newNames.data() + at) + 1) {
        const char *name = newNames.data() + at;
        if (!has(oldNames, name) && ::fremovexattr(to, name) != 0)
            return false;
    }
    std::vector<char> value;
    for (size_t at = 0; at < oldNames.size(); at += std::strlen(oldNames.data() + at) + 1) {
        const char *name = oldNames.data() + at;
        const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(size_t(size));
        const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
        if (got < 0 || ::fsetxattr(to, name, value.data(), size_t(got), 0) != 0)
            return false;
    }
    return true;
}

enum class Outcome { Done, Failed, CannotKeep };

struct Target
{
    UniqueFd folder;
    QByteArray folderPath;
    QByteArray name;
    bool exists = false;
    struct stat st = {};
    UniqueFd file; // the old file, open for writing (and reading where allowed)
    bool readable = false;
};

Outcome replace(Target &target, const QByteArray &path, const QByteArray &bytes,
                SettingsFileWriter::Result *result)
{
    QByteArray tempName;
    int error = 0;
    // A new file gets the usual mode (umask, default ACL); an old one's is copied below.
    UniqueFd temp = createUnique(target.folder.get(), "." + target.name + ".", ".new",
                                 target.exists ? 0600 : 0666, &tempName, &error);
    if (!temp.isValid()) {
        result->reason = errorText(error);
        if (error == EACCES || error == EPERM) {
            result->inPlaceBecause = QStringLiteral("the folder refuses new files");
            return Outcome::CannotKeep;
        }
        return Outcome::Failed;
    }
    auto discard = [&](Outcome outcome, const QString &why) {
        ::unlinkat(target.folder.get(), tempName.constData(), 0);
        (outcome == Outcome::Failed ? result->reason : result->inPlaceBecause) = why;
        return outcome;
    };
    if (const int e = writeAll(temp.get(), bytes.constData(), bytes.size(), 0))
        return discard(Outcome::Failed, errorText(e));
    if (target.exists) {
        const struct stat &old = target.st;
        struct stat made;
        if (::fstat(temp.get(), &made) != 0)
            return discard(Outcome::Failed, errorText(errno));
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid)
            && ::fchown(temp.get(), old.st_uid, old.st_gid) != 0)
            return discard(Outcome::CannotKeep, QStringLiteral("its owner could not be kept"));
        if (!copyAttributes(target.file.get(), temp.get()))
            return discard(Outcome::CannotKeep,
                           QStringLiteral("its extended attributes could not be kept"));
        // After the owner: changing that clears the set-user and set-group bits.
        if (::fchmod(temp.get(), old.st_mode & 07777) != 0)
            return discard(Outcome::CannotKeep, QStringLiteral("its mode could not be kept"));
    }
    if (::fsync(temp.get()) != 0)
        return discard(Outcome::Failed, errorText(errno));
    if (target.exists) {
        // The rename replaces whatever has the name now; it must still be the file checked.
        struct stat now;
        if (::fstatat(target.folder.get(), target.name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0
            || now.st_dev != target.st.st_dev || now.st_ino != target.st.st_ino)
            return discard(Outcome::Failed,
                           QStringLiteral("another program replaced it while it was saved"));
    }
    if (::renameat(target.folder.get(), tempName.constData(), target.folder.get(),
                   target.name.constData())
        != 0) {
        const int e = errno;
        if (target.exists && (e == EBUSY || e == EXDEV))
            return discard(
                Outcome::CannotKeep,
                QStringLiteral("the system refused to replace it (%1)").arg(errorText(e)));
        return discard(Outcome::Failed, errorText(e));
    }
    // Makes the rename itself last; a folder that cannot be synced has nothing to lose.
    ::fsync(target.folder.get());
    struct stat now;
    if (::fstat(temp.get(), &now) == 0)
        result->written = LoadedFile::of(path, now, bytes.constData(), bytes.size());
    return Outcome::Done;
}

// Copies the old bytes into a new file in folder; on failure leaves nothing behind.
bool backUp(const Target &target, int folder, const QByteArray &folderPath, QByteArray *backupPath,
            int *error)
{
    QByteArray name;
    UniqueFd backup
        = createUnique(folder, target.name + ".backup-", QByteArray(), 0600, &name, error);
    if (!backup.isValid())
        return false;
    std::vector<char> chunk(1 << 16);
    qint64 at = 0;
    for (;;) {
        const ssize_t n = ::pread(target.file.get(), chunk.data(), chunk.size(), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = errno;
            break;
        }
        if (n == 0) {
            if (::fsync(backup.get()) != 0) {
                *error = errno;
                break;
            }
            ::fsync(folder);
            *backupPath = folderPath + "/" + name;
            return true;
        }
        if ((*error = writeAll(backup.get(), chunk.data(), n, at)) != 0)
            break;
        at += n;
    }
    ::unlinkat(folder, name.constData(), 0);
    return false;
}

// Makes path and its missing parents as folders only this user may enter.
bool makeFolders(const QByteArray &path)
{
    for (qsizetype slash = 0; (slash = path.indexOf('/', slash + 1)) > 0;) {
        if (::mkdir(path.left(slash).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

SettingsFileWriter::Result writeInPlace(Target &target, const QByteArray &path,
                                        const QByteArray &bytes, const QByteArray &stateDir,
                                        SettingsFileWriter::Result result)
{
    result.method = SettingsFileWriter::Method::InPlace;
    result.reason.clear();

    // The old bytes go somewhere safe before the file is touched: beside it, or
    // where the folder refuses that, in the user's state folder.
    QByteArray backupPath;
    if (target.readable && target.st.st_size > 0) {
        int error = 0;
        if (!backUp(target, target.folder.get(), target.folderPath, &backupPath, &error)) {
            const QByteArray state
                = stateDir.isEmpty() ? SettingsFileWriter::userStateDir() : stateDir;
            const UniqueFd stateFd(
                makeFolders(state) ? ::open(state.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                   : -1);
            if (!stateFd.isValid() || !backUp(target, stateFd.get(), state, &backupPath, &error)) {
                result.reason = QStringLiteral("no backup of the old contents could be made (%1)")
                                    .arg(errorText(stateFd.isValid() ? error : errno));
                return result;
            }
        }
    }
    const off_t oldSize = target.st.st_size;
    auto failed = [&](int error, bool touched) {
        SettingsFileWriter::Result r = result;
        r.ok = false;
        r.reason = errorText(error);
        if (touched) {
            // Never larger than it was: what a failed write added past the old end goes.
            if (::ftruncate(target.file.get(), oldSize) == 0)
                ::fdatasync(target.file.get());
            r.backupPath = backupPath;
        } else if (!backupPath.isEmpty()) {
            ::unlink(backupPath.constData());
        }
        return r;
    };
    // Reserving the space first means a full disk stops us before an old byte is overwritten;
    // the size stays, so a reservation that fails half way leaves the file as it was.
    if (!bytes.isEmpty()) {
        int e;
        do
            e = ::fallocate(target.file.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) == 0
                ? 0
                : errno;
        while (e == EINTR);
        if (e == EOPNOTSUPP || e == ENOSYS) {
            // No way to reserve: the write may stop half way, so only with the old bytes kept.
            if (oldSize > 0 && backupPath.isEmpty()) {
                SettingsFileWriter::Result r = failed(e, false);
                r.reason = QStringLiteral("its file system cannot reserve the space, and without "
                                          "reading it no backup could be made");
                return r;
            }
        } else if (e != 0) {
            // A reservation past the old end that the file system kept in part is given back.
            ::ftruncate(target.file.get(), oldSize);
            return failed(e, false);
        }
    }
    if (const int e = writeAll(target.file.get(), bytes.constData(), bytes.size(), 0))
        return failed(e, true);
    if (::ftruncate(target.file.get(), off_t(bytes.size())) != 0)
        return failed(errno, true);
    if (::fdatasync(target.file.get()) != 0)
        return failed(errno, true);
    if (!backupPath.isEmpty())
        ::unlink(backupPath.constData());
    struct stat now;
    if (::fstat(target.file.get(), &now) == 0)
        result.written = LoadedFile::of(path, now, bytes.constData(), bytes.size());
    result.ok = true;
    return result;
}

} // namespace

QByteArray SettingsFileWriter::userStateDir()
{
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    if (state.startsWith('/'))
        return state + "/prefpad";
    return qgetenv("HOME") + "/.local/state/prefpad";
}

SettingsFileWriter::Result SettingsFileWriter::write(const QByteArray &path,
                                                     const QByteArray &bytes,
                                                     const QByteArray &stateDir)
{
    if (path.isEmpty())
        return failure(QStringLiteral("no settings file was given"));

    // Follow symbolic links by hand, so that the file written is their target
    // and each link can be judged on the way.
    QByteArray filePath = path;
    for (int hops = 0;; ++hops) {
        struct stat link;
        if (::lstat(filePath.constData(), &link) != 0) {
            if (errno == ENOENT)
                break;
            return failure(errorText(errno));
        }
        if (!S_ISLNK(link.st_mode))
            break;
        if (hops == maxLinkHops)
            return failure(errorText(ELOOP));
        if (plantedLink(filePath, link))
            return failure(QStringLiteral(
                "it is a symbolic link that another user put in a folder open to everyone"));
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(filePath.constData(), buffer, sizeof buffer);
        if (n < 0)
            return failure(errorText(errno));
        const QByteArray next(buffer, qsizetype(n));
        filePath = next.startsWith('/') ? next : folderOf(filePath) + "/" + next;
    }

    Target target;
    target.folderPath = folderOf(filePath);
    target.name = filePath.mid(filePath.lastIndexOf('/') + 1);
    if (target.name.isEmpty())
        return failure(errorText(EISDIR));
    target.folder.reset(::open(target.folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target.folder.isValid())
        return failure(errorText(errno));
    if (::fstatat(target.folder.get(), target.name.constData(), &target.st, AT_SYMLINK_NOFOLLOW)
        == 0) {
        if (S_ISDIR(target.st.st_mode))
            return failure(errorText(EISDIR));
        if (!S_ISREG(target.st.st_mode))
            return failure(QStringLiteral("not a regular file"));
        target.exists = true;
    } else if (errno != ENOENT) {
        return failure(errorText(errno));
    }

    Result result;
    if (target.exists) {
        // Opened now, so that a file the user may not write is refused before anything is made.
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        target.file.reset(::openat(target.folder.get(), target.name.constData(), O_RDWR | flags));
        target.readable = target.file.isValid();
        if (!target.file.isValid() && errno == EACCES)
            target.file.reset(
                ::openat(target.folder.get(), target.name.constData(), O_WRONLY | flags));
        if (!target.file.isValid())
            return failure(errorText(errno));
        if (::fstat(target.file.get(), &target.st) != 0 || !S_ISREG(target.st.st_mode))
            return failure(QStringLiteral("not a regular file"));
        if (target.st.st_nlink > 1)
            result.inPlaceBecause = QStringLiteral("it has other hard links");
        else if (!canGiveOwner(target.st))
            result.inPlaceBecause = QStringLiteral("its owner or group could not be kept");
    }
    if (result.inPlaceBecause.isEmpty()) {
        switch (replace(target, path, bytes, &result)) {
        case Outcome::Done:
            result.ok = true;
            return result;
        case Outcome::Failed:
            return failure(result.reason);
        case Outcome::CannotKeep:
            break;
        }
    }
    if (!target.exists)
        return failure(result.reason);
    return writeInPlace(target, path, bytes, stateDir, result);
}
