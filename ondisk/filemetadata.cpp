/*
 * Moves a file's owner, group, mode, ACL and extended attributes between open descriptors, with no
 * state kept between calls. Giving a copy its access runs in a fixed order: ownership first, then
 * the ACL, then the mode, because each step can alter what the one before it means. The ACL is
 * handled as the raw bytes of an extended attribute and is not parsed here.
 */
#include "filemetadata.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *aclName = "system.posix_acl_access";

// The effective group is tested on its own because getgroups need not list it.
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

} // namespace

bool FileMetadata::canGiveOwner(uid_t owner, gid_t group)
{
    // Root may give a file to anyone; another user can only keep it and choose among their own
    // groups.
    return ::geteuid() == 0 || (owner == ::geteuid() && isMember(group));
}

bool FileMetadata::copyAttributes(int from, int to)
{
    // Asks for the size, then reads; a list that grew in between gives ERANGE and another round. A
    // file system without extended attributes counts as an empty list.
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
    // The list is names packed one after another, each ended by a NUL, hence the step of strlen +
    // 1.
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
        // A failure here returns at once, and what was already removed from or set on the target
        // stays that way.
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

QByteArray FileMetadata::accessAcl(int fd)
{
    // By the descriptor's name in /proc, which works for O_PATH descriptors too.
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    char value[4096];
    ssize_t got = ::fgetxattr(fd, aclName, value, sizeof value);
    if (got < 0 && errno == EBADF)
        got = ::getxattr(path.constData(), aclName, value, sizeof value);
    return got > 0 ? QByteArray(value, qsizetype(got)) : QByteArray();
}

bool FileMetadata::setAccess(int fd, const QByteArray &acl, mode_t mode)
{
    // The mode comes last because setting an ACL rewrites the permission bits. If the ACL could
    // not be set, only the owner's bits are kept: 0640 becomes 0600. Having no ACL to remove is no
    // failure.
    bool set = true;
    if (!acl.isEmpty())
        set = ::fsetxattr(fd, aclName, acl.constData(), size_t(acl.size()), 0) == 0;
    else if (::fremovexattr(fd, aclName) != 0 && errno != ENODATA && errno != ENOTSUP)
        set = false;
    ::fchmod(fd, set ? mode : mode & S_IRWXU);
    return set;
}

void FileMetadata::giveAccessOf(int file, const struct stat &st, int copy)
{
    // A copy that cannot have the file's owner and group is its maker's alone: the file's
    // group or ACL on it would open it to others than the file is open to.
    if (::fchown(copy, st.st_uid, st.st_gid) != 0) {
        setAccess(copy, QByteArray(), S_IRUSR | S_IWUSR);
        return;
    }
    // The group is already the file's own, so its bits reach the right people. The mask turns 0755
    // into 0644.
    setAccess(copy, accessAcl(file), st.st_mode & 0666);
}
