#pragma once

#include "filesnapshot.h"

#include <QByteArray>
#include <QString>

// Reads the settings file by its path's own bytes, and only when it is a
// regular file (symbolic links followed) that a disk holds, no larger than the caller
// can take. Never blocks on a FIFO or a kernel file and never reads a byte of a file
// that is too large.
class SettingsFileReader
{
public:
    enum class Status {
        Read,
        Missing, // nothing at the path (a dangling link included): a new file
        NoPath,
        Unreadable, // the system refused; reason says why
        NotRegular, // a folder, FIFO, device or socket
        KernelFile, // on procfs, sysfs and the like; reason names the file system
        TooLarge,
    };

    struct Result
    {
        Status status = Status::NoPath;
        QByteArray bytes;
        QString reason; // the system's words, for Unreadable; the file system, for KernelFile
        FileSnapshot file; // what was there, to compare with at the next save
    };

    static Result read(const QByteArray &path, qint64 maxSize);
    // The machine's memory in bytes, or 0 when the system does not say.
    static qint64 machineMemory();
};
