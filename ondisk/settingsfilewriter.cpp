#include "settingsfilewriter.h"

#include "pathwalk.h"
#include "uniquefd.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <new>
#include <pwd.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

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

// Why a source handed over less than a whole file, when no write failed.
QString unmadeText()
{
    return QStringLiteral("the list holds text the file cannot hold");
}

QByteArray randomSuffix()
{
    return QByteArray::number(QRandomGenerator::global()->generate() & 0xffffff, 16);
}

// The start of a name made from a file's own name; a fixed one where that would make the
// name longer than a folder entry may be, which a legal name close to the limit would.
QByteArray prefixFor(const QByteArray &fileName, const QByteArray &before, const QByteArray &after,
                     qsizetype added, const QByteArray &fixed)
{
    return fileName.size() + before.size() + after.size() + added <= NAME_MAX
        ? before + fileName + after
        : fixed;
}

// A new file of this user's in folder, named from prefix and a random part; open for reading
// too, so that what was written can be fingerprinted from the file itself.
UniqueFd createUnique(int folder, const QByteArray &prefix, const QByteArray &suffix, mode_t mode,
                      QByteArray *name, int *error)
{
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

// Whether nothing in folder may be renamed or removed (chattr +a).
bool isAppendOnly(int folder)
{
    const UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    return fd.isValid() && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0
        && (flags & FS_APPEND_FL) != 0;
}

// Makes what was written in folder last; a file system that cannot sync folders has nothing
// to lose.
int syncFolder(int folder)
{
    const UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isValid())
        return errno == EACCES ? 0 : errno;
    return ::fsync(fd.get()) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
}

// The temporary file of a replace in progress, for a signal handler to remove.
struct PendingTemporary
{
    volatile sig_atomic_t set = 0;
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};
PendingTemporary pending;

void removePendingAndEnd(int signal)
{
    if (pending.set)
        ::unlinkat(pending.folder, pending.name, 0);
    // The default action once the handler returns, as the signal would have done.
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Records a temporary file for the signal handler while it lives.
class PendingGuard
{
public:
    PendingGuard(int folder, const QByteArray &name)
    {
        if (name.size() > NAME_MAX)
            return;
        pending.set = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        pending.folder = folder;
        std::memcpy(pending.name, name.constData(), size_t(name.size()) + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        pending.set = 1;
    }
    ~PendingGuard() { pending.set = 0; }
    PendingGuard(const PendingGuard &) = delete;
    PendingGuard &operator=(const PendingGuard &) = delete;
};

enum class Outcome { Done, Failed, CannotKeep, Changed };

struct Target
{
    WalkedPath walked; // the folder, the name and what stood there at the start
    bool exists = false;
    struct stat st = {};
    UniqueFd file; // the old file, open for writing (and reading where allowed)
    bool readable = false;
    // Nothing in the folder may be renamed or removed (chattr +a).
    bool appendOnlyFolder = false;
    const LoadedFile *expected = nullptr; // what the caller last saw there
};

// What one way of writing did.
struct Step
{
    Outcome outcome = Outcome::Failed;
    QString reason; // why it failed, in words
    QString inPlaceBecause; // for CannotKeep: why the other way is needed
    QByteArray backupPath;
    LoadedFile written;
    LoadedFile::Change change = LoadedFile::Change::None;
    LoadedFile found;
};

Step failedStep(Outcome outcome, const QString &why, const QString &reason = QString())
{
    Step step;
    step.outcome = outcome;
    (outcome == Outcome::CannotKeep ? step.inPlaceBecause : step.reason) = why;
    if (!reason.isEmpty())
        step.reason = reason;
    return step;
}

// Checks, where the write acts, that what has the name is still what the caller saw;
// a deleted file is written anew, as any missing one.
bool unchanged(const Target &target, Step *step)
{
    if (!target.expected)
        return true;
    struct stat now;
    const bool there = ::fstatat(target.walked.folder.get(), target.walked.name.constData(), &now,
                                 AT_SYMLINK_NOFOLLOW)
        == 0;
    const bool same = there && target.exists && now.st_dev == target.st.st_dev
        && now.st_ino == target.st.st_ino;
    // The open file's own fstat, fresh, when the name still is that file.
    if (same && ::fstat(target.file.get(), &now) != 0)
        return false;
    const int readFd = same && target.readable ? target.file.get() : -1;
    const LoadedFile::Change change
        = target.expected->changeFrom(target.walked, there ? &now : nullptr, readFd);
    if (change == LoadedFile::Change::None || change == LoadedFile::Change::Deleted)
        return true;
    step->outcome = Outcome::Changed;
    step->change = change;
    step->found = LoadedFile::found(target.walked, there ? &now : nullptr, readFd);
    step->reason = QStringLiteral("another program changed it since it was read");
    return false;
}

Step replace(const Target &target, const ByteSource &source)
{
    const int folder = target.walked.folder.get();
    const QByteArray &name = target.walked.name;
    QByteArray tempName;
    int error = 0;
    // A new file gets the usual mode (umask, default ACL); an old one's is copied below.
    UniqueFd temp = createUnique(folder, prefixFor(name, ".", ".", 6 + 4, ".prefpad-"), ".new",
                                 target.exists ? 0600 : 0666, &tempName, &error);
    if (!temp.isValid()) {
        if (error == EACCES || error == EPERM)
            return failedStep(Outcome::CannotKeep, QStringLiteral("the folder refuses new files"),
                              errorText(error));
        return failedStep(Outcome::Failed, errorText(error));
    }
    const PendingGuard guard(folder, tempName);
    auto discard = [&](Outcome outcome, const QString &why) {
        ::unlinkat(folder, tempName.constData(), 0);
        return failedStep(outcome, why);
    };
    // Written as it is made: the whole file never needs to be in memory.
    qint64 written = 0;
    int writeError = 0;
    const bool complete = source([&](const char *data, qsizetype size) {
        writeError = writeAll(temp.get(), data, size, written);
        written += size;
        return writeError == 0;
    });
    if (writeError != 0)
        return discard(Outcome::Failed, errorText(writeError));
    if (!complete)
        return discard(Outcome::Failed, unmadeText());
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
    Step step;
    if (!unchanged(target, &step)) {
        ::unlinkat(folder, tempName.constData(), 0);
        return step;
    }
    if (target.exists) {
        // The rename replaces whatever has the name now; it must still be the file checked.
        struct stat now;
        if (::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0
            || now.st_dev != target.st.st_dev || now.st_ino != target.st.st_ino)
            return discard(Outcome::Failed,
                           QStringLiteral("another program replaced it while it was saved"));
    }
    // Checked before the file takes the name: some file systems report a failed write only
    // when the file is closed.
    struct stat made;
    if (::fstat(temp.get(), &made) != 0)
        return discard(Outcome::Failed, errorText(errno));
    // Its fingerprint read back from the new file: its bytes were never all in memory.
    const LoadedFile writtenRecord = LoadedFile::found(target.walked, &made, temp.get());
    if (::close(temp.release()) != 0)
        return discard(Outcome::Failed, errorText(errno));
    // A new file takes the name only while nothing else has it.
    int renamed = target.exists
        ? ::renameat(folder, tempName.constData(), folder, name.constData())
        : ::renameat2(folder, tempName.constData(), folder, name.constData(), RENAME_NOREPLACE);
    if (renamed != 0 && !target.exists && errno == EINVAL) // a file system without it
        renamed = ::renameat(folder, tempName.constData(), folder, name.constData());
    if (renamed != 0) {
        const int e = errno;
        if (e == EEXIST)
            return discard(Outcome::Failed,
                           QStringLiteral("another program made it while it was saved"));
        if (target.exists && (e == EBUSY || e == EXDEV || e == EPERM))
            return discard(
                Outcome::CannotKeep,
                QStringLiteral("the system refused to replace it (%1)").arg(errorText(e)));
        return discard(Outcome::Failed, errorText(e));
    }
    step.written = writtenRecord;
    // The new file has the name, but a crash could still take the rename back.
    if (const int e = syncFolder(folder)) {
        step.outcome = Outcome::Failed;
        step.reason = QStringLiteral("it was put in place, but the system could not make sure "
                                     "that it stays (%1)")
                          .arg(errorText(e));
        return step;
    }
    step.outcome = Outcome::Done;
    return step;
}

// Copies the old bytes into a new file in folder; on failure leaves nothing behind.
bool backUp(const Target &target, int folder, const QByteArray &folderPath, QByteArray *backupPath,
            int *error)
{
    QByteArray name;
    UniqueFd backup = createUnique(
        folder, prefixFor(target.walked.name, QByteArray(), ".backup-", 6, "prefpad.backup-"),
        QByteArray(), 0600, &name, error);
    if (!backup.isValid())
        return false;
    // The file's owner may read its old bytes too, as the file itself (root's backup of
    // another user's file would otherwise be root's alone); no set-ID bits on a copy.
    const struct stat &old = target.st;
    if (::fchown(backup.get(), old.st_uid, old.st_gid) == 0 || ::geteuid() != 0)
        ::fchmod(backup.get(), old.st_mode & 0777 & ~mode_t(S_IXUSR | S_IXGRP | S_IXOTH));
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
            syncFolder(folder);
            *backupPath = (folderPath.endsWith('/') ? folderPath : folderPath + "/") + name;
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

// What the kernel takes from a file when it is written to: its capabilities always, its
// set-user-ID and set-group-ID bits unless root writes. A replace keeps both (as far as the
// user may set them), so a write in place puts them back.
class WritePrivileges
{
public:
    explicit WritePrivileges(int fd, mode_t mode)
        : mode(mode & 07777)
    {
        const ssize_t size = ::fgetxattr(fd, capabilityName, nullptr, 0);
        if (size > 0) {
            capability.resize(size_t(size));
            const ssize_t got
                = ::fgetxattr(fd, capabilityName, capability.data(), capability.size());
            hasCapability = got >= 0;
            capability.resize(hasCapability ? size_t(got) : 0);
        }
    }

    // As far as this user may: another user's set-ID bits and capabilities need root.
    void restore(int fd) const
    {
        struct stat now;
        if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != mode)
            ::fchmod(fd, mode);
        if (hasCapability)
            ::fsetxattr(fd, capabilityName, capability.data(), capability.size(), 0);
    }

private:
    static constexpr const char *capabilityName = "security.capability";
    mode_t mode;
    std::vector<char> capability;
    bool hasCapability = false;
};

Step writeInPlace(const Target &target, const ByteSource &source, const QByteArray &stateDir)
{
    // The space is reserved for the whole before a byte is written, so here the bytes are
    // made first; this way is the rare one.
    QByteArray bytes;
    if (!source([&bytes](const char *data, qsizetype size) {
            bytes.append(data, size);
            return true;
        }))
        return failedStep(Outcome::Failed, unmadeText());
    // The old bytes go somewhere safe before the file is touched: beside it, or
    // where the folder refuses that, in the user's state folder.
    QByteArray backupPath;
    if (target.readable && target.st.st_size > 0) {
        int error = 0;
        // A backup beside it in an append-only folder could never be removed again.
        if (target.appendOnlyFolder
            || !backUp(target, target.walked.folder.get(), target.walked.folderPath, &backupPath,
                       &error)) {
            const QByteArray state
                = stateDir.isEmpty() ? SettingsFileWriter::userStateDir() : stateDir;
            const UniqueFd stateFd(
                !state.isEmpty() && makeFolders(state)
                    ? ::open(state.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)
                    : -1);
            if (!stateFd.isValid())
                error = state.isEmpty() ? ENOENT : errno;
            if (!stateFd.isValid() || !backUp(target, stateFd.get(), state, &backupPath, &error))
                return failedStep(
                    Outcome::Failed,
                    QStringLiteral("no backup of the old contents could be made beside it or in "
                                   "%1 (%2)")
                        .arg(state.isEmpty() ? QStringLiteral("a state folder")
                                             : QFile::decodeName(state),
                             errorText(error)));
        }
    }
    Step step;
    if (!unchanged(target, &step)) {
        if (!backupPath.isEmpty())
            ::unlink(backupPath.constData());
        return step;
    }
    const int fd = target.file.get();
    const off_t oldSize = target.st.st_size;
    const WritePrivileges privileges(fd, target.st.st_mode);
    auto failed = [&](int error, bool touched) {
        Step s = failedStep(Outcome::Failed, errorText(error));
        if (touched) {
            // Never larger than it was: what a failed write added past the old end goes.
            if (::ftruncate(fd, oldSize) == 0)
                ::fdatasync(fd);
            privileges.restore(fd);
            s.backupPath = backupPath;
        } else if (!backupPath.isEmpty()) {
            ::unlink(backupPath.constData());
        }
        return s;
    };
    // Reserving the space first means a full disk stops us before an old byte is overwritten;
    // the size stays, so a reservation that fails half way leaves the file as it was.
    if (!bytes.isEmpty()) {
        int e;
        do
            e = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) == 0 ? 0 : errno;
        while (e == EINTR);
        if (e == EOPNOTSUPP || e == ENOSYS) {
            // No way to reserve: the write may stop half way, so only with the old bytes kept.
            if (oldSize > 0 && backupPath.isEmpty()) {
                Step s = failed(e, false);
                s.reason = QStringLiteral("its file system cannot reserve the space, and without "
                                          "reading it no backup could be made");
                return s;
            }
        } else if (e != 0) {
            // A reservation past the old end that the file system kept in part is given back;
            // the failure to reserve is what is reported either way.
            if (::ftruncate(fd, oldSize) != 0)
                e = e ? e : errno;
            return failed(e, false);
        }
    }
    if (const int e = writeAll(fd, bytes.constData(), bytes.size(), 0))
        return failed(e, true);
    if (::ftruncate(fd, off_t(bytes.size())) != 0)
        return failed(errno, true);
    privileges.restore(fd);
    // fsync, not fdatasync: the restored mode and capabilities are kept too.
    if (::fsync(fd) != 0)
        return failed(errno, true);
    if (!backupPath.isEmpty())
        ::unlink(backupPath.constData());
    struct stat now;
    step.outcome = Outcome::Done;
    if (::fstat(fd, &now) == 0)
        step.written = LoadedFile::of(target.walked, now, bytes.constData(), bytes.size());
    return step;
}

SettingsFileWriter::Result resultOf(Step step, SettingsFileWriter::Method method,
                                    const QString &inPlaceBecause)
{
    SettingsFileWriter::Result result;
    result.ok = step.outcome == Outcome::Done;
    result.reason = step.reason;
    result.method = method;
    result.inPlaceBecause = inPlaceBecause;
    result.backupPath = step.backupPath;
    result.written = std::move(step.written);
    result.change = step.change;
    result.found = std::move(step.found);
    return result;
}

SettingsFileWriter::Result writeWalked(const QByteArray &path, const ByteSource &source,
                                       const LoadedFile *expected, const QByteArray &stateDir)
{
    Target target;
    target.walked = walkPath(path);
    target.expected = expected;
    const WalkedPath &walked = target.walked;
    if (walked.planted)
        return failure(plantedLinkText(walked.plantedLast));
    if (walked.error != 0)
        return failure(errorText(walked.error));
    if (walked.exists() && S_ISREG(walked.st.st_mode)) {
        // Opened now, so that a file the user may not write is refused before anything is made.
        target.file = walked.reopen(O_RDWR);
        target.readable = target.file.isValid();
        if (!target.file.isValid() && errno == EACCES)
            target.file = walked.reopen(O_WRONLY);
        if (!target.file.isValid() || ::fstat(target.file.get(), &target.st) != 0)
            return failure(errorText(errno));
        target.exists = true;
    }
    // Asked before anything is made, and again where the write acts.
    if (Step step; !unchanged(target, &step))
        return resultOf(std::move(step), SettingsFileWriter::Method::Replaced, QString());
    if (walked.exists() && !target.exists)
        return failure(S_ISDIR(walked.st.st_mode) ? errorText(EISDIR)
                                                  : QStringLiteral("not a regular file"));

    // A replace could neither put its file in place nor take it away again there.
    target.appendOnlyFolder = target.exists && isAppendOnly(walked.folder.get());
    QString inPlaceBecause;
    if (target.exists && target.st.st_nlink > 1)
        inPlaceBecause = QStringLiteral("it has other hard links");
    else if (target.exists && !canGiveOwner(target.st))
        inPlaceBecause = QStringLiteral("its owner or group could not be kept");
    else if (target.appendOnlyFolder)
        inPlaceBecause = QStringLiteral("its folder lets nothing be renamed or removed");
    if (inPlaceBecause.isEmpty()) {
        Step step = replace(target, source);
        if (step.outcome != Outcome::CannotKeep || !target.exists)
            return resultOf(std::move(step), SettingsFileWriter::Method::Replaced, QString());
        inPlaceBecause = step.inPlaceBecause;
    }
    return resultOf(writeInPlace(target, source, stateDir), SettingsFileWriter::Method::InPlace,
                    inPlaceBecause);
}

} // namespace

QByteArray SettingsFileWriter::userStateDir()
{
    // Root's backups stay in root's home, whatever environment sudo -E passed on.
    const bool root = ::geteuid() == 0;
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    if (!root && state.startsWith('/'))
        return state + "/prefpad";
    QByteArray home = qgetenv("HOME");
    if (root || !home.startsWith('/')) {
        const struct passwd *user = ::getpwuid(::geteuid());
        home = user && user->pw_dir ? QByteArray(user->pw_dir) : QByteArray();
    }
    return home.startsWith('/') ? home + "/.local/state/prefpad" : QByteArray();
}

void SettingsFileWriter::removeTemporaryOnSignals()
{
    for (const int signal : { SIGTERM, SIGINT, SIGHUP }) {
        struct sigaction now = {};
        if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = removePendingAndEnd;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

SettingsFileWriter::Result SettingsFileWriter::write(const QByteArray &path,
                                                     const QByteArray &bytes,
                                                     const std::optional<LoadedFile> &expected,
                                                     const QByteArray &stateDir)
{
    return write(
        path, [&bytes](const ByteSink &sink) { return sink(bytes.constData(), bytes.size()); },
        expected, stateDir);
}

SettingsFileWriter::Result SettingsFileWriter::write(const QByteArray &path,
                                                     const ByteSource &source,
                                                     const std::optional<LoadedFile> &expected,
                                                     const QByteArray &stateDir)
{
    if (path.isEmpty())
        return failure(QStringLiteral("no settings file was given"));
    try {
        return writeWalked(path, source, expected ? &*expected : nullptr, stateDir);
    } catch (const std::bad_alloc &) {
        return failure(errorText(ENOMEM));
    }
}
