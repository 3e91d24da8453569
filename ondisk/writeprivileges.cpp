/*
 * Records a file's mode and capability attribute through a descriptor, to put them back after a
 * write.
 */
#include "writeprivileges.h"

#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

constexpr const char *capabilityName = "security.capability";

} // namespace

// The mask drops the file type: 0104755 from st_mode is kept as 04755.
WritePrivileges::WritePrivileges(int fd, mode_t mode)
    : mode(mode & 07777)
{
    const ssize_t size = ::fgetxattr(fd, capabilityName, nullptr, 0);
    if (size > 0) {
        capability.resize(size_t(size));
        // The first call only asked the size; the vector is then cut to what this one really read.
        const ssize_t got = ::fgetxattr(fd, capabilityName, capability.data(), capability.size());
        hasCapability = got >= 0;
        capability.resize(hasCapability ? size_t(got) : 0);
    }
}

void WritePrivileges::restore(int fd) const
{
    struct stat now;
    if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != mode)
        ::fchmod(fd, mode);
    if (hasCapability)
        ::fsetxattr(fd, capabilityName, capability.data(), capability.size(), 0);
}
