#include "settingsfilewriter.h"

#include "backupcopy.h"
#include "filemetadata.h"
#include "fileops.h"
#include "kernelfilesystem.h"
#include "pathwalk.h"
#include "pendingtemporary.h"
#include "savecause.h"
#include "statefolder.h"
#include "uniquefd.h"
#include "writeprivileges.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <new>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Kind = SaveCause::Kind;
using Call = SaveCause::Call;

// The result of a save that failed for cause, worded from it.
SettingsFileWriter::Result failure(const SaveCause &cause)
{
    SettingsFileWriter::Result result;
    result.cause = cause;
    result.reason = cause.text();
    return result;
}

// Whether nothing in folder may be renamed or removed (chattr +a).
bool isAppendOnly(int folder)
{
    const UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    return fd.isValid() && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0
        && (flags & FS_APPEND_FL) != 0;
}

enum class Outcome { Done, Failed, CannotKeep, Changed };

struct Target
{
    QByteArray path;
    WalkedPath walked; // the folder, the name and what stood there at the start
    bool exists = false;
    struct stat st = {};
    UniqueFd file; // the old file, open for writing (and reading where allowed)
    bool readable = false;
    // overlayfs made the file a copy of its own when it was opened for writing.
    bool copiedUp = false;
    // Nothing in the folder may be renamed or removed (chattr +a).
    bool appendOnlyFolder = false;
    const FileSnapshot *expected = nullptr; // what the caller last saw there
};

// What one way of writing did, and what the caller is told of it; for CannotKeep,
// result.inPlaceBecause says why the other way is needed.
struct Step
{
    Outcome outcome = Outcome::Failed;
    SettingsFileWriter::Result result;
};

Step failedStep(const SaveCause &cause)
{
    Step step;
    step.result = failure(cause);
    return step;
}

Step systemFailed(Call call, int error)
{
    return failedStep(SaveCause::system(call, error));
}

// The replace cannot keep the file as it is: written in place instead, or for a new file,
// failed for cause.
Step cannotKeep(const QString &because, const SaveCause &cause = SaveCause())
{
    Step step = failedStep(cause);
    step.outcome = Outcome::CannotKeep;
    step.result.inPlaceBecause = because;
    return step;
}

QByteArray pathIn(const QByteArray &folder, const QByteArray &name)
{
    return (folder.endsWith('/') ? folder : folder + "/") + name;
}

// Checks, where the write acts, that the path still leads to the folder the write acts in
// (walked again, folder by folder) and that what has the name is still what the caller saw;
// a deleted file is written anew, as any missing one.
bool unchanged(const Target &target, Step *step)
{
    if (!target.expected)
        return true;
    const WalkedPath now = walkPath(target.path);
    if (now.error != 0 || now.trail != target.walked.trail || now.name != target.walked.name) {
        *step = failedStep(Kind::PathMoved);
        step->outcome = Outcome::Changed;
        step->result.change = now.link != target.walked.link ? FileSnapshot::Change::LinkChanged
                                                             : FileSnapshot::Change::Moved;
        const UniqueFd readFd = now.reopen(O_RDONLY | O_NONBLOCK);
        step->result.found
            = FileSnapshot::found(now, now.exists() ? &now.st : nullptr, readFd.get());
        if (now.error == 0)
            step->result.leadsTo = pathIn(now.folderPath, now.name);
        return false;
    }
    struct stat st = now.st;
    const bool there = now.exists();
    const bool same
        = there && target.exists && st.st_dev == target.st.st_dev && st.st_ino == target.st.st_ino;
    // The open file's own fstat, fresh, when the name still is that file.
    if (same && ::fstat(target.file.get(), &st) != 0) {
        *step = systemFailed(Call::Stat, errno);
        return false;
    }
    if (same && target.copiedUp) { // the same file for the caller, whatever overlayfs did
        st.st_dev = target.walked.st.st_dev;
        st.st_ino = target.walked.st.st_ino;
    }
    const int readFd = same && target.readable ? target.file.get() : -1;
    const FileSnapshot::Change change
        = target.expected->changeFrom(now, there ? &st : nullptr, readFd);
    if (change == FileSnapshot::Change::None || change == FileSnapshot::Change::Deleted)
        return true;
    *step = failedStep(Kind::Changed);
    step->outcome = Outcome::Changed;
    step->result.change = change;
    step->result.found = FileSnapshot::found(now, there ? &st : nullptr, readFd);
    if (change == FileSnapshot::Change::Moved || change == FileSnapshot::Change::LinkChanged)
        step->result.leadsTo = pathIn(now.folderPath, now.name);
    return false;
}

// A new file in place of one deleted since it was read gets what that one had; else 0600,
// when nothing is known of it.
void giveDeletedFilesAccess(const Target &target, int fd)
{
    const FileSnapshot *seen = target.expected;
    if (!seen || !seen->existed()) {
        ::fchmod(fd, 0600);
        return;
    }
    bool owned = false;
    if (FileMetadata::canGiveOwner(seen->owner(), seen->group()))
        owned = ::fchown(fd, seen->owner(), seen->group()) == 0;
    else if (FileMetadata::canGiveOwner(::geteuid(), seen->group()))
        owned = ::fchown(fd, uid_t(-1), seen->group()) == 0;
    if (!owned) {
        // The old group's bits would reach whatever group the file has now: its maker's alone.
        ::fchmod(fd, 0600);
        return;
    }
    // After the owner: changing that clears the set-user and set-group bits.
    FileMetadata::setAccess(fd, seen->acl(), seen->mode());
}

Step replace(const Target &target, const ByteSource &source)
{
    const int folder = target.walked.folder.get();
    const QByteArray &name = target.walked.name;
    const QByteArray prefix = FileOps::prefixFor(name, ".", ".", 6 + 4, ".prefpad-");
    const QByteArray suffix = ".new";
    // What a save killed outright left here goes first; a running save holds its own.
    FileOps::removeUnheld(folder, prefix, suffix);
    const bool deleted = !target.exists && target.expected && target.expected->existed();
    QByteArray tempName;
    int error = 0;
    // A new file gets the usual mode (umask, default ACL); an old one's is copied below.
    UniqueFd temp = FileOps::createHeld(folder, prefix, suffix,
                                        target.exists || deleted ? 0600 : 0666, &tempName, &error);
    if (!temp.isValid()) {
        if (error == EACCES || error == EPERM)
            return cannotKeep(QStringLiteral("the folder refuses new files"),
                              SaveCause::system(Call::Create, error));
        return systemFailed(Call::Create, error);
    }
    // Held until the rename, through a second descriptor that outlives the checked close.
    const UniqueFd held(::fcntl(temp.get(), F_DUPFD_CLOEXEC, 0));
    const PendingTemporary pending(folder, tempName);
    bool named = false; // the temporary file has the name: nothing to remove
    struct Remover
    {
        int folder;
        const QByteArray &name;
        const bool &done;
        ~Remover()
        {
            if (!done)
                ::unlinkat(folder, name.constData(), 0);
        }
    } remover { folder, tempName, named };
    // Written as it is made: the whole file never needs to be in memory.
    qint64 written = 0;
    int writeError = 0;
    const bool complete = source([&](const char *data, qsizetype size) {
        writeError = FileOps::writeAll(temp.get(), data, size, written);
        written += size;
        return writeError == 0;
    });
    if (writeError != 0)
        return systemFailed(Call::Write, writeError);
    if (!complete)
        return failedStep(Kind::Unmade);
    if (deleted)
        giveDeletedFilesAccess(target, temp.get());
    if (target.exists) {
        const struct stat &old = target.st;
        struct stat made;
        if (::fstat(temp.get(), &made) != 0)
            return systemFailed(Call::Stat, errno);
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid)
            && ::fchown(temp.get(), old.st_uid, old.st_gid) != 0)
            return cannotKeep(QStringLiteral("its owner could not be kept"));
        if (!FileMetadata::copyAttributes(target.file.get(), temp.get()))
            return cannotKeep(QStringLiteral("its extended attributes could not be kept"));
        // Last: the set-ID bits the owner's change took away come back with it.
        if (::fchmod(temp.get(), old.st_mode & 07777) != 0)
            return cannotKeep(QStringLiteral("its mode could not be kept"));
    }
    if (::fsync(temp.get()) != 0)
        return systemFailed(Call::Sync, errno);
    Step step;
    if (!unchanged(target, &step))
        return step;
    if (target.exists) {
        // The rename replaces whatever has the name now; it must still be the file checked.
        struct stat now;
        if (::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0
            || now.st_dev != target.st.st_dev || now.st_ino != target.st.st_ino)
            return failedStep(Kind::ReplacedMeanwhile);
    }
    // Checked before the file takes the name: some file systems report a failed write only
    // when the file is closed.
    struct stat made;
    if (::fstat(temp.get(), &made) != 0)
        return systemFailed(Call::Stat, errno);
    // Its fingerprint read back from the new file: its bytes were never all in memory.
    const FileSnapshot writtenRecord = FileSnapshot::found(target.walked, &made, temp.get());
    if (::close(temp.release()) != 0)
        return systemFailed(Call::Close, errno);
    // A new file takes the name only while nothing else has it.
    int renamed = target.exists
        ? ::renameat(folder, tempName.constData(), folder, name.constData())
        : ::renameat2(folder, tempName.constData(), folder, name.constData(), RENAME_NOREPLACE);
    if (renamed != 0 && !target.exists && errno == EINVAL) // a file system without it
        renamed = ::renameat(folder, tempName.constData(), folder, name.constData());
    if (renamed != 0) {
        const int e = errno;
        if (e == EEXIST)
            return failedStep(Kind::MadeMeanwhile);
        if (target.exists && (e == EBUSY || e == EXDEV || e == EPERM))
            return cannotKeep(QStringLiteral("the system refused to replace it (%1)")
                                  .arg(QString::fromLocal8Bit(std::strerror(e))));
        return systemFailed(Call::Rename, e);
    }
    named = true;
    // The new file has the name, but a crash could still take the rename back.
    if (const int e = FileOps::syncFolder(folder)) {
        step = failedStep(SaveCause(Kind::NotLasting, Call::Sync, e));
        step.result.holds = SettingsFileWriter::Holds::New;
    } else {
        step.outcome = Outcome::Done;
    }
    step.result.written = writtenRecord;
    return step;
}

// The old bytes copied beside the file, or where its folder refuses that, into the first
// state folder that is the user's alone. No cause on success; passedOver gets the state
// folders that were not, and why.
SaveCause backUp(const Target &target, const QByteArray &stateDir, BackupCopy *backup,
                 QString *passedOver)
{
    int error = 0;
    // A backup beside it in an append-only folder could never be removed again.
    if (!target.appendOnlyFolder
        && backup->make(target.file.get(), target.st, target.walked.name,
                        target.walked.folder.get(), target.walked.folderPath, &error))
        return SaveCause();
    const QList<QByteArray> states
        = stateDir.isEmpty() ? StateFolder::candidates() : QList<QByteArray> { stateDir };
    QStringList notUsed;
    QByteArray tried;
    auto said = [&] {
        *passedOver = notUsed.join(QStringLiteral("; "));
        return *passedOver;
    };
    for (const QByteArray &state : states) {
        QString refusal;
        const UniqueFd fd = StateFolder::open(state, &refusal, &error);
        if (!refusal.isEmpty()) {
            notUsed << QStringLiteral("%1 was not used: %2").arg(QFile::decodeName(state), refusal);
            continue;
        }
        tried = state;
        if (fd.isValid()
            && backup->make(target.file.get(), target.st, target.walked.name, fd.get(), state,
                            &error)) {
            said();
            return SaveCause();
        }
    }
    // The errno of the last place tried; the kind says it was the backup that failed.
    SaveCause cause(Kind::NoBackup, Call::None, tried.isEmpty() ? 0 : error);
    cause.stateFolder = tried;
    cause.passedOver = said();
    return cause;
}

Step writeInPlace(const Target &target, const ByteSource &source, const QByteArray &stateDir)
{
    // The space is reserved for the whole before a byte is written: the bytes are made once
    // to learn their size and again as they are written, never standing whole in memory.
    qint64 size = 0;
    if (!source([&size](const char *, qsizetype pieceSize) {
            size += pieceSize;
            return true;
        }))
        return failedStep(Kind::Unmade);
    FileSnapshot::Sampler sampler(size);
    // The old bytes go somewhere safe before the file is touched.
    BackupCopy backup;
    Step step;
    if (target.readable && target.st.st_size > 0) {
        QString passedOver;
        const SaveCause refused = backUp(target, stateDir, &backup, &passedOver);
        if (refused.kind != Kind::None)
            step = failedStep(refused);
        step.result.stateFoldersPassedOver = passedOver;
        if (refused.kind != Kind::None)
            return step;
    }
    if (!unchanged(target, &step))
        return step;
    const int fd = target.file.get();
    const off_t oldSize = target.st.st_size;
    const WritePrivileges privileges(fd, target.st.st_mode);
    // Once a byte changed, the file gets its old bytes back, or says it could not: never a
    // mix of both that looks whole. Nothing here allocates.
    auto failed = [&](const SaveCause &cause, bool wroteAll) {
        Step s = failedStep(cause);
        SettingsFileWriter::Holds &holds = s.result.holds;
        if (backup.exists() || oldSize == 0) {
            const int e = backup.exists()                     ? backup.putBack(fd)
                : ::ftruncate(fd, 0) == 0 && ::fsync(fd) == 0 ? 0
                                                              : errno;
            holds = e == 0 ? SettingsFileWriter::Holds::Old : SettingsFileWriter::Holds::Mix;
        } else {
            // A file this user may write but not read: its old bytes are nowhere else.
            holds = wroteAll ? SettingsFileWriter::Holds::New : SettingsFileWriter::Holds::Mix;
        }
        privileges.restore(fd);
        if (backup.exists()) {
            backup.keep();
            s.result.backupPath = backup.path();
        }
        return s;
    };
    // Reserving the space first means a full disk stops us before an old byte is overwritten;
    // the size stays, so a reservation that fails half way leaves the file as it was.
    if (size > 0) {
        int e;
        do
            e = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) == 0 ? 0 : errno;
        while (e == EINTR);
        if (e == EOPNOTSUPP || e == ENOSYS) {
            // No way to reserve: the write may stop half way, so only with the old bytes kept.
            if (oldSize > 0 && !backup.exists())
                return failedStep(SaveCause(Kind::CannotReserve, Call::Reserve, e));
        } else if (e != 0) {
            // A reservation past the old end that the file system kept in part is given back;
            // the failure to reserve is what is reported either way.
            if (::ftruncate(fd, oldSize) != 0)
                e = e ? e : errno;
            return systemFailed(Call::Reserve, e);
        }
    }
    qint64 written = 0;
    int writeError = 0;
    bool made = false;
    try {
        made = source([&](const char *data, qsizetype pieceSize) {
            // Past the size reserved, the bytes are not the ones made before.
            if (pieceSize > size - written)
                return false;
            writeError = FileOps::writeAll(fd, data, pieceSize, written);
            sampler.take(data, pieceSize);
            written += pieceSize;
            return writeError == 0;
        });
    } catch (const std::bad_alloc &) {
        return failed(SaveCause::system(Call::Allocate, ENOMEM), false);
    }
    if (writeError != 0)
        return failed(SaveCause::system(Call::Write, writeError), false);
    if (!made || written != size)
        return failed(SaveCause(Kind::Unmade), false);
    if (::ftruncate(fd, off_t(size)) != 0)
        return failed(SaveCause::system(Call::Truncate, errno), false);
    privileges.restore(fd);
    // fsync, not fdatasync: the restored mode and capabilities are kept too.
    if (::fsync(fd) != 0)
        return failed(SaveCause::system(Call::Sync, errno), true);
    struct stat now;
    step.outcome = Outcome::Done;
    if (::fstat(fd, &now) == 0)
        step.result.written = FileSnapshot::of(target.walked, now, sampler);
    return step;
}

SettingsFileWriter::Result resultOf(Step step, SettingsFileWriter::Method method,
                                    const QString &inPlaceBecause)
{
    SettingsFileWriter::Result result = std::move(step.result);
    result.ok = step.outcome == Outcome::Done;
    result.method = method;
    result.inPlaceBecause = inPlaceBecause;
    return result;
}

// One way of writing, with a failed allocation in it reported as that way's failure; what
// it made is gone by then.
template<typename Way>
SettingsFileWriter::Result attempt(Way way, SettingsFileWriter::Method method,
                                   const QString &inPlaceBecause, Step *step)
{
    try {
        *step = way();
    } catch (const std::bad_alloc &) {
        *step = systemFailed(Call::Allocate, ENOMEM);
    }
    return resultOf(*step, method, inPlaceBecause);
}

SettingsFileWriter::Result writeWalked(const QByteArray &path, const ByteSource &source,
                                       const FileSnapshot *expected, const QByteArray &stateDir)
{
    Target target;
    target.path = path;
    target.walked = walkPath(path);
    target.expected = expected;
    const WalkedPath &walked = target.walked;
    if (walked.planted)
        return failure(walked.plantedLast ? Kind::PlantedLinkLast : Kind::PlantedLink);
    if (walked.error != 0)
        return failure(SaveCause::system(Call::Walk, walked.error));
    // Writing there would change a kernel setting, not save a file.
    if (const QString kernel
        = walked.exists() ? kernelFileSystemName(walked.file.get()) : QString();
        !kernel.isEmpty()) {
        SaveCause cause(Kind::KernelFile);
        cause.fileSystem = kernel;
        return failure(cause);
    }
    if (walked.exists() && S_ISREG(walked.st.st_mode)) {
        // Opened now, so that a file the user may not write is refused before anything is made.
        target.file = walked.reopen(O_RDWR, &target.copiedUp);
        target.readable = target.file.isValid();
        if (!target.file.isValid() && errno == EACCES)
            target.file = walked.reopen(O_WRONLY, &target.copiedUp);
        if (!target.file.isValid() || ::fstat(target.file.get(), &target.st) != 0)
            return failure(SaveCause::system(Call::Open, errno));
        target.exists = true;
    }
    // Asked before anything is made, and again where the write acts.
    if (Step step; !unchanged(target, &step))
        return resultOf(std::move(step), SettingsFileWriter::Method::Replaced, QString());
    if (walked.exists() && !target.exists)
        return failure(S_ISDIR(walked.st.st_mode) ? SaveCause::system(Call::Open, EISDIR)
                                                  : SaveCause(Kind::NotRegular));

    // A replace could neither put its file in place nor take it away again there.
    target.appendOnlyFolder = target.exists && isAppendOnly(walked.folder.get());
    QString inPlaceBecause;
    if (target.exists && walked.kernelLink)
        inPlaceBecause = QStringLiteral("it is reached through one of the kernel's links, "
                                        "which names no folder to replace it in");
    else if (target.exists && target.st.st_nlink > 1)
        inPlaceBecause = QStringLiteral("it has other hard links");
    else if (target.exists && !FileMetadata::canGiveOwner(target.st.st_uid, target.st.st_gid))
        inPlaceBecause = QStringLiteral("its owner or group could not be kept");
    else if (target.appendOnlyFolder)
        inPlaceBecause = QStringLiteral("its folder lets nothing be renamed or removed");
    Step step;
    if (inPlaceBecause.isEmpty()) {
        SettingsFileWriter::Result result
            = attempt([&] { return replace(target, source); }, SettingsFileWriter::Method::Replaced,
                      QString(), &step);
        if (step.outcome != Outcome::CannotKeep || !target.exists)
            return result;
        inPlaceBecause = step.result.inPlaceBecause;
    }
    return attempt([&] { return writeInPlace(target, source, stateDir); },
                   SettingsFileWriter::Method::InPlace, inPlaceBecause, &step);
}

} // namespace

QByteArray SettingsFileWriter::userStateDir()
{
    return StateFolder::candidates().value(0);
}

void SettingsFileWriter::removeTemporaryOnSignals()
{
    PendingTemporary::removeOnSignals();
}

SettingsFileWriter::Result SettingsFileWriter::write(const QByteArray &path,
                                                     const ByteSource &source,
                                                     const std::optional<FileSnapshot> &expected,
                                                     const QByteArray &stateDir)
{
    if (path.isEmpty())
        return failure(Kind::NoPath);
    try {
        return writeWalked(path, source, expected ? &*expected : nullptr, stateDir);
    } catch (const std::bad_alloc &) {
        return failure(SaveCause::system(Call::Allocate, ENOMEM));
    }
}
