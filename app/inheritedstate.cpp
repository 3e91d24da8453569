#include "inheritedstate.h"

#include <QList>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>

namespace {
// Each signal's disposition, where the system lets it be read and set (not the C library's
// own, nor SIGKILL and SIGSTOP).
struct Dispositions
{
    struct sigaction actions[NSIG] = {};
    bool known[NSIG] = {};
    sigset_t mask;

    void read()
    {
        for (int signal = 1; signal < NSIG; ++signal)
            known[signal] = signal != SIGKILL && signal != SIGSTOP
                && ::sigaction(signal, nullptr, &actions[signal]) == 0;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    }

    void write() const
    {
        for (int signal = 1; signal < NSIG; ++signal) {
            if (known[signal])
                ::sigaction(signal, &actions[signal], nullptr);
        }
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    }
};

Dispositions inherited;
Dispositions own;
QList<int> inheritedDescriptors;

// The descriptors open now, from the kernel's list (none without /proc).
QList<int> openDescriptors()
{
    QList<int> found;
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder)
        return found;
    const int listing = ::dirfd(folder);
    while (const dirent *entry = ::readdir(folder)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (entry->d_name[0] != '.' && *end == '\0' && fd != listing)
            found.append(int(fd));
    }
    ::closedir(folder);
    return found;
}
} // namespace

void InheritedState::record()
{
    inherited.read();
    inheritedDescriptors = openDescriptors();
}

void InheritedState::restore()
{
    // The toolkit opens some without close-on-exec (linuxfb's signal sockets among them).
    const QList<int> descriptors = openDescriptors();
    for (const int fd : descriptors) {
        if (inheritedDescriptors.contains(fd))
            continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags != -1)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    own.read();
    inherited.write();
}

void InheritedState::takeBack()
{
    own.write();
}
