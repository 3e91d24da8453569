#include "focusreturn.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {
// A window that takes the keys while it is open: not a popup, a tool tip or the like.
bool takesKeys(const QWidget *widget)
{
    const Qt::WindowType kind = widget->windowType();
    return widget->isWindow() && (kind == Qt::Window || kind == Qt::Dialog);
}
} // namespace

FocusReturn::FocusReturn(QObject *application, QWidget *(*mainWidget)())
    : QObject(application)
    , mainWidget(mainWidget)
{
}

bool FocusReturn::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType() && !pending) {
        const auto *widget = static_cast<QWidget *>(watched);
        const QWidget *main = mainWidget();
        const bool mainShown = widget == main && type == QEvent::Show;
        const bool otherClosed = widget != main && type == QEvent::Hide && takesKeys(widget);
        if (main && (mainShown || otherClosed)) {
            // Once the window system has taken in the change: the main window is mapped and
            // the dialog gone, or the next one open.
            pending = true;
            QMetaObject::invokeMethod(this, &FocusReturn::giveBack, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

void FocusReturn::giveBack()
{
    pending = false;
    QWidget *main = mainWidget();
    if (!main || !main->isVisible())
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        if (window != main && window->isVisible() && takesKeys(window))
            return;
    }
    main->activateWindow();
}
