#pragma once

#include <QList>
#include <QObject>

class QWidget;

// Arrow keys for a keypad with no Tab key: Down from the field goes to the first button,
// Up from a button goes back to the field, Left and Right walk along the buttons and stop
// at either end.
class KeypadFocusRow : public QObject
{
public:
    KeypadFocusRow(QWidget *field, const QList<QWidget *> &buttons, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *field;
    QList<QWidget *> buttons;
};
