#include "screenhandover.h"

#include "commandline.h"
#include "handsetkeymap.h"
#include "handsetscale.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QWidget>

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
    Mode displayNow; // prefpad's own, while a hand-over is tried
    Mode keyboardNow;
};
State state;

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
    flushConsoleInput();
}

void ScreenHandOver::stay()
{
    if (state.console < 0)
        return;
    writeMode(state.console, KDSETMODE, state.displayNow);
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
