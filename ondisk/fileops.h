#pragma once

#include "uniquefd.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/types.h>

// The few system calls the writer's parts share, each with its retries and its exceptions.
class FileOps
{
public:
    // All of size bytes at offset, however many writes it takes: 0, or the errno.
    static int writeAll(int fd, const char *data, qint64 size, qint64 offset);

    // A new file of this user's in folder, named from prefix, a random part and suffix; open
    // for reading too, so that what was written can be fingerprinted from the file itself.
    static UniqueFd createUnique(int folder, const QByteArray &prefix, const QByteArray &suffix,
                                 mode_t mode, QByteArray *name, int *error);
    // The start of a name made from a file's own name; fixed where that would make the name
    // longer than a folder entry may be, which a legal name close to the limit would.
    static QByteArray prefixFor(const QByteArray &fileName, const QByteArray &before,
                                const QByteArray &after, qsizetype added, const QByteArray &fixed);
    // The same, held with flock from before it has its name until the last descriptor of it
    // is closed, so that removeUnheld never takes it for one a killed save left.
    static UniqueFd createHeld(int folder, const QByteArray &prefix, const QByteArray &suffix,
                               mode_t mode, QByteArray *name, int *error);
    // Removes the files in folder that createUnique could have named from prefix and suffix,
    // that are this user's and that no process holds with flock: what a save that was
    // killed outright left behind. A save holds its own temporary file so while it runs.
    static void removeUnheld(int folder, const QByteArray &prefix, const QByteArray &suffix);

    // Makes what was written in folder last; a file system that cannot sync folders has
    // nothing to lose. 0, or the errno.
    static int syncFolder(int folder);
};
