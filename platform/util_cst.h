#pragma once

#include <QWidget>

class ZPushButton;

// The soft-key bar: left, middle and right key side by side, a third of the
// width each. The left and right keys are named by identifiers ("CST_Menu",
// "CST_Exit", ...) that select their label; the middle key shows its text.
class UTIL_CST : public QWidget
{
    Q_OBJECT
public:
    UTIL_CST(QWidget *parent, const QString &midText, const QString &leftId,
             const QString &rightId);

    ZPushButton *getLeftBtn() const { return leftBtn; }
    ZPushButton *getMidBtn() const { return midBtn; }
    ZPushButton *getRightBtn() const { return rightBtn; }

    // The label shown for a key identifier; an unknown identifier shows as it is.
    static QString labelForId(const QString &id);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitLabel(ZPushButton *key);

    ZPushButton *leftBtn;
    ZPushButton *midBtn;
    ZPushButton *rightBtn;
};
