#include "zbasedialog.h"

#include "dialogplace.h"

#include <QWindow>

ZBaseDialog::ZBaseDialog(QWidget *parent, const char *name, int modal, unsigned int /*flags*/)
    : QDialog(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(modal != 0);
    setSizeGripEnabled(false);
    // Closing a dialog while the main window is hidden must not end the application.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void ZBaseDialog::setVisible(bool visible)
{
    QRect placed;
    if (visible && !isVisible() && !testAttribute(Qt::WA_Moved)) {
        placed = DialogPlace::placed(this, size());
        if (!placed.isEmpty())
            setGeometry(placed);
    }
    QDialog::setVisible(visible);
    // The framebuffer platforms stretch a window shown on an empty screen over all of it,
    // and the picker shows while the main window is hidden: it takes back its own place.
    if (!placed.isEmpty() && windowHandle() && windowHandle()->geometry() != placed)
        windowHandle()->setGeometry(placed);
}
