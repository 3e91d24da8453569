#pragma once

#include <QMessageBox>

class NoticeText;

// A message box for the handset screen: its text is plain text, wraps at word
// boundaries or anywhere in a word or path too long for a line, and the box never
// grows past 240 x 320 (or the screen, if smaller); a text too long for that scrolls.
// text() and the buttons are QMessageBox's own, so it serves a notice or a question.
class NoticeBox : public QMessageBox
{
    Q_OBJECT
public:
    static constexpr int maximumWidth = 240;
    static constexpr int maximumHeight = 320;

    NoticeBox(Icon icon, const QString &title, const QString &text,
              StandardButtons buttons = NoButton, QWidget *parent = nullptr);

    // The largest size the box takes on the screen it is shown on.
    QSize sizeBound() const;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void placeText();
    void fitScreen();

    NoticeText *shownText;
    bool fitting = false;
};
