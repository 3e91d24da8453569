/*
 * Filters the key presses of the field and the buttons and turns plain arrow keys into focus
 * moves. A key that moves the focus is consumed; everything else goes on to the widget it was
 * meant for.
 */
#include "keypadfocusrow.h"

#include <QKeyEvent>
#include <QWidget>

KeypadFocusRow::KeypadFocusRow(QWidget *field, const QList<QWidget *> &buttons, QObject *parent)
    : QObject(parent)
    , field(field)
    , buttons(buttons)
{
    field->installEventFilter(this);
    for (QWidget *button : buttons)
        button->installEventFilter(this);
}

bool KeypadFocusRow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || buttons.isEmpty())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Arrows with Shift, Ctrl or the like keep their usual meaning, such as selecting text in the
    // field.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    QWidget *next = nullptr;
    if (watched == field) {
        if (key->key() == Qt::Key_Down)
            next = buttons.first();
    } else {
        const qsizetype at = buttons.indexOf(static_cast<QWidget *>(watched));
        if (at < 0)
            return false;
        switch (key->key()) {
        case Qt::Key_Up:
            next = field;
            break;
        case Qt::Key_Left:
            // At the first button this is the button itself, so Left is still consumed there and
            // the focus stays.
            next = buttons.at(qMax<qsizetype>(at - 1, 0));
            break;
        case Qt::Key_Right:
            next = buttons.at(qMin(at + 1, buttons.size() - 1));
            break;
        default:
            break;
        }
    }
    if (!next)
        return false;
    // Not a Tab focus: that would select the whole value, and the next key would replace it.
    next->setFocus(Qt::OtherFocusReason);
    // Consumed, or the widget would act on the same arrow as well.
    return true;
}
