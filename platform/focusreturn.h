#pragma once

#include <QObject>

class QWidget;

// Gives the keys back to the main window when a dialog is gone. A window manager does that;
// without one (an X handset, ./run's own screen) X leaves its input focus on the root window
// when a dialog closes, and every key is lost until a tap. So whenever the main window shows
// again or another window of the application closes, the main window takes X's input focus
// back, once nothing else of the application stands open over it.
class FocusReturn : public QObject
{
public:
    // An event filter for the whole application, which owns it; mainWidget gives the window
    // the keys go back to, or null while there is none.
    FocusReturn(QObject *application, QWidget *(*mainWidget)());

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void giveBack();

    QWidget *(*const mainWidget)();
    bool pending = false;
};
