#pragma once

#include <QKeySequence>
#include <QList>

class QAbstractButton;

// The keys that press a soft key: the handset's own keys and, on a PC keyboard, F1 to F3.
// A bound key presses its button whatever widget of the button's window has the focus,
// and only while the button is shown, enabled and in the active window, so a modal box
// over the window takes the keys for its own buttons.
class SoftKeyBinding
{
public:
    enum Position { Left, Middle, Right };

    static QList<QKeySequence> keysFor(Position position);
    static void bind(QAbstractButton *button, Position position);
};
