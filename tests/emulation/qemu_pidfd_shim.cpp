// Preloaded into the target's programs while the tests run under qemu-user
// (QEMU_SET_ENV=LD_PRELOAD=..., set by scripts/cross-test, reaches only them).
// qemu-user 7.2 refuses clone() with CLONE_PIDFD, although the host kernel has
// pidfds; Qt's QProcess finds pidfds through waitid(P_PIDFD) and then cannot start
// any process. Answering that waitid as a kernel without pidfds would makes Qt fork
// the classic way. Everything else goes to the C library's own syscall().

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/wait.h>

extern "C" long syscall(long number, ...) noexcept
{
    // syscall() passes on six arguments whatever the call takes, as glibc's does.
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (long &arg : a)
        arg = va_arg(ap, long);
    va_end(ap);
    if (number == SYS_waitid && a[0] == P_PIDFD) {
        errno = EINVAL;
        return -1;
    }
    using Syscall = long (*)(long, ...);
    static const auto next = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
    return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// qemu puts the shim back for every program of the target that starts; the host's
// programs that the tests start (setpriv, a shell) must not try to load it.
__attribute__((constructor)) static void leaveHostProgramsAlone()
{
    unsetenv("LD_PRELOAD");
}
