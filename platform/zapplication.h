#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

// The handset's application object. The toolkit takes its own options out of
// argv and lowers argc, so callers read their arguments only after constructing it.
class ZApplication : public QApplication
{
    Q_OBJECT
public:
    enum Type { Tty = 0, GuiClient = 1, GuiServer = 2 };
    // The application font's size, the same on every platform.
    static constexpr int fontPixelSize = 12;

    ZApplication(int &argc, char **argv, int type = GuiClient);
    ~ZApplication() override;

    // Why the platform gave no screen to show a window on (a framebuffer it could not open),
    // in a few words; empty when there is one.
    QByteArray noScreenReason();
    // Why no keys or touch can reach the window (input devices there, but none this user may
    // open), in a few words; empty when some can, or no device is there yet.
    QByteArray noInputReason();

    // The main widget ends the application when the user closes it.
    void setMainWidget(QWidget *widget);
    // The application's main widget; null before one is set or in another application object.
    static QWidget *mainWidget();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> mainWidgetPointer;
};
