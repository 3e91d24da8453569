#include "kernelfilesystem.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace {

struct KernelFileSystem
{
    quint32 magic;
    const char *name;
};

// Not in every kernel's headers.
constexpr quint32 configfsMagic = 0x62656570;
constexpr quint32 fuseControlMagic = 0x65735543;

constexpr KernelFileSystem kernelFileSystems[] = {
    { PROC_SUPER_MAGIC, "procfs" },
    { SYSFS_MAGIC, "sysfs" },
    { DEBUGFS_MAGIC, "debugfs" },
    { TRACEFS_MAGIC, "tracefs" },
    { CGROUP_SUPER_MAGIC, "cgroup" },
    { CGROUP2_SUPER_MAGIC, "cgroup2" },
    { SECURITYFS_MAGIC, "securityfs" },
    { configfsMagic, "configfs" },
    { SELINUX_MAGIC, "selinuxfs" },
    { SMACK_MAGIC, "smackfs" },
    { BPF_FS_MAGIC, "bpf" },
    { PSTOREFS_MAGIC, "pstore" },
    { EFIVARFS_MAGIC, "efivarfs" },
    { BINFMTFS_MAGIC, "binfmt_misc" },
    { RDTGROUP_SUPER_MAGIC, "resctrl" },
    { DEVPTS_SUPER_MAGIC, "devpts" },
    { NSFS_MAGIC, "nsfs" },
    { fuseControlMagic, "fusectl" },
};

} // namespace

QString kernelFileSystemName(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return QString(); // nothing known: judged as a file like any other
    for (const KernelFileSystem &known : kernelFileSystems) {
        // The magic numbers are 32 bits; f_type is a signed int on some 32-bit systems.
        if (quint32(fs.f_type) == known.magic)
            return QString::fromLatin1(known.name);
    }
    return QString();
}

QString kernelFileText(const QString &fileSystem)
{
    return QStringLiteral("it is on %1, where the kernel shows its own state, not a settings file")
        .arg(fileSystem);
}
