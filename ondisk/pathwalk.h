#pragma once

#include "uniquefd.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// Where a path leads, reached one component at a time with O_NOFOLLOW, so that
// every symbolic link on the way is seen, judged and only then followed, and
// nothing is opened but as O_PATH: a device or FIFO at the end is never opened.
struct WalkedPath
{
    int error = 0; // why the walk stopped short, as errno; 0 when it reached the end
    // The walk met a symbolic link that another user planted in a folder open to everyone.
    bool planted = false;
    bool plantedLast = false; // that link was the path's own last component
    UniqueFd folder; // O_PATH: the folder the last component is in
    QByteArray folderPath; // that folder, for messages and backups
    QByteArray name; // the last component in folder; never a symbolic link
    UniqueFd file; // O_PATH: what stands at name; not valid when nothing does
    struct stat st = {}; // what file is
    QByteArray link; // what the path's own last component held as a symbolic link, if it was one

    bool exists() const { return file.isValid(); }
    // The file opened anew as a regular file with flags (O_RDONLY, O_RDWR...), the same inode.
    UniqueFd reopen(int flags) const;
};

WalkedPath walkPath(const QByteArray &path);

// The rule fs.protected_symlinks enforces, kept whatever the sysctl says: in a
// sticky folder anyone may write, a link is followed only by its owner, or when
// the folder's owner owns it.
bool isPlantedLink(const struct stat &folder, const struct stat &link);

// Why a walk that met a planted link stopped, in words; last when the link was the file's own name.
QString plantedLinkText(bool last);
