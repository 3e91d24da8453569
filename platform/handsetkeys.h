#pragma once

#include <QObject>

class QKeyEvent;

// One meaning for a keypad's keys, whatever turned the kernel's codes into keys: the centre
// key (Select, which prefpad's keymap gives OK and Select) acts as Return does, on the
// current row or the focused button; and a key that came without a Qt key (xkbcommon's
// default map has no symbol for KEY_OK, KEY_SELECT or the numeric keys) gets the one
// prefpad's keymap gives its Linux code; the Menu key opens no context menu. Installed on
// the application by ZApplication.
class HandsetKeys : public QObject
{
public:
    explicit HandsetKeys(QObject *parent = nullptr);

    // The key a keypad's key stands for: key itself, or what prefpad's keymap gives the
    // Linux code behind nativeScanCode when key is none; the centre key as Return.
    static int meaning(int key, quint32 nativeScanCode);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
