#include "zapplication.h"

#include <QEvent>

ZApplication::ZApplication(int &argc, char **argv, int /*type*/)
    : QApplication(argc, argv)
{
    // Windows come and go (the main window hides while a dialog runs), so the
    // application ends only through exit() or the main widget being closed.
    setQuitOnLastWindowClosed(false);
}

void ZApplication::setMainWidget(QWidget *widget)
{
    if (mainWidgetPointer)
        mainWidgetPointer->removeEventFilter(this);
    mainWidgetPointer = widget;
    if (widget)
        widget->installEventFilter(this);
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
