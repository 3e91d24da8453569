#pragma once

#include <QDialog>

// The handset's dialog base: a QDialog that callers run with exec() and delete themselves.
class ZBaseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ZBaseDialog(QWidget *parent = nullptr, const char *name = nullptr, int modal = 1,
                         unsigned int flags = 0);
};
