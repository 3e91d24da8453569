#pragma once

#include <QRect>

class QWidget;

// Where a dialog stands on a handset, which has no window manager to place it: over the
// window it belongs to, whole on that window's screen.
class DialogPlace
{
public:
    // The window a dialog stands over: its parent's window or, for a dialog without a parent,
    // the application's main window, hidden or not; null when there is neither.
    static const QWidget *windowUnder(const QWidget *dialog);
    // What of that window's screen (else the dialog's own) a dialog may cover.
    static QRect room(const QWidget *dialog);
    // A rectangle of that size, no larger than the room, centred on the window under the
    // dialog and moved as little as it takes to lie inside the room.
    static QRect placed(const QWidget *dialog, const QSize &size);
};
