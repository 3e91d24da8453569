#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>

class QAbstractScrollArea;

// A finger on a scrolling view: a drag scrolls it kinetically, a tap is a click and a
// double tap a double-click where the finger touched. The mouse keeps its own meaning
// (press to select, drag, double-click), which a finger would otherwise get as well,
// so that dragging a list selected rows instead of scrolling it.
class FingerScroll : public QObject
{
public:
    // Owned by the view's viewport.
    static void enable(QAbstractScrollArea *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FingerScroll(QWidget *viewport);
    void click(QPointF at);

    QWidget *viewport;
    QPointF pressedAt;
    bool moved = false;
    // The last tap, for telling a double tap.
    QElapsedTimer lastTap;
    QPointF lastTapAt;
};
