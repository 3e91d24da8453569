#pragma once

#include <QPushButton>

// The handset's push button: a QPushButton; the style arguments select the
// handset look, which this stand-in leaves to the toolkit's style.
class ZPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ZPushButton(QWidget *parent = nullptr, int style = 3, int width = -1, int height = -1);
};
