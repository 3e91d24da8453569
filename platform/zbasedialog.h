#pragma once

#include <QDialog>

// The handset's dialog base: a QDialog that callers run with exec() and delete themselves.
// Where nobody placed it, it shows over the main window, inside its screen: a handset has no
// window manager to place it, and without one the toolkit leaves it at the screen's corner.
class ZBaseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ZBaseDialog(QWidget *parent = nullptr, const char *name = nullptr, int modal = 1,
                         unsigned int flags = 0);

    void setVisible(bool visible) override;
};
