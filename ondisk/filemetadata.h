#pragma once

#include <QByteArray>

#include <sys/stat.h>

// What a file is besides its bytes, carried from one file to another: owner, group, mode,
// ACL and extended attributes.
class FileMetadata
{
public:
    // Whether a new file made by this user can be given owner and group.
    static bool canGiveOwner(uid_t owner, gid_t group);

    // Gives `to` every extended attribute of `from` (ACLs included), and takes away those
    // it was born with that from lacks, such as an inherited default ACL.
    static bool copyAttributes(int from, int to);

    // The file's access ACL as the system stores it; empty when it has none (or none can be
    // read). Any descriptor, O_PATH ones too.
    static QByteArray accessAcl(int fd);

    // Gives fd exactly the access ACL acl (none when empty), then mode: the ACL's mask follows
    // the mode's group bits, as on the file they came from. False when the ACL could not be set.
    static bool setAccess(int fd, const QByteArray &acl, mode_t mode);

    // Gives copy the owner, group, ACL and mode of file (st), for the file's owner to read as
    // the file lets them; never execute or set-ID bits. Where the ACL cannot be given, only its
    // owner may read it.
    static void giveAccessOf(int file, const struct stat &st, int copy);
};
