#include "fingerscroll.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QScroller>
#include <QStyleHints>
#include <QTouchEvent>

void FingerScroll::enable(QAbstractScrollArea *view)
{
    new FingerScroll(view->viewport());
}

FingerScroll::FingerScroll(QWidget *viewport)
    : QObject(viewport)
    , viewport(viewport)
{
    viewport->setAttribute(Qt::WA_AcceptTouchEvents);
    viewport->installEventFilter(this);
}

bool FingerScroll::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != viewport)
        return false;
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        // Taken here, so the toolkit makes no mouse events of it: the scroller has seen the
        // touch already, and a tap becomes a click below.
        auto *touch = static_cast<QTouchEvent *>(event);
        touch->accept();
        if (touch->points().size() != 1)
            return true;
        const QPointF at = touch->points().first().position();
        // Fed to the view's scroller by hand: a gesture grab would register a recognizer
        // with the toolkit that it never frees once the view is gone (a picker closed).
        QScroller::scroller(viewport)->handleInput(
            event->type() == QEvent::TouchBegin     ? QScroller::InputPress
                : event->type() == QEvent::TouchEnd ? QScroller::InputRelease
                                                    : QScroller::InputMove,
            at, qint64(touch->timestamp()));
        if (event->type() == QEvent::TouchBegin) {
            pressedAt = at;
            moved = false;
        } else if ((at - pressedAt).manhattanLength()
                   > QApplication::styleHints()->startDragDistance()) {
            moved = true;
        }
        if (event->type() == QEvent::TouchEnd && !moved)
            click(pressedAt);
        return true;
    }
    case QEvent::TouchCancel:
        moved = true;
        QScroller::scroller(viewport)->stop();
        return true;
    default:
        return false;
    }
}

void FingerScroll::click(QPointF at)
{
    const bool second = lastTap.isValid()
        && lastTap.elapsed() < QApplication::styleHints()->mouseDoubleClickInterval()
        && (at - lastTapAt).manhattanLength() <= QApplication::styleHints()->startDragDistance();
    const QPointF global = viewport->mapToGlobal(at);
    auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
        QMouseEvent mouse(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &mouse);
    };
    // What the toolkit sends for a click, or for the second click of a double-click.
    send(second ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    if (second) {
        lastTap.invalidate();
        return;
    }
    lastTap.start();
    lastTapAt = at;
}
