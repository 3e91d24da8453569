#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

class QLabel;
class QScrollArea;

// A notice or a question on the handset screen: plain text over a row of buttons, at most
// 240 px wide and never larger than the screen, sized and centred on its window (inside the
// screen) before it is shown. The whole text shows; only a text taller than the screen scrolls.
// A keypad answers it: Left and Right move between the buttons, Return, Enter and Select
// press the focused one, Escape the escape button, and the left and right soft keys the
// accepting and the cancelling button.
class NoticeBox : public QDialog
{
    Q_OBJECT
public:
    static constexpr int maximumWidth = 240;

    NoticeBox(const QString &title, const QString &text, QDialogButtonBox::StandardButtons buttons,
              QWidget *parent = nullptr);

    QString text() const { return message; }
    QPushButton *button(QDialogButtonBox::StandardButton which) const;
    QDialogButtonBox::StandardButton standardButton(QAbstractButton *button) const;
    // The button that has the focus first; the accepting one unless set.
    void setDefaultButton(QDialogButtonBox::StandardButton which);
    QPushButton *defaultButton() const { return defaultOne; }
    // The button Escape and closing the box press; the cancelling one unless set.
    void setEscapeButton(QDialogButtonBox::StandardButton which);

signals:
    // After the box has closed with the button's standard button as its result.
    void buttonClicked(QAbstractButton *button);

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitScreen();
    bool answerKey(QKeyEvent *event);
    QPushButton *buttonOfRoles(QDialogButtonBox::ButtonRole role,
                               QDialogButtonBox::ButtonRole otherRole) const;

    const QString message;
    QLabel *label;
    QScrollArea *scroller;
    QDialogButtonBox *buttonBox;
    QPushButton *defaultOne = nullptr;
    QAbstractButton *escapeOne = nullptr;
    QAbstractButton *clicked = nullptr;
};
