#pragma once

#include "uniquefd.h"

#include <QByteArray>
#include <QString>

#include <QList>

#include <sys/stat.h>

// A folder as the system knows it, whatever its name.
struct FolderId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderId &other) const
    {
        return device == other.device && inode == other.inode;
    }
};

// Where a path leads, reached one component at a time with O_NOFOLLOW, so that
// every symbolic link on the way is seen, judged and only then followed, and
// nothing is opened but as O_PATH: a device or FIFO at the end is never opened.
// A link of the kernel's own in /proc (a process's root, cwd or open files) leads where
// the kernel takes it, not where its text says: that is followed as the kernel does.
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
    // The last component is a kernel link to the file: its own folder is not known.
    bool kernelLink = false;
    QList<FolderId> trail; // every folder the walk went through, the start and folder included

    bool exists() const { return file.isValid(); }
    // The file opened anew as a regular file with flags (O_RDONLY, O_RDWR...), the same inode;
    // or, on overlayfs, the copy that opening it for writing made in the upper layer, which
    // copiedUp then says.
    UniqueFd reopen(int flags, bool *copiedUp = nullptr) const;
};

WalkedPath walkPath(const QByteArray &path);

// The rule fs.protected_symlinks enforces, kept whatever the sysctl says: in a
// sticky folder anyone may write, a link is followed only by its owner, or when
// the folder's owner owns it.
bool isPlantedLink(const struct stat &folder, const struct stat &link);

// Why a walk that met a planted link stopped, in words; last when the link was the file's own name.
QString plantedLinkText(bool last);
