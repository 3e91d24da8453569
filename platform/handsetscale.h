#pragma once

#include <QByteArray>
#include <QSize>

// The scale at which a handset's screen shows the window: the layout is drawn for a
// 240 x 320 screen, and a larger or denser framebuffer shows the same layout, larger.
// The toolkit takes its scale factor from QT_SCALE_FACTOR once, as it starts, so the
// factor is chosen from the screen's size before that.
class HandsetScale
{
public:
    static constexpr int layoutWidth = 240;
    static constexpr int layoutHeight = 320;

    // The layout grows by the smaller of the two sides' ratios, so it fits the screen
    // whole; it never shrinks below its own size.
    static double factorFor(const QSize &screenPixels);

    // For a framebuffer screen (linuxfb, vnc) sets QT_SCALE_FACTOR from its size,
    // unless the user chose scaling through the toolkit's own settings. Reads the
    // platform from -platform in argv or from QT_QPA_PLATFORM.
    static void chooseBeforeStart(int argc, char **argv);

    // Takes back what chooseBeforeStart set, so that a program started in prefpad's
    // place scales as it would by itself.
    static void restoreEnvironment();

    // The screen size a framebuffer platform will have, from its "size=WxH" option or,
    // for linuxfb, from its device; empty for other platforms or when it is unknown.
    static QSize framebufferSize(const QByteArray &platformSpec);
};
