#include "settingsfilewriter.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

bool failErrno(QString *reason, int error)
{
    return fail(reason, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

// QSaveFile (Qt 6.4) already keeps the mode of the file it replaces, follows
// symbolic links (relative and dangling ones included) to write their target,
// and refuses an existing file the user may not write. The checks below come
// first so that those cases fail with the system's own words.
bool SettingsFileWriter::write(const QString &path, const QByteArray &bytes, QString *reason)
{
    if (path.isEmpty())
        return fail(reason, QStringLiteral("no settings file was given"));

    const QByteArray nativePath = QFile::encodeName(path);
    struct stat st;
    const bool exists = ::stat(nativePath.constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        return failErrno(reason, errno);
    if (exists) {
        if (S_ISDIR(st.st_mode))
            return failErrno(reason, EISDIR);
        if (!S_ISREG(st.st_mode))
            return fail(reason, QStringLiteral("not a regular file"));
        if (::access(nativePath.constData(), W_OK) != 0)
            return failErrno(reason, errno);
    }

    QSaveFile file(path);
    // Only used when the folder refuses a temporary file but the file itself may be written.
    file.setDirectWriteFallback(true);
    // Unbuffered, so that every write reaches the file here and its failure is seen.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(reason, file.errorString());

    // A write may be short (a full disk, a file size limit) without any error;
    // the next attempt then reports the cause.
    qsizetype written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            return fail(reason,
                        file.errorString()); // the unfinished temporary file goes with `file`
        written += n;
    }
    // Keep the owner too, where the system lets us (as root, for another user's file).
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && file.handle() >= 0) {
        [[maybe_unused]] const int ignored = ::fchown(file.handle(), st.st_uid, st.st_gid);
    }
    if (!file.commit())
        return fail(reason, file.errorString());
    return true;
}
