#include "zbasedialog.h"

#include "dialogplace.h"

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
    if (visible && !isVisible() && !testAttribute(Qt::WA_Moved)) {
        const QRect placed = DialogPlace::placed(this, size());
        if (!placed.isEmpty())
            setGeometry(placed);
    }
    QDialog::setVisible(visible);
}
