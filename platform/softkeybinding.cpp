#include "softkeybinding.h"

#include <QAbstractButton>
#include <QShortcut>

QList<QKeySequence> SoftKeyBinding::keysFor(Position position)
{
    // Menu goes with the left key, which is the menu key of a three-key bar. The centre key
    // (Select) is not the middle key: it acts on what is selected, as Return does. A
    // phone's call key (Send) stands for the middle key where the keypad has none; Back,
    // Exit and Cancel leave, and Close, which xkbcommon's map gives KEY_EXIT.
    switch (position) {
    case Left:
        return { QKeySequence(Qt::Key_Context1), QKeySequence(Qt::Key_Menu),
                 QKeySequence(Qt::Key_F1) };
    case Middle:
        return { QKeySequence(Qt::Key_F2), QKeySequence(Qt::Key_Send), QKeySequence(Qt::Key_Call) };
    case Right:
        return { QKeySequence(Qt::Key_Context2), QKeySequence(Qt::Key_Back),
                 QKeySequence(Qt::Key_Exit),     QKeySequence(Qt::Key_Cancel),
                 QKeySequence(Qt::Key_Close),    QKeySequence(Qt::Key_F3) };
    }
    return {};
}

void SoftKeyBinding::bind(QAbstractButton *button, Position position)
{
    // Owned by the button: a hidden or disabled key takes no key press either. One shortcut
    // holds all of the position's keys.
    auto *shortcut = new QShortcut(button);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    // Last, so that the keys are registered once, with the settings above.
    shortcut->setKeys(keysFor(position));
    QObject::connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
}
