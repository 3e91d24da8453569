// Preloaded into the writer's and the reader's test helpers: faults that a real system gives only
// at a bad moment, made on demand. Each says on stderr that it struck, so a test where the library
// could not be preloaded (under qemu-user, which sets LD_PRELOAD itself) can tell.
//   PREFPAD_FAULT_CREATE_BEFORE_RENAME  another program makes the file just before a
//                                       rename that must not replace one
//   PREFPAD_FAULT_FOLDER_FSYNC          syncing a folder fails with EIO
//   PREFPAD_FAULT_FSYNC=N               the Nth sync of a regular file (from 1) fails with EIO
//   PREFPAD_FAULT_ALLOC=N               every allocation of N bytes or more fails
//   PREFPAD_FAULT_BEFORE_FSYNC=COMMAND  another program runs COMMAND (in sh) just before the
//                                       first sync of a regular file
//   PREFPAD_FAULT_READ_EIO=PATH         reading the file at PATH fails with EIO

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *old, size_t size);

namespace {

void say(const char *text)
{
    // Not stdio: this may run inside malloc.
    const ssize_t ignored = ::write(2, text, std::strlen(text));
    (void)ignored;
}

bool allocationFails(size_t size)
{
    static const char *limit = std::getenv("PREFPAD_FAULT_ALLOC");
    if (!limit || size < std::strtoull(limit, nullptr, 10))
        return false;
    say("fault: an allocation failed\n");
    return true;
}

} // namespace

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
    static int fileSyncs = 0;
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    if (std::getenv("PREFPAD_FAULT_FOLDER_FSYNC") && known && S_ISDIR(st.st_mode)) {
        std::fputs("fault: a folder's fsync failed\n", stderr);
        errno = EIO;
        return -1;
    }
    static bool ran = false;
    if (const char *command = std::getenv("PREFPAD_FAULT_BEFORE_FSYNC");
        command && known && S_ISREG(st.st_mode) && !ran) {
        ran = true;
        ::unsetenv("LD_PRELOAD"); // the other program is not this one's faults
        std::fputs(std::system(command) == 0 ? "fault: another program ran before a sync\n" : "",
                   stderr);
    }
    const char *nth = std::getenv("PREFPAD_FAULT_FSYNC");
    if (nth && known && S_ISREG(st.st_mode) && ++fileSyncs == std::atoi(nth)) {
        std::fputs("fault: a file's fsync failed\n", stderr);
        errno = EIO;
        return -1;
    }
    return next(fd);
}

extern "C" void *malloc(size_t size)
{
    if (allocationFails(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size)
{
    if (count != 0 && allocationFails(count * size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *old, size_t size)
{
    if (allocationFails(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(old, size);
}

extern "C" ssize_t read(int fd, void *buffer, size_t size)
{
    using Read = ssize_t (*)(int, void *, size_t);
    static const auto next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    const char *path = std::getenv("PREFPAD_FAULT_READ_EIO");
    struct stat st;
    struct stat failing;
    if (path && ::fstat(fd, &st) == 0 && ::stat(path, &failing) == 0 && st.st_dev == failing.st_dev
        && st.st_ino == failing.st_ino) {
        std::fputs("fault: a read failed\n", stderr);
        errno = EIO;
        return -1;
    }
    return next(fd, buffer, size);
}
