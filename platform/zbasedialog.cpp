#include "zbasedialog.h"

#include <QScreen>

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
        if (const QScreen *shownOn = screen()) {
            QRect placed(QPoint(), size().boundedTo(shownOn->availableGeometry().size()));
            placed.moveCenter(shownOn->availableGeometry().center());
            setGeometry(placed);
        }
    }
    QDialog::setVisible(visible);
}
