#include "settingsfilereader.h"

#include "kernelfilesystem.h"
#include "pathwalk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

SettingsFileReader::Result notRead(SettingsFileReader::Status status, int error = 0)
{
    SettingsFileReader::Result result;
    result.status = status;
    if (error != 0)
        result.reason = QString::fromLocal8Bit(std::strerror(error));
    return result;
}

// A file that is there but was not read: what stood there is still recorded.
SettingsFileReader::Result notReadButThere(SettingsFileReader::Status status,
                                           const WalkedPath &walked, const struct stat &st,
                                           int error = 0)
{
    SettingsFileReader::Result result = notRead(status, error);
    result.file = FileSnapshot::unread(walked, st);
    return result;
}

} // namespace

SettingsFileReader::Result SettingsFileReader::read(const QByteArray &path, qint64 maxSize)
{
    if (path.isEmpty())
        return notRead(Status::NoPath);
    const WalkedPath walked = walkPath(path);
    if (walked.planted) {
        Result result = notRead(Status::Unreadable);
        result.reason = plantedLinkText(walked.plantedLast);
        return result;
    }
    if (walked.error != 0)
        return notRead(Status::Unreadable, walked.error);
    if (!walked.exists()) {
        Result result = notRead(Status::Missing);
        result.file = FileSnapshot::missing(walked);
        return result;
    }
    // Nothing but a regular file is opened: opening some devices does something.
    if (!S_ISREG(walked.st.st_mode))
        return notReadButThere(Status::NotRegular, walked, walked.st);
    // A kernel file is judged before it is opened: its size is made up, and a read of
    // /proc/kmsg waits for the kernel's next message.
    if (const QString kernel = kernelFileSystemName(walked.file.get()); !kernel.isEmpty()) {
        Result result = notReadButThere(Status::KernelFile, walked, walked.st);
        result.reason = kernel;
        return result;
    }
    if (walked.st.st_size > maxSize)
        return notReadButThere(Status::TooLarge, walked, walked.st);
    // Non-blocking: an open that would wait for another program's lease fails instead.
    const UniqueFd fd = walked.reopen(O_RDONLY | O_NONBLOCK);
    if (!fd.isValid())
        return notReadButThere(Status::Unreadable, walked, walked.st, errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return notReadButThere(Status::Unreadable, walked, walked.st, errno);
    if (!S_ISREG(st.st_mode))
        return notReadButThere(Status::NotRegular, walked, st);
    if (st.st_size > maxSize)
        return notReadButThere(Status::TooLarge, walked, st);

    // Sized from fstat, one byte more to see a file that grows while it is read.
    Result result;
    qint64 capacity = qint64(st.st_size) + 1;
    try {
        result.bytes.resize(qsizetype(capacity));
        qint64 got = 0;
        for (;;) {
            if (got == capacity) {
                if (capacity > maxSize)
                    return notReadButThere(Status::TooLarge, walked, st);
                capacity = qMin(2 * capacity, maxSize + 1);
                result.bytes.resize(qsizetype(capacity));
            }
            const ssize_t n = ::read(fd.get(), result.bytes.data() + got, size_t(capacity - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return notReadButThere(Status::Unreadable, walked, st, errno);
            if (n == 0)
                break;
            got += n;
        }
        result.bytes.truncate(qsizetype(got));
        // The record describes the bytes read, so a file changed while it was read counts as
        // changed.
        st.st_size = off_t(got);
        result.status = Status::Read;
        result.file = FileSnapshot::of(walked, st, result.bytes.constData(), got);
    } catch (const std::bad_alloc &) {
        // No room for it in this process: too large here, whatever the limit says.
        return notReadButThere(Status::TooLarge, walked, st);
    }
    return result;
}

qint64 SettingsFileReader::machineMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return qint64(pages) * qint64(pageSize);
}
