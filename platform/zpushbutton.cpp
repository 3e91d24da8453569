/*
 * Builds a button that is resized only when both width and height are positive.
 */
#include "zpushbutton.h"

ZPushButton::ZPushButton(QWidget *parent, int /*style*/, int width, int height)
    : QPushButton(parent)
{
    if (width > 0 && height > 0)
        resize(width, height);
}
