#include "settingsfilereader.h"

#include "uniquefd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

SettingsFileReader::Result failed(SettingsFileReader::Status status, int error = 0)
{
    SettingsFileReader::Result result;
    result.status = status;
    if (error != 0)
        result.reason = QString::fromLocal8Bit(std::strerror(error));
    return result;
}

// A file that is there but was not read: what stood there is still recorded.
SettingsFileReader::Result refused(SettingsFileReader::Status status, const QByteArray &path,
                                   const struct stat &st, int error = 0)
{
    SettingsFileReader::Result result = failed(status, error);
    result.file = LoadedFile::unread(path, st);
    return result;
}

} // namespace

SettingsFileReader::Result SettingsFileReader::read(const QByteArray &path, qint64 maxSize)
{
    if (path.isEmpty())
        return failed(Status::NoPath);
    // Non-blocking, so that a FIFO opens at once and is refused below.
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.isValid()) {
        const int error = errno;
        struct stat st;
        if (error == ENOENT) {
            Result result = failed(Status::Missing);
            result.file = LoadedFile::missing(path);
            return result;
        }
        if (::stat(path.constData(), &st) == 0)
            return refused(Status::Unreadable, path, st, error);
        return failed(Status::Unreadable, error);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return failed(Status::Unreadable, errno);
    if (!S_ISREG(st.st_mode))
        return refused(Status::NotRegular, path, st);
    if (st.st_size > maxSize)
        return refused(Status::TooLarge, path, st);

    // Sized from fstat, one byte more to see a file that grows while it is read.
    Result result;
    qint64 capacity = qint64(st.st_size) + 1;
    result.bytes.resize(qsizetype(capacity));
    qint64 got = 0;
    for (;;) {
        if (got == capacity) {
            if (capacity > maxSize)
                return refused(Status::TooLarge, path, st);
            capacity = qMin(2 * capacity, maxSize + 1);
            result.bytes.resize(qsizetype(capacity));
        }
        const ssize_t n = ::read(fd.get(), result.bytes.data() + got, size_t(capacity - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(Status::Unreadable, errno);
        if (n == 0)
            break;
        got += n;
    }
    result.bytes.truncate(qsizetype(got));
    // The record describes the bytes read, so a file changed while it was read counts as changed.
    st.st_size = off_t(got);
    result.status = Status::Read;
    result.file = LoadedFile::of(path, st, result.bytes.constData(), got);
    return result;
}
