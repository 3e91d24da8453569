// Preloaded into the writer test's helper: faults that a real system gives only at a bad
// moment, made on demand. Each says on stderr that it struck, so a test where the library
// could not be preloaded (under qemu-user, which sets LD_PRELOAD itself) can tell.
//   PREFPAD_FAULT_CREATE_BEFORE_RENAME  another program makes the file just before a
//                                       rename that must not replace one
//   PREFPAD_FAULT_FOLDER_FSYNC          syncing a folder fails with EIO

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int renameat2(int oldFolder, const char *oldName, int newFolder, const char *newName,
                         unsigned int flags) noexcept
{
    using Rename = int (*)(int, const char *, int, const char *, unsigned int);
    static const auto next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
    if ((flags & RENAME_NOREPLACE) && std::getenv("PREFPAD_FAULT_CREATE_BEFORE_RENAME")) {
        const int fd = ::openat(newFolder, newName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const bool written = ::write(fd, "theirs\n", 7) == 7;
            ::close(fd);
            std::fputs(written ? "fault: the file was made before the rename\n" : "", stderr);
        }
    }
    return next(oldFolder, oldName, newFolder, newName, flags);
}

extern "C" int fsync(int fd)
{
    using Sync = int (*)(int);
    static const auto next = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st;
    if (std::getenv("PREFPAD_FAULT_FOLDER_FSYNC") && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fputs("fault: a folder's fsync failed\n", stderr);
        errno = EIO;
        return -1;
    }
    return next(fd);
}
