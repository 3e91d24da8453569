/*
 * Enlarges the interface on a framebuffer screen bigger than the layout, by setting Qt's scale
 * factor in the environment before the toolkit starts. The screen's size comes from the platform
 * specification or from the device itself. A size that cannot be told is passed on as an invalid
 * QSize, which ends as factor 1 and leaves the environment alone.
 */
#include "handsetscale.h"

#include "commandline.h"

#include <QList>

#include <cstring>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
bool factorSet = false;

// What the toolkit reads to scale by itself; any of them means the user chose.
const char *const userScaleSettings[] = { "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                          "QT_ENABLE_HIGHDPI_SCALING", "QT_USE_PHYSICAL_DPI" };

QSize sizeOption(const QByteArray &value)
{
    // "480x640" is accepted; "480", "480x" and "0x640" give an invalid size.
    const QList<QByteArray> sides = value.split('x');
    if (sides.size() != 2)
        return QSize();
    bool wide = false, high = false;
    const QSize size(sides.at(0).toInt(&wide), sides.at(1).toInt(&high));
    return wide && high && size.width() > 0 && size.height() > 0 ? size : QSize();
}

QSize deviceSize(const QByteArray &device)
{
    const int fd = ::open(device.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QSize();
    fb_var_screeninfo info;
    std::memset(&info, 0, sizeof info);
    const bool known = ::ioctl(fd, FBIOGET_VSCREENINFO, &info) == 0;
    ::close(fd);
    return known && info.xres > 0 && info.yres > 0 ? QSize(int(info.xres), int(info.yres))
                                                   : QSize();
}
} // namespace

double HandsetScale::factorFor(const QSize &screenPixels)
{
    if (screenPixels.isEmpty())
        return 1.0;
    // The smaller ratio, so the layout fits both ways: a screen twice as wide and three times as
    // high gets 2.
    const double factor = qMin(double(screenPixels.width()) / layoutWidth,
                               double(screenPixels.height()) / layoutHeight);
    return qMax(factor, 1.0);
}

QSize HandsetScale::framebufferSize(const QByteArray &platformSpec)
{
    // A list of platforms to try in turn leaves open which one starts.
    if (platformSpec.contains(';'))
        return QSize();
    const QList<QByteArray> parts = platformSpec.split(':');
    const QByteArray name = parts.first();
    if (name != "linuxfb" && name != "vnc")
        return QSize();
    QByteArray device("/dev/fb0");
    for (const QByteArray &option : parts.mid(1)) {
        // A size ends the search at once, whatever fb= says, and a malformed one does not fall
        // back to asking the device.
        if (option.startsWith("size="))
            return sizeOption(option.mid(5));
        if (option.startsWith("fb="))
            device = option.mid(3);
    }
    // Without a size the vnc screen takes a fixed one of its own, a desktop's.
    return name == "linuxfb" ? deviceSize(device) : QSize();
}

void HandsetScale::chooseBeforeStart(int argc, char **argv)
{
    for (const char *setting : userScaleSettings) {
        // Being set is enough, even to an empty value.
        if (qEnvironmentVariableIsSet(setting))
            return;
    }
    const double factor = factorFor(framebufferSize(CommandLine::platformSpec(argc, argv)));
    if (factor <= 1.0)
        return;
    // Six significant digits: 8/3 is written as 2.66667.
    qputenv("QT_SCALE_FACTOR", QByteArray::number(factor, 'g', 6));
    factorSet = true;
}

void HandsetScale::restoreEnvironment()
{
    // Removing it is a full restore, because the factor is set only where the variable did not
    // exist before.
    if (factorSet)
        qunsetenv("QT_SCALE_FACTOR");
    factorSet = false;
}
