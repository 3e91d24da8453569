/*
 * Works out where a dialog goes: it finds the window beneath, takes the usable area of that
 * window's screen, cuts the size to that area, centres it and pushes it back inside.
 */
#include "dialogplace.h"

#include "zapplication.h"

#include <QScreen>
#include <QWidget>

const QWidget *DialogPlace::windowUnder(const QWidget *dialog)
{
    if (const QWidget *parent = dialog->parentWidget())
        return parent->window();
    const QWidget *main = ZApplication::mainWidget();
    return main != dialog ? main : nullptr;
}

QRect DialogPlace::room(const QWidget *dialog)
{
    const QWidget *under = windowUnder(dialog);
    const QScreen *shownOn = under ? under->screen() : dialog->screen();
    return shownOn ? shownOn->availableGeometry() : QRect();
}

QRect DialogPlace::placed(const QWidget *dialog, const QSize &size)
{
    const QRect within = room(dialog);
    QRect place(QPoint(), size.boundedTo(within.size()));
    const QWidget *under = windowUnder(dialog);
    // Empty when there is no window or it lies wholly outside the room; the room's own centre is
    // used then.
    const QRect underRect = under ? under->geometry() & within : QRect();
    place.moveCenter(underRect.isEmpty() ? within.center() : underRect.center());
    // Only a window that reaches past the screen's edge moves it.
    place.moveLeft(qBound(within.left(), place.left(), within.right() - place.width() + 1));
    // The size was cut to the room first, so the upper bound is not below the lower one, as
    // qBound() requires.
    place.moveTop(qBound(within.top(), place.top(), within.bottom() - place.height() + 1));
    return place;
}
