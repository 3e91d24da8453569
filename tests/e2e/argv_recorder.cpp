// Stands in for a follow-on program: writes its argument vector, one NUL-ended
// argument after another, to the file named by ARGV_RECORDER_LOG. With FOLLOW_ON_REPORT
// it also writes there, a line each, what else it was handed: its open descriptors, the
// ignored and the blocked signals (as /proc/PID/status shows them), QT_QPA_PLATFORM,
// the console's display mode, and the keyboard mode and unread input of its standard input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// Bit N - 1 for signal N, as the kernel shows a set.
unsigned long long signalBits(bool (*has)(int))
{
    unsigned long long bits = 0;
    for (int signal = 1; signal < NSIG && signal <= 64; ++signal) {
        if (has(signal))
            bits |= 1ULL << (signal - 1);
    }
    return bits;
}

bool ignored(int signal)
{
    struct sigaction action = {};
    return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

bool blocked(int signal)
{
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

void writeDescriptors(std::FILE *out)
{
    std::fputs("descriptors", out);
    for (int fd = 0; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            std::fprintf(out, " %d", fd);
    }
    std::fputc('\n', out);
}

int report(const char *path)
{
    // Read before anything here opens a descriptor of its own.
    char descriptors[4096];
    std::FILE *list = fmemopen(descriptors, sizeof descriptors, "w");
    if (!list)
        return 5;
    writeDescriptors(list);
    std::fclose(list);

    int display = -1;
    for (const char *device : { "/dev/tty0", "/dev/tty", "/dev/console" }) {
        const int fd = open(device, O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool known = ioctl(fd, KDGETMODE, &display) == 0;
        close(fd);
        if (known)
            break;
        display = -1;
    }
    int keyboard = -1, unread = -1;
    if (ioctl(STDIN_FILENO, KDGKBMODE, &keyboard) != 0)
        keyboard = -1;
    if (isatty(STDIN_FILENO) && ioctl(STDIN_FILENO, FIONREAD, &unread) != 0)
        unread = -1;
    const char *platform = std::getenv("QT_QPA_PLATFORM");

    std::FILE *out = std::fopen(path, "w");
    if (!out)
        return 6;
    std::fputs(descriptors, out);
    std::fprintf(out, "SigIgn %016llx\nSigBlk %016llx\n", signalBits(ignored), signalBits(blocked));
    std::fprintf(out, "platform %s\n", platform ? platform : "(unset)");
    std::fprintf(out, "console %s\n",
                 display == KD_TEXT           ? "text"
                     : display == KD_GRAPHICS ? "graphics"
                                              : "(none)");
    std::fprintf(out, "keyboard %d\nunread %d\n", keyboard, unread);
    return std::fclose(out) == 0 ? 0 : 7;
}
} // namespace

int main(int argc, char **argv)
{
    if (const char *path = std::getenv("FOLLOW_ON_REPORT")) {
        if (const int failed = report(path))
            return failed;
    }
    const char *log = std::getenv("ARGV_RECORDER_LOG");
    if (!log)
        return std::getenv("FOLLOW_ON_REPORT") ? 0 : 2;
    std::FILE *out = std::fopen(log, "wb");
    if (!out)
        return 3;
    for (int i = 0; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
    return std::fclose(out) == 0 ? 0 : 4;
}
