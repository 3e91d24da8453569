#include "screenhandover.h"

#include "commandline.h"
#include "handsetkeymap.h"
#include "handsetscale.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QWidget>

#include <csignal>
#include <iterator>

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// A console mode as read with its ioctl, if that worked.
struct Mode
{
    bool known = false;
    int value = 0;
};

struct State
{
    QByteArray platform; // from the command line, when the caller's environment names none
    bool linuxfb = false;
    int console = -1; // the virtual terminal linuxfb draws over
    Mode display; // KD_TEXT or KD_GRAPHICS, as found at the start
    Mode keyboard; // standard input's, which linuxfb turns off
    Mode consoleKeyboard; // the console's, which prefpad turns off while it runs
    bool consoleKeyboardTaken = false;
    Mode displayNow; // prefpad's own, while a hand-over is tried
    Mode keyboardNow;
};
State state;

const Mode keyboardOff { true, K_OFF };
constexpr int endingSignals[] = { SIGTERM, SIGINT, SIGHUP };
struct sigaction beforeOurs[std::size(endingSignals)];

Mode readMode(int fd, unsigned long request)
{
    Mode mode;
    if (fd < 0)
        return mode;
    mode.known = ::ioctl(fd, request, &mode.value) == 0;
    return mode;
}

void writeMode(int fd, unsigned long request, const Mode &mode)
{
    if (fd >= 0 && mode.known)
        ::ioctl(fd, request, static_cast<unsigned long>(mode.value));
}

// The terminal linuxfb switches to graphics: its tty= option, else the first of these that
// opens, as linuxfb chooses it.
int openConsole(const QByteArray &platformSpec)
{
    QByteArray named;
    for (const QByteArray &option : platformSpec.split(':').mid(1)) {
        if (option.startsWith("tty="))
            named = option.mid(4);
    }
    const QList<QByteArray> candidates = named.isEmpty()
        ? QList<QByteArray> { "/dev/tty0", "/dev/tty", "/dev/console" }
        : QList<QByteArray> { named };
    for (const QByteArray &device : candidates) {
        // O_NOCTTY: the toolkit's own open decides about a controlling terminal, as it would
        // without prefpad's look first.
        const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

void flush(int fd)
{
    if (fd >= 0 && ::isatty(fd))
        ::tcflush(fd, TCIFLUSH);
}

// A signal that ends prefpad gives the console its keyboard back, then goes on to what
// handled it before (the toolkit's own end, the temporary file's removal) or ends as it would.
void giveBackConsoleKeyboardAndGoOn(int signal, siginfo_t *info, void *context)
{
    writeMode(state.console, KDSKBMODE, state.consoleKeyboard);
    for (size_t i = 0; i < std::size(endingSignals); ++i) {
        if (endingSignals[i] != signal)
            continue;
        const struct sigaction &before = beforeOurs[i];
        if (before.sa_flags & SA_SIGINFO) {
            before.sa_sigaction(signal, info, context);
        } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
            before.sa_handler(signal);
        } else {
            std::signal(signal, SIG_DFL);
            ::raise(signal);
        }
    }
}
} // namespace

void ScreenHandOver::prepareBeforeStart(int argc, char **argv)
{
    if (state.console >= 0)
        ::close(state.console);
    state = State();
    if (CommandLine::findToolkitOption(argc, argv, "platform")
        && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        state.platform = CommandLine::platformSpec(argc, argv);
    const QByteArray spec = CommandLine::platformSpec(argc, argv);
    state.linuxfb = spec.split(':').first() == "linuxfb";
    if (!state.linuxfb)
        return;
    state.console = openConsole(spec);
    state.display = readMode(state.console, KDGETMODE);
    state.keyboard = readMode(STDIN_FILENO, KDGKBMODE);
    state.consoleKeyboard = readMode(state.console, KDGKBMODE);
}

void ScreenHandOver::takeConsoleKeyboard()
{
    if (state.console < 0 || !state.consoleKeyboard.known || state.consoleKeyboardTaken)
        return;
    for (size_t i = 0; i < std::size(endingSignals); ++i) {
        struct sigaction now = {};
        if (::sigaction(endingSignals[i], nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
            continue;
        beforeOurs[i] = now;
        struct sigaction ours = {};
        ours.sa_sigaction = giveBackConsoleKeyboardAndGoOn;
        ours.sa_flags = SA_SIGINFO;
        sigemptyset(&ours.sa_mask);
        ::sigaction(endingSignals[i], &ours, nullptr);
    }
    writeMode(state.console, KDSKBMODE, keyboardOff);
    state.consoleKeyboardTaken = true;
}

void ScreenHandOver::giveBackConsoleKeyboard()
{
    if (!state.consoleKeyboardTaken)
        return;
    writeMode(state.console, KDSKBMODE, state.consoleKeyboard);
    for (size_t i = 0; i < std::size(endingSignals); ++i) {
        struct sigaction now = {};
        if (::sigaction(endingSignals[i], nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO)
            && now.sa_sigaction == giveBackConsoleKeyboardAndGoOn)
            ::sigaction(endingSignals[i], &beforeOurs[i], nullptr);
    }
    state.consoleKeyboardTaken = false;
}

void ScreenHandOver::leave()
{
    HandsetScale::restoreEnvironment();
    HandsetKeymap::restoreEnvironment();
    if (!state.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", state.platform);
    if (state.console < 0)
        return;
    state.displayNow = readMode(state.console, KDGETMODE);
    state.keyboardNow = readMode(STDIN_FILENO, KDGKBMODE);
    writeMode(state.console, KDSETMODE, state.display);
    writeMode(STDIN_FILENO, KDSKBMODE, state.keyboard);
    if (state.consoleKeyboardTaken)
        writeMode(state.console, KDSKBMODE, state.consoleKeyboard);
    flushConsoleInput();
}

void ScreenHandOver::stay()
{
    if (state.console < 0)
        return;
    writeMode(state.console, KDSETMODE, state.displayNow);
    if (state.consoleKeyboardTaken)
        writeMode(state.console, KDSKBMODE, keyboardOff);
    writeMode(STDIN_FILENO, KDSKBMODE, state.keyboardNow);
    // The console drew its text over the framebuffer meanwhile; the toolkit redraws only
    // what changes.
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        window->update();
}

void ScreenHandOver::flushConsoleInput()
{
    if (!state.linuxfb)
        return;
    flush(state.console);
    flush(STDIN_FILENO);
}
