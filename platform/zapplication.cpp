#include "zapplication.h"

#include "commandline.h"
#include "focusreturn.h"
#include "handsetkeymap.h"
#include "handsetkeys.h"
#include "handsetscale.h"
#include "runtimefolder.h"
#include "screenhandover.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QScreen>
#include <QStyleFactory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool styleChosen = false;
// The platform as the command line or the environment named it, before the toolkit takes
// the option out of argv.
QByteArray platformNamed;

// Notes a style the user asked for before the toolkit takes the option out of argv, picks
// the screen's scale and notes what a program started in prefpad's place is to find.
char **prepareStart(int argc, char **argv)
{
    styleChosen = CommandLine::findToolkitOption(argc, argv, "style")
        || qEnvironmentVariableIsSet("QT_STYLE_OVERRIDE");
    // Also before the toolkit starts: it reads its scale factor and keyboard settings only then.
    HandsetScale::chooseBeforeStart(argc, argv);
    HandsetKeymap::chooseBeforeStart(argc, argv);
    ScreenHandOver::prepareBeforeStart(argc, argv);
    platformNamed = CommandLine::platformSpec(argc, argv);
    RuntimeFolder::chooseBeforeStart();
    return argv;
}
} // namespace

ZApplication::ZApplication(int &argc, char **argv, int /*type*/)
    : QApplication(argc, prepareStart(argc, argv))
{
    RuntimeFolder::forgetAfterStart();
    // After the toolkit's own signal handlers, which a signal then still reaches.
    ScreenHandOver::takeConsoleKeyboard();
    // One look on every platform: left to each platform, vnc and linuxfb draw the
    // Windows style with other sizes than xcb's and wayland's Fusion.
    if (!styleChosen)
        setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Windows come and go (the main window hides while a dialog runs), so the
    // application ends only through exit() or the main widget being closed.
    setQuitOnLastWindowClosed(false);
    // Sized in pixels for the 240 x 320 screen: a point size follows each platform's own
    // idea of the screen's DPI, and the layout would differ between xcb, vnc and linuxfb.
    QFont handsetFont = font();
    handsetFont.setPixelSize(fontPixelSize);
    setFont(handsetFont);
    installEventFilter(new HandsetKeys(this));
    installEventFilter(new FocusReturn(this, &ZApplication::mainWidget));
}

ZApplication::~ZApplication()
{
    ScreenHandOver::giveBackConsoleKeyboard();
}

QByteArray ZApplication::noScreenReason()
{
    if (primaryScreen())
        return QByteArray();
    // linuxfb says why in lines of its own; the device it could not open says it in one.
    const QList<QByteArray> parts = platformNamed.split(':');
    if (platformName() == QLatin1String("linuxfb")) {
        QByteArray device("/dev/fb0");
        for (const QByteArray &option : parts.mid(1)) {
            if (option.startsWith("fb="))
                device = option.mid(3);
        }
        const int fd = ::open(device.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return device + ": " + std::strerror(errno);
        ::close(fd);
        return device + ": not a framebuffer Qt can show a window on";
    }
    return "the platform " + platformName().toLocal8Bit() + " has no screen";
}

QByteArray ZApplication::noInputReason()
{
    // On the framebuffer platforms Qt reads the kernel's input devices itself: the devices
    // named for its evdev handlers, and every event device it finds.
    if (platformName() != QLatin1String("linuxfb") && platformName() != QLatin1String("eglfs"))
        return QByteArray();
    QList<QByteArray> devices;
    for (const char *variable :
         { "QT_QPA_EVDEV_KEYBOARD_PARAMETERS", "QT_QPA_EVDEV_TOUCHSCREEN_PARAMETERS",
           "QT_QPA_EVDEV_MOUSE_PARAMETERS" }) {
        for (const QByteArray &part : qgetenv(variable).split(':')) {
            if (part.startsWith("/dev/"))
                devices.append(part);
        }
    }
    const QStringList found
        = QDir(QStringLiteral("/dev/input")).entryList({ QStringLiteral("event*") }, QDir::System);
    for (const QString &name : found)
        devices.append("/dev/input/" + QFile::encodeName(name));
    // None yet: one may still be plugged in.
    QByteArray why;
    for (const QByteArray &device : devices) {
        const int fd = ::open(device.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return QByteArray();
        }
        if (why.isEmpty())
            why = device + ": " + std::strerror(errno);
    }
    return why;
}

void ZApplication::setMainWidget(QWidget *widget)
{
    if (mainWidgetPointer)
        mainWidgetPointer->removeEventFilter(this);
    mainWidgetPointer = widget;
    if (widget)
        widget->installEventFilter(this);
}

QWidget *ZApplication::mainWidget()
{
    const auto *application = qobject_cast<ZApplication *>(QCoreApplication::instance());
    return application ? application->mainWidgetPointer.data() : nullptr;
}

bool ZApplication::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mainWidgetPointer && event->type() == QEvent::Close) {
        // The widget may still refuse the close; look again once it has decided.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!mainWidgetPointer || !mainWidgetPointer->isVisible())
                    quit();
            },
            Qt::QueuedConnection);
    }
    return QApplication::eventFilter(watched, event);
}
